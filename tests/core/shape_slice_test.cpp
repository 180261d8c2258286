/*
 * Checks the Shape and Slice value types from the matrix header. Shape holds rows and columns:
 * size, null and square queries, comparison, and a bracketed text form ending in a line break,
 * which str, the stream operator and print share. Slice holds start, stop and step, with defaults
 * filled in by its shorter constructors. element_number runs the same validation as
 * make_positive_and_validate before counting indices below stop. A failed validation throws
 * std::invalid_argument with its own message, writes nothing to standard error and leaves the
 * slice as it was.
 */
#include "qematrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include "test_support.h"

namespace {

using halvern_test::kMaxSize;

struct ShapeCase {
    const char* label;
    qel::Shape shape;
    std::size_t rows, columns, size;
    bool is_null, is_square;
};

TEST(Shape, QueriesFollowRowsAndColumns) {
    // Only the 0 x 0 shape is null: 0 x 5 holds no elements but is not null. Square compares the
    // two fields only.
    const ShapeCase cases[] = {
        {"n x n from one size", qel::Shape(5), 5, 5, 25, false, true},
        {"default is 0 x 0, null and square", qel::Shape(), 0, 0, 0, true, true},
        {"0 x 5 holds nothing but is not null", qel::Shape(0, 5), 0, 5, 0, false, false},
        {"3 x 4", qel::Shape(3, 4), 3, 4, 12, false, false},
        // size() is plain 64-bit arithmetic: 2^32 * 2^32 wraps to 0.
        {"product wraps", qel::Shape(std::size_t{1} << 32, std::size_t{1} << 32), std::size_t{1} << 32,
         std::size_t{1} << 32, 0, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shape.rows, c.rows) << c.label;
        EXPECT_EQ(c.shape.columns, c.columns) << c.label;
        EXPECT_EQ(c.shape.size(), c.size) << c.label;
        EXPECT_EQ(c.shape.is_null(), c.is_null) << c.label;
        EXPECT_EQ(c.shape.is_square(), c.is_square) << c.label;
    }
}

TEST(Shape, ComparesBothFields) {
    EXPECT_TRUE(qel::Shape(3, 4) != qel::Shape(4, 3));
    EXPECT_FALSE(qel::Shape(3, 4) == qel::Shape(4, 3));
    EXPECT_TRUE(qel::Shape(3, 4) == qel::Shape(3, 4));
    // The one-argument constructor gives an n x n shape, so Shape(2) equals Shape(2, 2).
    EXPECT_TRUE(qel::Shape(2) == qel::Shape(2, 2));
    qel::Shape copy;
    copy = qel::Shape(7, 1);
    EXPECT_EQ(copy, qel::Shape(7, 1));
}

TEST(Shape, TextIsBracketedPairWithLineBreak) {
    const qel::Shape shape(3, 4);
    EXPECT_EQ(shape.str(), "[3, 4]\n");
    EXPECT_EQ(qel::Shape().str(), "[0, 0]\n");
    std::ostringstream out;
    // The stream text keeps the trailing line break, so consecutive shapes land on separate lines.
    out << shape << qel::Shape(10, 2);
    EXPECT_EQ(out.str(), "[3, 4]\n[10, 2]\n");
    testing::internal::CaptureStdout();
    shape.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3, 4]\n");
}

TEST(Slice, ConstructorsFillTheDefaults) {
    // Slice() means (0, 1, 1) and Slice(n) means (0, n, 1); the step defaults to 1.
    EXPECT_EQ(qel::Slice(), qel::Slice(0, 1, 1));
    EXPECT_EQ(qel::Slice(7), qel::Slice(0, 7, 1));
    EXPECT_EQ(qel::Slice(2, 7), qel::Slice(2, 7, 1));
    EXPECT_NE(qel::Slice(2, 7), qel::Slice(2, 7, 2));
    EXPECT_NE(qel::Slice(2, 7), qel::Slice(3, 7));
    EXPECT_NE(qel::Slice(2, 7), qel::Slice(2, 8));
}

TEST(Slice, TextIsColonSeparated) {
    const qel::Slice slice(0, 10, 2);
    EXPECT_EQ(slice.str(), "[0:10:2]\n");
    std::ostringstream out;
    out << slice;
    EXPECT_EQ(out.str(), "[0:10:2]\n");
    testing::internal::CaptureStdout();
    slice.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[0:10:2]\n");
}

