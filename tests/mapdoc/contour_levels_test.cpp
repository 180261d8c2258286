// Contour levels: which multiples of the step, their names, which are
// labelled, and the steps and ranges refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mapdoc/contour.h"
#include "test_support.h"

namespace {

using halvern_test::kInf;
using halvern_test::kNaN;

// One level query, with the names expected in ascending order and the labelled names as a subset
// of them in that same order.
struct LevelCase {
    double step;
    int markStep;
    double zMin, zMax;
    std::vector<std::string> names;     // expected, in order
    std::vector<std::string> labelled;  // the labelled ones among them
    const char* why;
};

// Each row pins one rule: a step's sign is ignored, names are decimal, a mark step of 0 or below
// labels none, the range ends are included, and empty or infinite ranges give no levels.
const LevelCase kLevelCases[] = {
    {10, 5, 0, 100, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, {"0", "50", "100"},
     "multiples 0..10 of 10, both ends of the range included; labelled where the multiple is 0, 5 or 10"},
    {-10, 5, 0, 100, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, {"0", "50", "100"},
     "a negative step is used by its magnitude"},
    {0.1, 0, 0.25, 0.65, {"0.3", "0.4", "0.5", "0.6"}, {},
     "decimal multiples: 3 x 0.1 is named 0.3, not 0.30000000000000004; mark step 0 labels none"},
    {0.1, 2, 0, 0.3, {"0", "0.1", "0.2", "0.3"}, {"0", "0.2"},
     "the range's top 0.3 is a multiple (the double product 3 * 0.1 is above it)"},
    {0.07, 1, 0.2, 0.3, {"0.21", "0.28"}, {"0.21", "0.28"}, "3 and 4 times 0.07; mark step 1 labels all"},
    {2.5, 4, 1247, 1253, {"1247.5", "1250", "1252.5"}, {"1250"},
     "multiples 499, 500, 501 of 2.5; only 500 is a multiple of 4"},
    {5, 2, -12, 3, {"-10", "-5", "0"}, {"-10", "0"}, "negative multiples -2, -1, 0; zero is named 0, never -0"},
    {5, -1, -12, 3, {"-10", "-5", "0"}, {}, "a negative mark step labels none"},
    {5, 1, 20, 20, {"20"}, {"20"}, "a range of one value that is a multiple"},
    {1, 1, 0.5, 0.9, {}, {}, "no multiple in the range"},
    {1, 1, 9, 3, {}, {}, "an empty range (minimum above maximum)"},
    {1, 1, kInf, kInf, {}, {}, "a range that is one infinite point holds no finite multiple"},
    {3, 3, 1e15, 1e15 + 9, {"1000000000000002", "1000000000000005", "1000000000000008"}, {"1000000000000008"},
     "multiples 333333333333334..336 of 3; digit sums 46, 47, 48, so only the last divides by 3"},
    {1e-3, 0, 0.0015, 0.0035, {"0.002", "0.003"}, {}, "small steps read as decimals too"},
};

// Every level is also checked on its own. Its name must parse back to exactly its double value,
// and the value must lie inside [zMin, zMax]. So a name such as 0.3 has to denote the same double
// as the level.
TEST(ContourLevelsTest, MultiplesNamesAndLabels) {
    for (const LevelCase& c : kLevelCases) {
        const auto levels = mapdoc::contourLevels(c.step, c.markStep, c.zMin, c.zMax);
        std::vector<std::string> names, labelled;
        for (const auto& l : levels) {
            names.push_back(l.name);
            if (l.labelled) labelled.push_back(l.name);
            // The name reads back as the level exactly, the level is in range.
            EXPECT_EQ(std::stod(l.name), l.value) << c.why;
            EXPECT_GE(l.value, c.zMin) << c.why;
            EXPECT_LE(l.value, c.zMax) << c.why;
        }
        EXPECT_EQ(names, c.names) << c.why;
        EXPECT_EQ(labelled, c.labelled) << c.why;
    }
}

// With step -2.5 (magnitude 2.5), the range 1249..1251 holds only 1250, which is 500 steps. The
// index is compared as a double, and it is the number the mark step of 4 divides.
TEST(ContourLevelsTest, IndexIsTheMultiple) {
    // 1250 = 500 x 2.5: the index is the multiple the label rule reads.
    const auto levels = mapdoc::contourLevels(-2.5, 4, 1249, 1251);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].index, 500.0);
    EXPECT_EQ(levels[0].value, 1250.0);
}

TEST(ContourLevelsTest, TenThousandLevelsAtMost) {
    // 1, 2, ..., 10000: exactly the cap.
    EXPECT_EQ(mapdoc::contourLevels(1, 0, 1, 10000).size(), 10000u);
    // 0..10000 is one more.
    EXPECT_THROW(mapdoc::contourLevels(1, 0, 0, 10000), std::invalid_argument);
}

// A call expected to throw std::invalid_argument, with `message` as a substring of the error text
// rather than the whole text.
struct RefusedCase {
    double step, zMin, zMax;
    const char* message;  // the error text contains this
    const char* why;
};

// The counts in the messages include both ends. For example, 1e-5 over [0, 2] gives 2 / 1e-5 + 1 =
// 200001 levels. An infinite or overflowing count is reported as "too many" with no number.
const RefusedCase kRefused[] = {
    {kNaN, 0, 10, "Contour step must be finite and non-zero", "NaN step"},
    {kInf, 0, 10, "Contour step must be finite and non-zero", "infinite step"},
    {-kInf, 0, 10, "Contour step must be finite and non-zero", "negative infinite step"},
    {0.0, 0, 10, "Contour step must be finite and non-zero", "zero step"},
    {-0.0, 0, 10, "Contour step must be finite and non-zero", "negative zero step"},
    {1, kNaN, 10, "Contour z range [nan, 10] is not a range of numbers", "NaN minimum"},
    {1, 0, kNaN, "is not a range of numbers", "NaN maximum"},
    {1, 0, 10000, "Contour step 1 gives 10001 levels over the z range [0, 10000]; at most 10000 are traced",
     "one level over the cap, counted"},
    {1e-5, 0, 2, "gives 200001 levels", "a tiny step for the range"},
    {1, -kInf, 5, "Contour step 1 gives too many levels over the z range [-inf, 5]", "an unbounded range"},
    {1e-300, -1e300, 1e300, "gives too many levels", "a count that overflows"},
};

// Each case is called with mark step 1. If a case throws nothing, a failure is recorded and the
// loop goes on; an exception of another type escapes and fails the whole test.
TEST(ContourLevelsTest, RefusedWithAClearMessage) {
    for (const RefusedCase& c : kRefused) {
        try {
            mapdoc::contourLevels(c.step, 1, c.zMin, c.zMax);
            ADD_FAILURE() << c.why << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
        }
    }
}

}  // namespace
