// The tracer against gdal_contour on fault-free grids: in every cell the
// oracle can speak for (see contour_test::comparable), the same segments
// within 1e-9 of a cell, and the same total length per level.
#include <gtest/gtest.h>

#include "contour_support.h"

namespace {

using namespace contour_test;

// One oracle grid: the contour step derives the levels from the grid's own value range, and `why`
// is printed beside any failure so the broken case is named.
struct OracleCase {
    const char* name;
    Lattice grid;
    double step;
    const char* why;
};

// The lattice is taken by value and changed in its copy. About 4% of the nodes become blank (a
// pick of 0..3 out of 0..99), and the seeded mt19937 gives the same blanks on every run. The fixed
// hole covers i 20..24 and j 10..14, so the grid needs at least 25 columns and 14 rows; the 60 x
// 50 grid it is used on has them.
Lattice withBlanks(Lattice g, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 99);
    for (double& v : g.values) {
        if (pick(rng) < 4) v = mapdoc::Grid::kBlank;
    }
    // and a hole of 5 x 4 nodes
    for (int j = 10; j < 14; ++j) {
        for (int i = 20; i < 25; ++i) g.at(i, j) = mapdoc::Grid::kBlank;
    }
    return g;
}

// The five grids cover an offset origin with non-square cells, closed rings, a saddle, several
// lines per level, and lines broken by blank nodes.
std::vector<OracleCase> oracleCases() {
    return {
        {"plane", makeLattice(31, 23, 1000.5, -300.25, 2.5, 1.75, [](double x, double y) {
             return 0.37 * x + 0.61 * y + 0.123;
         }), 1.3, "open parallel lines, non-square cells, offset origin"},
        {"paraboloid", makeLattice(41, 37, -20.0, -18.0, 1.0, 1.0, [](double x, double y) {
             return 0.013 * (x - 0.31) * (x - 0.31) + 0.021 * (y + 0.77) * (y + 0.77) + 3.1;
         }), 0.45, "closed rings around a low"},
        {"saddle", makeLattice(35, 35, 0.0, 0.0, 0.5, 0.5, [](double x, double y) {
             return (x - 8.3) * (x - 8.3) - (y - 8.6) * (y - 8.6) + 0.05 * x;
         }), 3.7, "hyperbolas on either side of a saddle"},
        {"random", smoothRandom(60, 50, 7, 250.0, 4000.0, 10.0, 12.5), 4.0, "bumps and pits, several lines a level"},
        {"random_blanks", withBlanks(smoothRandom(60, 50, 11), 3), 2.5, "lines that end at blank nodes"},
    };
}

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, SameSegmentsAsGdalContour) {
    // The oracle is an external program, so the test skips rather than fails where it is not
    // installed.
    if (!onPath("gdal_contour")) GTEST_SKIP() << "gdal_contour is not on PATH";
    const OracleCase& c = GetParam();
    const Lattice& g = c.grid;
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(c.step, lo, hi);
    // Fewer than three levels would leave too little to compare to mean anything.
    ASSERT_GE(levels.size(), 3u) << c.why;

    const auto ours = mapdoc::traceContours(g.view(), levels, {});
    const auto theirs = gdalContours(g, levels, c.name);
    ASSERT_FALSE(theirs.empty());
    // Both traces are cut into segments keyed by (level index, cell), so the two sides are matched
    // cell by cell and not line by line.
    const SegmentsByCell a = segmentsOf(ours, g), b = segmentsOf(theirs, g);

    // Tolerances scale with the cell size. For the plane grid with dx 2.5, tolX is 2.5e-9.
    const double tolX = 1e-9 * g.dx, tolY = 1e-9 * g.dy;
    std::vector<double> lengthA(levels.size(), 0.0), lengthB(levels.size(), 0.0);
    std::size_t compared = 0;
    // Each segment of `from` in a comparable cell must have a segment under the same key in `to`
    // within tolerance. Running this both ways catches segments that are missing on either side as
    // well as extra ones.
    const auto check = [&](const SegmentsByCell& from, const SegmentsByCell& to, const char* what) {
        for (const auto& [key, segs] : from) {
            const auto [level, cell] = key;
            if (!comparable(g, cell.first, cell.second, levels[level])) continue;
            const auto it = to.find(key);
            for (const Segment& s : segs) {
                bool found = false;
                if (it != to.end()) {
                    for (const Segment& t : it->second) found = found || sameSegment(s, t, tolX, tolY);
                }
                EXPECT_TRUE(found) << c.name << ": " << what << " segment (" << s.a.x << ", " << s.a.y << ")-("
                                   << s.b.x << ", " << s.b.y << ") at level " << levels[level] << " in cell "
                                   << cell.first << "," << cell.second;
            }
        }
    };
    check(a, b, "our");
    check(b, a, "gdal_contour's");
    // Lengths are summed only over comparable cells, matching the cells the segment check covered.
    // `compared` counts our segments in those cells.
    for (const auto& [key, segs] : a) {
        if (!comparable(g, key.second.first, key.second.second, levels[key.first])) continue;
        for (const Segment& s : segs) lengthA[key.first] += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
        compared += segs.size();
    }
    for (const auto& [key, segs] : b) {
        if (!comparable(g, key.second.first, key.second.second, levels[key.first])) continue;
        for (const Segment& s : segs) lengthB[key.first] += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    }
    for (std::size_t k = 0; k < levels.size(); ++k) {
        // The allowed error grows with the line's length in cells. For example, dx 2.5, dy 1.75
        // and a length of 25 give 1e-9 * 2.5 * (1 + 10) = 2.75e-8.
        EXPECT_NEAR(lengthA[k], lengthB[k], 1e-9 * std::max(g.dx, g.dy) * (1.0 + lengthA[k] / g.dx))
            << c.name << " level " << levels[k];
    }
    // The comparison must have covered most of the pieces.
    std::size_t total = 0;
    for (const auto& [key, segs] : a) total += segs.size();
    // In integers this means more than 80% of our segments lay in comparable cells. With 500
    // segments in total, compared must exceed 400.
    EXPECT_GT(compared * 10, total * 8) << c.name << ": too few comparable cells";
}

INSTANTIATE_TEST_SUITE_P(Grids, OracleTest, ::testing::ValuesIn(oracleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