struct CountCase {
    const char* why;
    qel::Slice slice;
    std::size_t size;
    std::size_t count;
};

TEST(Slice, ElementNumberCountsIndicesBelowStop) {
    // The count is the number of start + k * step below stop. For example, (0, 10, 3) gives 0, 3,
    // 6, 9, so 4. An empty range counts 0 even with step 0. In the last row, 0 and 2^63 lie below
    // stop, and the next index would pass 2^64, so the count stops at 2.
    const CountCase cases[] = {
        {"0, 2, ..., 8", {0, 10, 2}, 10, 5},
        {"0, 3, 6, 9", {0, 10, 3}, 10, 4},
        {"empty range", {4, 4, 1}, 10, 0},
        {"stop equal to the size is valid", {3, 10, 1}, 10, 7},
        {"step beyond the range gives the start alone", {5, 10, kMaxSize}, 10, 1},
        {"reversed range with step 0 is exchanged, then empty when equal", {6, 6, 0}, 10, 0},
        // start + step wraps past 2^64 here; a wrapping walk would cycle
        // 0, 2^63, 0, ... forever.
        {"no wrap-around back into the range", {0, kMaxSize, std::size_t{1} << 63}, kMaxSize, 2},
    };
    // Each case is copied because the table is const and element_number validates the slice it is
    // called on, which can reorder it.
    for (auto c : cases) EXPECT_EQ(c.slice.element_number(c.size), c.count) << c.why;
}

struct InvalidCase {
    const char* why;
    qel::Slice slice;
    std::size_t size;
    std::string text;
};

TEST(Slice, ValidationFailsWithItsOwnTextAndLeavesTheSliceUnchanged) {
    // Checks run in a fixed order: start must be below size, then stop must not exceed it, then a
    // reversed range fails when its step is nonzero. So with size 0, every slice fails on its
    // start.
    const InvalidCase cases[] = {
        {"stop above the size", {0, 11, 1}, 10, "Invalid stop value for array of size 10."},
        {"start equal to the size", {10, 10, 1}, 10, "Invalid start value for array of size 10."},
        {"reversed with a positive step", {7, 2, 1}, 10, "Invalid slice values [7, 2, 1]"},
        {"start checked before stop", {12, 20, 1}, 10, "Invalid start value for array of size 10."},
        {"size 0: every start fails", {0, 0, 1}, 0, "Invalid start value for array of size 0."},
        {"size 0 with the default slice", {}, 0, "Invalid start value for array of size 0."},
    };
    for (const auto& c : cases) {
        // Both entry points run the same validation and must fail with the same text.
        for (bool count : {false, true}) {
            qel::Slice slice = c.slice;
            testing::internal::CaptureStderr();
            try {
                if (count) {
                    slice.element_number(c.size);
                } else {
                    slice.make_positive_and_validate(c.size);
                }
                ADD_FAILURE() << c.why << ": no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), c.text) << c.why;
            }
            // Thrown directly: the reporter's text never reaches stderr.
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.why;
            // A failed validation leaves start, stop and step as they were.
            EXPECT_EQ(slice, c.slice) << c.why;
        }
    }
}

TEST(Slice, ReversedRangeWithStepZeroIsPutInOrder) {
    // With step 0, a reversed range is swapped into order rather than rejected.
    qel::Slice slice(7, 2, 0);
    slice.make_positive_and_validate(10);
    EXPECT_EQ(slice, qel::Slice(2, 7, 0));
    qel::Slice forward(3, 10, 1);
    forward.make_positive_and_validate(10);
    EXPECT_EQ(forward, qel::Slice(3, 10, 1));
}

TEST(Slice, StepZeroOverANonEmptyRangeHasNoCount) {
    for (qel::Slice slice : {qel::Slice(2, 7, 0), qel::Slice(7, 2, 0)}) {
        try {
            slice.element_number(10);
            ADD_FAILURE() << slice.str();
        } catch (const std::invalid_argument& e) {
            // The reversed form has been put in order by the validation.
            EXPECT_EQ(std::string(e.what()), "Invalid slice values [2, 7, 0]");
        }
    }
}

}  // namespace
