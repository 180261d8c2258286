/*
 * Exercises the matrix container: construction from a shape, a fill value or nested lists, the
 * index rules of unchecked and checked access, bulk writes, replace, copy and move. Most failures
 * are expected to go through a reporter, whose four-line text must also appear on standard error;
 * expect_reported takes that text apart. Failures that arise in the iterator throw a bare
 * runtime_error instead, which expect_uninitialized checks. raise returns a Raised whose thrown,
 * what and err fields both checkers read. A counting allocator records allocations, frees and
 * construct calls so that one test can show how the buffer's storage is handled.
 */
#include "qematrix.h"

#include <gtest/gtest.h>

#include "core/raise_support.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <type_traits>
#include <vector>
#include "test_support.h"

namespace {

using Mat = qel::Matrix<double>;
using halvern_test::kNaN;
using halvern_test::kInf;
using halvern_test::kMaxSize;

// Stand-ins for the library's point and record types: plain values whose
// default constructor sets NaN.
struct NanPoint {
    // All three coordinates default to NaN, so the tests can tell whether emptys writes the type's
    // default value.
    double x = kNaN, y = kNaN, z = kNaN;
};

// 3 x 4 holding its flat position in every element.
Mat counting_3x4() {
    Mat m(3, 4);
    // Element (r, c) ends up holding r * 4 + c, which the access tests use to predict values.
    for (long long i = 0; i < 12; ++i) m[i] = static_cast<double>(i);
    return m;
}

// Copies the elements in buffer order so that whole contents can be compared in one step.
std::vector<double> contents(const Mat& m) { return std::vector<double>(m.cbegin(), m.cend()); }

// The text the reporter composed, split into its four lines, and what went
// to standard error meanwhile.
using core_test::Raised;
using core_test::raise;

// Checks a reporter error: File line naming the matrix header, the function,
// a line number, the message; the same text on standard error.
void expect_reported(const Raised& r, const std::string& function, const std::string& message,
                     const std::string& why) {
    // ASSERT returns from the helper at once, so the substr arithmetic below never runs on text
    // missing its markers.
    ASSERT_TRUE(r.thrown) << why;
    // The text on standard error must equal the exception message exactly.
    EXPECT_EQ(r.err, r.what) << why;
    const auto l1 = r.what.find("\n\tFunction: ");
    const auto l2 = r.what.find("\n\tLine: ");
    const auto l3 = r.what.find("\n\tError: ");
    ASSERT_TRUE(l1 != std::string::npos && l2 != std::string::npos && l3 != std::string::npos) << r.what;
    // The file name sits between the 6-character "File: " prefix and the Function marker.
    const std::string file = r.what.substr(6, l1 - 6);
    EXPECT_EQ(r.what.substr(0, 6), "File: ") << why;
    EXPECT_TRUE(file.ends_with("qematrix.h")) << file;
    // The offsets skip each marker: "\n\tFunction: " is 12 characters, "\n\tLine: " is 8 and
    // "\n\tError: " is 9.
    EXPECT_EQ(r.what.substr(l1 + 12, l2 - l1 - 12), function) << why;
    const std::string line = r.what.substr(l2 + 8, l3 - l2 - 8);
    // std::stoi throws on text that is not a number, which also fails the test.
    EXPECT_GT(std::stoi(line), 0) << why;
    EXPECT_EQ(r.what.substr(l3 + 9), message) << why;
}

void expect_uninitialized(const Raised& r, const std::string& why) {
    ASSERT_TRUE(r.thrown) << why;
    EXPECT_EQ(r.what, " has not been initialized.") << why;
    // The empty err shows the error bypassed the reporter, unlike the errors expect_reported
    // checks.
    EXPECT_EQ(r.err, "") << why;  // thrown directly, not through the reporter
}

// Counts what the matrix asks of its allocator; construct() is counted to
// show that no element is ever constructed.
struct AllocCounts {
    int allocations = 0, deallocations = 0, constructions = 0;
    std::size_t live = 0;
};
// A single global is shared by every CountingAlloc instantiation, so the test that reads it resets
// it first.
AllocCounts g_counts;

template <typename T>
struct CountingAlloc {
    using value_type = T;
    CountingAlloc() = default;
    template <typename U>
    CountingAlloc(const CountingAlloc<U>&) {}
    T* allocate(std::size_t n) {
        ++g_counts.allocations;
        // live counts elements, not bytes, so a 2 x 3 matrix adds 6.
        g_counts.live += n;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        ++g_counts.deallocations;
        g_counts.live -= n;
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ++g_counts.constructions;
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    bool operator==(const CountingAlloc&) const { return true; }
};

// ---------------------------------------------------------------------------

TEST(Matrix, ConstructionSetsShapeAndCount) {
    const Mat a(3, 4);
    EXPECT_EQ(a.rows(), 3u);
    EXPECT_EQ(a.columns(), 4u);
    EXPECT_EQ(a.size(), 12u);
    EXPECT_EQ(a.shape(), qel::Shape(3, 4));
    const Mat b(qel::Shape(2, 5));
    EXPECT_EQ(b.shape(), qel::Shape(2, 5));
    EXPECT_EQ(b.size(), 10u);
    const Mat none;
    EXPECT_EQ(none.shape(), qel::Shape());
    EXPECT_EQ(none.size(), 0u);
    const Mat flat(0, 5);
    EXPECT_EQ(flat.shape(), qel::Shape(0, 5));
    EXPECT_EQ(flat.size(), 0u);
}

TEST(Matrix, OverflowingShapeIsRejected) {
    // 2^32 x 2^32 wraps to 0 elements, 2^33 x 2^31 + 1 to 2^31: either would
    // give a buffer far smaller than the checked accessors assume.
    const std::size_t big = std::size_t{1} << 32;
    const std::string msg = "Number of elements of a 4294967296 x 4294967296 matrix exceeds the size range";
    expect_reported(raise<std::invalid_argument>([&] { Mat m(big, big); }), "Matrix", msg, "rows, columns");
    expect_reported(raise<std::invalid_argument>([&] { Mat m(qel::Shape(big, big)); }), "Matrix", msg, "shape");
    // Only the throw is checked here, not the message text.
    const auto r = raise<std::invalid_argument>([&] { Mat m(std::size_t{1} << 33, (std::size_t{1} << 31) + 1); });
    EXPECT_TRUE(r.thrown);
    EXPECT_TRUE(raise<std::invalid_argument>([&] { Mat m(kMaxSize, 2); }).thrown);
}

TEST(Matrix, BufferIsRawStorageAllocatedOnceAndFreedOnce) {
    g_counts = {};
    {
        qel::Matrix<double, CountingAlloc<double>> a(2, 3);
        EXPECT_EQ(g_counts.allocations, 1);
        EXPECT_EQ(g_counts.live, 6u);
        a.fill(1.0);
        // Moving takes over the buffer and allocates nothing new.
        qel::Matrix<double, CountingAlloc<double>> moved(std::move(a));
        EXPECT_EQ(g_counts.allocations, 1);
        qel::Matrix<double, CountingAlloc<double>> copy(moved);
        // A copy gets a buffer of its own.
        EXPECT_EQ(g_counts.allocations, 2);
        qel::Matrix<double, CountingAlloc<double>> empty(0, 7);
        qel::Matrix<double, CountingAlloc<double>> empty_copy(empty);
        EXPECT_EQ(g_counts.allocations, 2);  // no buffer for zero elements
    }
    // One buffer came from a and moved on with the move; the other belongs to the copy, and each
    // is freed once.
    EXPECT_EQ(g_counts.deallocations, 2);
    EXPECT_EQ(g_counts.live, 0u);
    EXPECT_EQ(g_counts.constructions, 0);
}

// Index rules on a 3 x 4 matrix whose elements hold their flat position.
struct AccessCase {
    long long r, c;
    double expected;
    const char* why;
};

TEST(Matrix, TwoIndexAccessWrapsNegativeIndices) {
    Mat m = counting_3x4();
    const AccessCase cases[] = {
        {1, 2, 6, "(1, 2) is 2 + 1 * 4"},
        {-1, -1, 11, "last row, last column"},
        {-2, 0, 4, "-2 is row 1"},
        {0, -3, 1, "-3 is column 1"},
        {2, 3, 11, "last element"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m(c.r, c.c), c.expected) << c.why;
        EXPECT_EQ(m.at(c.r, c.c), c.expected) << c.why;
        EXPECT_EQ(std::as_const(m)(c.r, c.c), c.expected) << c.why;
    }
    // Beyond the magnitude test of at(): operator() maps -rows to row 0.
    EXPECT_EQ(m(-3, 0), 0.0);
    EXPECT_EQ(m(0, -4), 0.0);
    // A flat index wraps by the element count, so -1 reads 11 and -12 reads 0.
    EXPECT_EQ(m[-1], 11.0);
    EXPECT_EQ(std::as_const(m)[-12], 0.0);
    // at() accepts -11 because its magnitude is below 12, and the index wraps to 1.
    EXPECT_EQ(m.at(-11), 1.0);
    EXPECT_EQ(m.at(11), 11.0);
    // Row -1 is row 2, so (2, 0) is flat position 8.
    m(-1, 0) = 42.0;
    EXPECT_EQ(m[8], 42.0);
}

struct AtErrorCase {
    std::function<void(Mat&)> action;
    std::string message;
    const char* why;
};

// The cases expect at() and put() to reject an index whose magnitude is not below the dimension,
// to report the row before the column, and to report put failures under the function name "at".
TEST(Matrix, CheckedAccessRejectsIndicesByMagnitude) {
    const AtErrorCase cases[] = {
        {[](Mat& m) { m.at(-3, 0); }, "Row index -3 is out of bounds for array of size 3.",
         "|-3| is not below 3 although operator() would take it"},
        {[](Mat& m) { m.at(3, 0); }, "Row index 3 is out of bounds for array of size 3.", "one past the last row"},
        {[](Mat& m) { m.at(0, 4); }, "Column index 4 is out of bounds for array of size 4.", "column past the end"},
        {[](Mat& m) { m.at(0, -5); }, "Column index -5 is out of bounds for array of size 4.", "negative column"},
        {[](Mat& m) { m.at(5, 9); }, "Row index 5 is out of bounds for array of size 3.", "row reported first"},
        {[](Mat& m) { m.at(LLONG_MIN, 0); },
         "Row index -9223372036854775808 is out of bounds for array of size 3.", "most negative index"},
        {[](Mat& m) { m.at(12); }, "Input index 12 is out of bounds for array of size 12.", "flat index = size"},
        {[](Mat& m) { m.at(-12); }, "Input index -12 is out of bounds for array of size 12.",
         "|-size| is not below size although operator[] would take it"},
        {[](Mat& m) { m.put(3, 0, 1.0); }, "Row index 3 is out of bounds for array of size 3.", "put checks as at"},
        {[](Mat& m) { m.put(1, 4, 1.0); }, "Column index 4 is out of bounds for array of size 4.", "put column"},
        {[](Mat& m) { m.put(12, 1.0); }, "Input index 12 is out of bounds for array of size 12.", "flat put"},
    };
    for (const auto& c : cases) {
        Mat m = counting_3x4();
        expect_reported(raise<std::invalid_argument>([&] { c.action(m); }), "at", c.message, c.why);
        // A failed call must leave every element as it was.
        EXPECT_EQ(contents(m), contents(counting_3x4())) << c.why << ": nothing written";
    }
}

TEST(Matrix, PutStoresAndChains) {
    Mat m(2, 2);
    // Each put returns the matrix, so calls chain; the flat forms write positions 2 and 3.
    m.put(0, 0, 1.0).put(0, 1, 2.0).put(2, 3.0).put(3, 4.0);
    EXPECT_EQ(contents(m), (std::vector<double>{1, 2, 3, 4}));
}

struct IndexCase {
    long long r, c;
    long long expected;  // -1: fails with "pos out of data range"
    const char* why;
};

// The cases expect each negative index to wrap once by its own dimension and only the combined row
// * columns + column to be checked. For example, (2, -5) becomes 2 * 4 - 1 = 7, while (-4, 0)
// becomes -1 * 4 = -4 and is rejected. Products that overflow or wrap must be rejected as well.
TEST(Matrix, IndexChecksOnlyTheCombinedPosition) {
    const Mat m(3, 4);
    const IndexCase cases[] = {
        {1, 2, 6, "plain position"},
        {0, 5, 5, "column beyond row 0 reaches row 1"},
        {-1, -1, 11, "both wrapped"},
        {-2, 5, 9, "wrapped row, column beyond it"},
        {2, -5, 7, "column -5 wraps to -1, one before row 2"},
        {2, 4, -1, "one past the last element"},
        {-4, 0, -1, "row -4 wraps to -1: negative position"},
        {0, -13, -1, "negative position from the column"},
        {LLONG_MAX, 0, -1, "product does not fit 64 bits"},
        {1LL << 62, 0, -1, "2^62 * 4 would wrap to 0"},
    };
    for (const auto& c : cases) {
        if (c.expected >= 0) {
            EXPECT_EQ(m.index(c.r, c.c), static_cast<std::size_t>(c.expected)) << c.why;
        } else {
            expect_reported(raise<std::invalid_argument>([&] { (void)m.index(c.r, c.c); }), "index",
                            "pos out of data range", c.why);
        }
    }
}

TEST(Matrix, GetPosTurnsAnIteratorIntoRowAndColumn) {
    Mat m(3, 4);
    // Offset 6 in a 3 x 4 matrix is (1, 2), and end() - 1 is offset 11, which is (2, 3).
    EXPECT_EQ(m.get_pos(m.begin() + 6), std::make_pair(1, 2));
    EXPECT_EQ(m.get_pos(m.begin()), std::make_pair(0, 0));
    EXPECT_EQ(m.get_pos(m.end() + -1), std::make_pair(2, 3));
    const Mat none;
    // An empty matrix has no position to report, so a reporter error is expected instead.
    expect_reported(raise<std::invalid_argument>([&] { (void)none.get_pos(Mat::iterator()); }), "get_pos",
                    "Matrix is empty.", "no elements");
}

struct PutManyCase {
    std::function<void(Mat&)> action;
    std::vector<double> expected;  // empty: the call fails and changes nothing
    const char* why;
};

TEST(Matrix, PutManyWritesConsecutiveElementsWithinBounds) {
    const std::vector<double> ab{-1, -2};
    std::vector<double> zeros(12, 0.0);
    // Builds the expected contents: twelve zeros with v copied in starting at pos.
    auto with = [&](std::size_t pos, const std::vector<double>& v) {
        auto e = zeros;
        std::copy(v.begin(), v.end(), e.begin() + static_cast<long>(pos));
        return e;
    };
    // A call succeeds only when pos + count stays within 12. putMany(12, {}) passes because 12 + 0
    // = 12, while 11 + 2 = 13 fails. The row-and-column form combines first, so (2, 2) is 10 and
    // (2, 3) is 11, and 11 + 2 = 13 fails.
    const PutManyCase cases[] = {
        {[&](Mat& m) { m.putMany(10, ab); }, with(10, ab), "exactly up to the last element"},
        {[&](Mat& m) { m.putMany(0, ab); }, with(0, ab), "at the start"},
        {[&](Mat& m) { m.putMany(12, {}); }, zeros, "nothing at the end"},
        {[&](Mat& m) { m.putMany(0, std::vector<double>(12, -1.0)); }, std::vector<double>(12, -1.0), "all"},
        {[&](Mat& m) { m.putMany(2, 2, ab); }, with(10, ab), "row and column"},
        {[&](Mat& m) { m.putMany(0, 10, ab); }, with(10, ab), "column beyond row 0"},
        {[&](Mat& m) { m.putMany(11, ab); }, {}, "one past the end"},
        {[&](Mat& m) { m.putMany(13, {}); }, {}, "empty list beyond the end"},
        {[&](Mat& m) { m.putMany(0, std::vector<double>(13, -1.0)); }, {}, "more values than elements"},
        {[&](Mat& m) { m.putMany(kMaxSize, ab); }, {}, "pos + 2 would wrap to 1"},
        {[&](Mat& m) { m.putMany(kMaxSize - 11, std::vector<double>(12, -1.0)); }, {}, "pos + 12 would wrap to 0"},
        {[&](Mat& m) { m.putMany(2, 3, ab); }, {}, "row and column past the end"},
        {[&](Mat& m) { m.putMany(std::size_t{1} << 62, 0, ab); }, {}, "2^62 * 4 would wrap to 0"},
    };
    for (const auto& c : cases) {
        Mat m(3, 4);
        m.zeros();
        if (!c.expected.empty()) {
            c.action(m);
            EXPECT_EQ(contents(m), c.expected) << c.why;
        } else {
            expect_reported(raise<std::invalid_argument>([&] { c.action(m); }), "putMany", "pos out of data range",
                            c.why);
            EXPECT_EQ(contents(m), zeros) << c.why << ": nothing written";
        }
    }
}

// fill, emptys and zeros each return the matrix, so its contents can be read straight from the
// call; for double, emptys yields 0.0.
TEST(Matrix, FillEmptysAndZerosWriteEveryElement) {
    Mat m(3, 5);
    EXPECT_EQ(contents(m.fill(2.5)), std::vector<double>(15, 2.5));
    EXPECT_EQ(contents(m.emptys()), std::vector<double>(15, 0.0));
    m.fill(-1.0);
    EXPECT_EQ(contents(m.zeros()), std::vector<double>(15, 0.0));
    EXPECT_EQ(m.front(), 0.0);
    // front() returns a writable reference to flat element 0.
    m.front() = 3.0;
    EXPECT_EQ(std::as_const(m).front(), 3.0);
}

struct FilledCase {
    std::size_t rows, columns;
    double value;
    const char* why;
};

// Every element of a matrix built with a fill value holds that value from
// the start; no element is left as raw storage.
TEST(Matrix, FillValueConstructorWritesEveryElement) {
    const FilledCase cases[] = {
        {3, 5, 2.5, "a plain value"},
        {1, 1, -0.0, "negative zero kept as it is"},
        {4, 2, kInf, "+infinity, the blank value"},
        {0, 7, 1.0, "no rows: no elements, nothing to write"},
        {6, 0, 1.0, "no columns: no elements, nothing to write"},
        {1024, 1024, -0.0, "8 MB: filled on several threads"},
    };
    for (const FilledCase& c : cases) {
        SCOPED_TRACE(c.why);
        const Mat m(c.rows, c.columns, c.value);
        EXPECT_EQ(m.shape(), qel::Shape(c.rows, c.columns));
        EXPECT_EQ(m.size(), c.rows * c.columns);
        if (m.size() > 0) {
            EXPECT_EQ(contents(m), std::vector<double>(c.rows * c.columns, c.value));
            // -0.0 == 0.0 holds, so only signbit can show that the sign was kept.
            for (const double v : contents(m)) EXPECT_EQ(std::signbit(v), std::signbit(c.value));
        }
        const Mat byShape(qel::Shape(c.rows, c.columns), c.value);
        EXPECT_EQ(byShape.size(), c.rows * c.columns);
        if (byShape.size() > 0) {
            EXPECT_EQ(contents(byShape), std::vector<double>(c.rows * c.columns, c.value));
        }
    }
    // NaN never compares equal, so these elements are checked with isnan.
    const Mat nan(2, 2, kNaN);
    for (const double v : nan) EXPECT_TRUE(std::isnan(v));
    // A non-scalar fill value must replace the type's NaN default in every element.
    const qel::Matrix<NanPoint> points(2, 3, NanPoint{1, 2, 3});
    for (const NanPoint& p : points) EXPECT_TRUE(p.x == 1 && p.y == 2 && p.z == 3);
}

TEST(Matrix, EmptysGivesTheDefaultValueOfTheElementType) {
    qel::Matrix<NanPoint> points(qel::Shape(2, 3));
    // emptys must store NanPoint{} in each element, which shows up as NaN in all three fields.
    points.emptys();
    for (const NanPoint& p : points) {
        EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
    }
    points.fill(NanPoint{1, 2, 3});
    points.put(1, 2, NanPoint{4, 5, 6});
    EXPECT_EQ(points.at(0, 0).z, 3.0);
    // Index (-1, -1) wraps to (1, 2), the element put overwrote.
    EXPECT_EQ(points(-1, -1).x, 4.0);
    EXPECT_EQ(points.shape(), qel::Shape(2, 3));
}

struct ReplaceCase {
    double old_value, new_value;
    std::vector<double> expected;
    const char* why;
};

TEST(Matrix, ReplaceMatchesExactlyAndNaNByItsTest) {
    const std::vector<double> start{kNaN, 1.0, 1.0000001, -0.0, 0.0, kInf};
    const ReplaceCase cases[] = {
        {kNaN, 9.0, {9.0, 1.0, 1.0000001, -0.0, 0.0, kInf}, "NaN selects the NaN elements"},
        {1.0, 2.0, {kNaN, 2.0, 1.0000001, -0.0, 0.0, kInf}, "no tolerance, NaN never equal"},
        {0.0, 5.0, {kNaN, 1.0, 1.0000001, 5.0, 5.0, kInf}, "0.0 and -0.0 are equal"},
        {kInf, -1.0, {kNaN, 1.0, 1.0000001, -0.0, 0.0, -1.0}, "infinity is an ordinary value"},
        {7.0, 8.0, start, "no match leaves everything"},
    };
    for (const auto& c : cases) {
        Mat m(2, 3);
        m.putMany(0, start);
        m.replace(c.old_value, c.new_value);
        const auto got = contents(m);
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << c.why << " at " << i;
            } else {
                EXPECT_EQ(got[i], c.expected[i]) << c.why << " at " << i;
                // Comparing signbit confirms that elements left unmatched keep their sign, such as
                // -0.0 when 7.0 is replaced.
                EXPECT_EQ(std::signbit(got[i]), std::signbit(c.expected[i])) << c.why << " at " << i;
            }
        }
    }
}

