// The interpolator's sample queries: nearest samples around a node, points
// within a radius, the point hash map and the filled-range test.

#include "qegridinterpolator.h"
#include "qequeries_priv.h"
#include "qestageinputs_priv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "test_support.h"

namespace {

using qel::Matrix;
using qel::Point3D;

const double kNan = std::numeric_limits<double>::quiet_NaN();
using halvern_test::kInf;

// A 5 x 5 target over x, y 0 ... 40 unless given: spacing 10, so the grid
// coordinates of a sample are its world coordinates divided by 10 and the
// last column and row are 4. The nearest samples come from the samples'
// grid coordinates and the last column and row of that grid.
struct Grid {
    std::vector<Point3D> positions;
    double lastColumn, lastRow;
    std::vector<Point3D> nearest(std::size_t column, std::size_t row, std::size_t minimum, std::size_t maximum) const {
        return qel::nearest_samples(positions, lastColumn, lastRow, column, row, minimum, maximum);
    }
};

Grid grid_over(const std::vector<Point3D>& worldSamples, std::pair<double, double> x = {0, 40},
               std::pair<double, double> y = {0, 40}) {
    const qel::GridGeometry grid = qel::GridGeometry::spanning(x, y, 5, 5);
    return {grid.to_grid(worldSamples), (x.second - x.first) / grid.dx, (y.second - y.first) / grid.dy};
}

// Grid coordinates of the samples, z naming each one.
const Point3D A{2, 2, 1}, B{3, 2.5, 2}, C{0, 0, 3}, D{4, 4, 4}, E{1, 3, 5}, F{2.5, 0.5, 6};

std::vector<Point3D> world(const std::vector<Point3D>& grid) {
    std::vector<Point3D> out;
    for (const Point3D& p : grid) out.emplace_back(p.x * 10, p.y * 10, p.z);
    return out;
}

std::vector<double> names(const std::vector<Point3D>& points) {
    std::vector<double> z;
    for (const Point3D& p : points) z.push_back(p.z);
    return z;
}

TEST(NearestSamples, WindowGrowsUntilEnoughAndKeepsTheNearest) {
    const Grid g = grid_over(world({A, B, C, D, E, F}));
    struct Case {
        std::size_t column, row, minimum, maximum;
        std::vector<double> expected;  // the samples' z, in result order
        const char* why;
    };
    const Case cases[] = {
        {2, 2, 0, 10, {}, "minimum 0 returns at once"},
        {2, 2, 1, 10, {1, 2, 5}, "k = 1: columns and rows 1 ... 3, bounds included, list order"},
        {0, 0, 1, 10, {3}, "k = 1 at the corner: the window is clipped to 0 ... 1"},
        {2, 2, 4, 10, {1, 2, 3, 4, 5, 6}, "k = 2 spans the whole grid: everything in list order"},
        // Distances from (4, 4): D 0, B 1.80, A 2.83, E 3.16, F 3.81, C 5.66.
        {4, 4, 6, 3, {4, 2, 1}, "more than maximum: the nearest, nearest first"},
        {2, 2, 4, 2, {1, 2}, "distances from (2, 2): A 0, B 1.12, E 1.41"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(g.nearest(c.column, c.row, c.minimum, c.maximum)), c.expected)
            << c.why;
    }
}

TEST(NearestSamples, FewerSamplesThanTheMinimumStopsAtTheGridBorder) {
    const Grid g = grid_over(world({{4, 4, 1}, {1, 1, 2}, {3, 0, 3}}));
    EXPECT_EQ(names(g.nearest(0, 0, 5, 10)), (std::vector<double>{1, 2, 3}));
}

TEST(NearestSamples, SamplesOutsideTheGridAreNeverFound) {
    // Grid coordinates (-1, 2) and (5, 2) lie beyond the first and last
    // column: the window stops at the border without them.
    const Grid g = grid_over(world({{-1, 2, 1}, {2, 2, 2}, {5, 2, 3}}));
    EXPECT_EQ(names(g.nearest(2, 2, 3, 10)), (std::vector<double>{2}));
}

TEST(NearestSamples, GridWithoutExtentEndsInsteadOfGrowingForever) {
    // An area of zero width gives a column spacing of 0, so the last column
    // is NaN: the window must still count as complete.
    const Grid g = grid_over({{5, 10, 1}, {5, 20, 2}}, {5, 5}, {0, 40});
    EXPECT_TRUE(g.nearest(0, 0, 3, 10).empty());
}

TEST(RangeSamples, RadiusAndCentreFromThePointsExtent) {
    // Spans 80 in x and 40 in y: without a positive radius the search
    // reaches 80 / 8 = 10.
    const std::vector<Point3D> points{{0, 0, 1}, {80, 40, 2}, {10, 0, 3}, {0, 10.5, 4}, {7, 7, 5}};
    struct Case {
        std::size_t column, row;
        double dx, dy, radius;
        std::vector<double> expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 5, 5, 0, {1, 3, 5}, "radius 0: within 10 of (0, 0), the bound (10, 0) included"},
        {0, 0, 5, 5, -1, {1, 3, 5}, "a negative radius takes the default"},
        {0, 0, 5, 5, kNan, {1, 3, 5}, "a NaN radius is not above 0 either"},
        {0, 0, 5, 5, 11, {1, 3, 4, 5}, "an explicit radius of 11 adds (0, 10.5)"},
        {2, 1, 5, 10, 5, {5}, "centre (0 + 2 * 5, 0 + 1 * 10): only (7, 7) within 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(qel::range_samples(c.column, c.row, c.dx, c.dy, points, c.radius)), c.expected)
            << c.why;
    }
}

TEST(RangeSamples, EmptyPointListIsRejected) {
    testing::internal::CaptureStderr();
    try {
        qel::range_samples(0, 0, 1, 1, {}, 5);
        ADD_FAILURE() << "an empty list was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Function: get_range_samples"), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStderr();
}

TEST(PointsHashMap, KeyedByThePlanarHashLaterPointsWin) {
    const auto map = qel::points_by_hash({{1, 2, 3}, {4, 5, 6}, {1, 2, 9}});
    ASSERT_EQ(map.size(), 2u);
    ASSERT_EQ(map.count(Point3D(1, 2, 0).hash2D()), 1u);
    EXPECT_EQ(map.at(Point3D(1, 2, 0).hash2D()).z, 9);
    EXPECT_EQ(map.at(Point3D(4, 5, 0).hash2D()).z, 6);
}

TEST(AllFilled, FiniteValuesOverHalfOpenFlatRanges) {
    // Flat positions 0 ... 5: 1, 2, NaN, inf, 5, 6.
    auto m = std::make_shared<Matrix<double>>(Matrix<double>{{1, 2, kNan}, {kInf, 5, 6}});
    struct Case {
        std::size_t first, last;
        bool expected;
        const char* why;
    };
    const Case cases[] = {
        {0, 2, true, "last is excluded: the NaN at 2 is not read"},
        {0, 3, false, "one NaN"},
        {3, 4, false, "infinity is no value either"},
        {4, 6, true, "up to the end"},
        {2, 2, true, "an empty range"},
        {6, 6, true, "an empty range at the end"},
    };
    for (const Case& c : cases) EXPECT_EQ(qel::all_filled(m, c.first, c.last), c.expected) << c.why;

    EXPECT_TRUE(qel::all_filled(std::make_shared<Matrix<double>>(), 0, 0)) << "no elements, empty range";
}

TEST(AllFilled, RangesOutsideTheMatrixAreRejected) {
    auto m = std::make_shared<Matrix<double>>(Matrix<double>{{1, 2, 3}, {4, 5, 6}});
    struct Case {
        std::shared_ptr<Matrix<double>> matrix;
        std::size_t first, last;
        const char* message;
    };
    const Case cases[] = {
        {m, 0, 7, "Out of target range."},
        {m, 7, 7, "Out of target range."},
        {m, 4, 2, "First position is above the last."},
        {nullptr, 0, 0, "Matrix is not set."},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        try {
            qel::all_filled(c.matrix, c.first, c.last);
            ADD_FAILURE() << c.first << " ... " << c.last << " was accepted";
        } catch (const std::invalid_argument& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("\tFunction: all_filled\n"), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with(std::string("\tError: ") + c.message)) << text;
        }
        testing::internal::GetCapturedStderr();
    }
}

}  // namespace