// Each pass touches the iterator of a matrix with no buffer and is expected to fail with the bare
// uninitialized error, for all three zero-element shapes. putMany(0, {}) passes its bound test
// because 0 + 0 = 0, and only then reaches the iterator.
TEST(Matrix, PassesOverAMatrixWithoutElementsFailInTheIterator) {
    const std::function<void(Mat&)> passes[] = {
        [](Mat& m) { m.begin(); },
        [](Mat& m) { m.end(); },
        [](Mat& m) { m.cbegin(); },
        [](Mat& m) { m.cend(); },
        [](Mat& m) { std::as_const(m).begin(); },
        [](Mat& m) { m.front(); },
        [](Mat& m) { m.fill(1.0); },
        [](Mat& m) { m.emptys(); },
        [](Mat& m) { m.zeros(); },
        [](Mat& m) { m.replace(kNaN, 0.0); },
        [](Mat& m) { m.putMany(0, {}); },
    };
    for (const qel::Shape shape : {qel::Shape(), qel::Shape(0, 5), qel::Shape(4, 0)}) {
        for (std::size_t i = 0; i < std::size(passes); ++i) {
            Mat m(shape);
            expect_uninitialized(raise<std::runtime_error>([&] { passes[i](m); }),
                                 shape.str() + " pass " + std::to_string(i));
        }
    }
    // A non-empty list fails the bound test first, through the reporter.
    Mat none;
    expect_reported(raise<std::invalid_argument>([&] { none.putMany(0, {1.0}); }), "putMany",
                    "pos out of data range", "value into no element");
}

TEST(Matrix, NestedListsGiveOneRowEach) {
    // Each inner list becomes one row: three lists of two give a 3 x 2 matrix, filled row by row.
    const Mat m{{1, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(m.shape(), qel::Shape(3, 2));
    EXPECT_EQ(m(2, 1), 6.0);
    EXPECT_EQ(contents(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const Mat one_row{{7, 8, 9}};
    EXPECT_EQ(one_row.shape(), qel::Shape(1, 3));

    using Rows = std::initializer_list<std::initializer_list<double>>;
    const Mat none(Rows{});
    EXPECT_EQ(none.shape(), qel::Shape());

    const std::string msg = "All rows of the initializer list needs to have the same number of elements";
    expect_reported(raise<std::invalid_argument>([] { Mat bad{{1, 2}, {3}}; }), "Matrix", msg, "short row");
    // The first row has length 0 and the second has length 2, so the lengths disagree.
    expect_reported(raise<std::invalid_argument>([] { Mat bad{{}, {1, 2}}; }), "Matrix", msg, "empty first row");
    // Rows of zero length leave no buffer to copy into.
    expect_uninitialized(raise<std::runtime_error>([] { Mat bad(Rows{{}}); }), "{{}}");
    expect_uninitialized(raise<std::runtime_error>([] { Mat bad(Rows{{}, {}}); }), "{{}, {}}");
}

TEST(Matrix, CopyIsDeepAndMoveLeavesTheSourceEmpty) {
    // Only copy and move construction are available, since assignment is deleted, and move
    // construction is noexcept.
    static_assert(std::is_copy_constructible_v<Mat>);
    static_assert(std::is_nothrow_move_constructible_v<Mat>);
    static_assert(!std::is_copy_assignable_v<Mat>);
    static_assert(!std::is_move_assignable_v<Mat>);

    Mat source = counting_3x4();
    Mat copy(source);
    EXPECT_EQ(copy.shape(), source.shape());
    EXPECT_EQ(contents(copy), contents(source));
    copy(0, 0) = -7.0;
    EXPECT_EQ(source(0, 0), 0.0);

    Mat moved(std::move(source));
    EXPECT_EQ(moved.shape(), qel::Shape(3, 4));
    EXPECT_EQ(moved(0, 0), 0.0);
    // The moved-from matrix keeps no shape and no buffer, so begin() on it throws the
    // uninitialized error.
    EXPECT_EQ(source.shape(), qel::Shape());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.size(), 0u);
    expect_uninitialized(raise<std::runtime_error>([&] { source.begin(); }), "moved-from");

    const Mat empty;
    const Mat empty_copy(empty);
    EXPECT_EQ(empty_copy.size(), 0u);
    // The extra parentheses stop the line from being parsed as a function declaration.
    Mat empty_moved((Mat()));
    EXPECT_EQ(empty_moved.size(), 0u);
}

TEST(Matrix, LargePassesMatchTheSerialResult) {
    // Large enough for the parallel algorithms to split the range.
    const std::size_t rows = 700, columns = 900;
    Mat m(rows, columns);
    // Every seventh element is NaN and the rest are i % 13, in 0..12, so no element starts at -1.
    for (std::size_t i = 0; i < m.size(); ++i) m[static_cast<long long>(i)] = (i % 7 == 0) ? kNaN : double(i % 13);
    m.replace(kNaN, -1.0);
    m.replace(12.0, -1.0);
    // NaN and 12 both become -1 and then 12, so every position divisible by 7 ends at 12 and the
    // other 12s come back unchanged, which matches expected below.
    m.replace(-1.0, 12.0);
    Mat copy(m);
    std::vector<double> expected(rows * columns);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = (i % 7 == 0) ? 12.0 : double(i % 13);
    EXPECT_EQ(contents(copy), expected);
    // 5 + (630000 - 5) ends exactly at the last element, so the write fits.
    copy.putMany(5, std::vector<double>(rows * columns - 5, 99.0));
    EXPECT_EQ(std::count(copy.cbegin(), copy.cend(), 99.0), static_cast<long>(rows * columns - 5));
    copy.fill(0.5);
    // 630000 halves sum to exactly 315000, since every partial sum is a multiple of 0.5 well below
    // 2^53.
    EXPECT_EQ(std::accumulate(copy.cbegin(), copy.cend(), 0.0), 0.5 * double(rows * columns));
}

TEST(Matrix, SharesThroughSharedPointer) {
    auto grid = std::make_shared<Mat>(qel::Shape(4, 3));
    grid->zeros();
    auto other = grid;
    (*other)(3, 2) = 1.0;
    EXPECT_EQ(grid->at(-1, -1), 1.0);
}

}  // namespace
