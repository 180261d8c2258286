// Contours cut by faults: for fault shapes from the clean pass-through to
// the awkward (along grid lines, through nodes, ending inside, crossing,
// rings, slivers), no line touches a fault (exact test), lines never touch
// each other, lines away from the fault are the fault-free ones, lines stop
// at the fault, and no value is interpolated across one.
#include <gtest/gtest.h>

#include <cmath>

#include "contour_support.h"
#include "mapdoc/curve.h"

namespace {

using namespace contour_test;
using mapdoc::Curve;

Curve polyline(std::initializer_list<Point> pts) {
    Curve c;
    for (const Point& p : pts) c.addPoint(p.x, p.y);
    return c;
}

// The grid: 40 x 30 nodes at (i, 1.2 j).
constexpr int kNx = 40, kNy = 30;
constexpr double kDy = 1.2;

// A sine-shaped fault digitised densely: about 8 vertices per cell.
Curve wavyFault() {
    Curve c;
    for (int k = 0; k <= 400; ++k) {
        const double y = -1.0 + k * (37.0 / 400.0);
        c.addPoint(17.3 + 3.1 * std::sin(y / 4.0), y);
    }
    return c;
}

// The nodes (k, k) for k = 0..25 of the test grid, as one fault.
Curve nodeDiagonal() {
    Curve c;
    for (int k = 0; k <= 25; ++k) c.addPoint(k * 1.0, k * kDy);
    return c;
}

struct FaultCase {
    const char* name;
    std::vector<Curve> faults;
    // Share of the line ends inside the grid that lie within 1e-6 of a cell
    // of the fault (split cells); every end lies within one cell of it.
    double atFault;
    const char* why;
};

std::vector<FaultCase> faultCases() {
    return {
        {"straight", {polyline({{5.3, -2.0}, {31.7, 38.0}})}, 1.0, "one clean cut: every cell it meets is split"},
        {"zigzag", {polyline({{-1.0, 10.1}, {7.45, 13.3}, {12.6, 6.7}, {20.2, 20.45}, {41.0, 17.9}})}, 0.8,
         "vertices inside cells: a sharp bend leaves a piece that is not convex"},
        {"wavy", {wavyFault()}, 0.9, "many vertices in one cell"},
        {"grid_line", {polyline({{12.0, -1.0}, {12.0, 40.0}})}, 1.0,
         "along a column of nodes: every edge at those nodes is cut"},
        {"through_nodes", {nodeDiagonal()}, 1.0, "digitised on the nodes (k, k): cells split corner to corner"},
        {"near_nodes", {polyline({{0.0, 0.0}, {25.0, 30.0}})}, 0.15,
         "within rounding of the nodes (k, 1.2 k): the cut edges next to them give nothing; the nodes exactly on "
         "it (k = 5, 10, ...) have no value of their own, so no line crosses the fault through their cells"},
        {"ends_inside", {polyline({{-3.0, 16.1}, {21.55, 16.9}})}, 0.9, "a tip inside a cell: lines go round it"},
        {"crossing", {polyline({{2.2, 2.3}, {37.6, 31.1}}), polyline({{3.1, 33.2}, {36.4, 1.7}})}, 0.6,
         "two faults crossing inside a cell"},
        {"ring", {polyline({{10.5, 10.3}, {22.4, 9.8}, {25.6, 22.7}, {12.2, 24.1}, {10.5, 10.3}})}, 0.6,
         "a closed fault: inside and outside apart"},
        {"sliver", {polyline({{8.3, -1.0}, {8.3, 40.0}}), polyline({{8.7, -1.0}, {8.7, 40.0}})}, 1.0,
         "two faults in one column of cells: the strip between them has no corner"},
    };
}

Lattice surface() { return smoothRandom(kNx, kNy, 21, 0.0, 0.0, 1.0, kDy); }

std::vector<mapdoc::ContourLine> trace(const Lattice& g, const std::vector<double>& levels,
                                       const std::vector<Curve>& faults, int insertTimes) {
    mapdoc::ContourTraceOptions options;
    options.insertTimes = insertTimes;
    return mapdoc::traceContours(g.view(), levels, faults, options);
}

std::vector<Segment> faultSegments(const std::vector<Curve>& faults) {
    std::vector<Segment> out;
    for (const Curve& f : faults) {
        for (std::size_t k = 0; k + 1 < f.size(); ++k) out.push_back({f.point(k), f.point(k + 1)});
    }
    return out;
}

double pointSegmentDistance(Point p, Point a, Point b) {
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * ux + (p.y - a.y) * uy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * ux, p.y - a.y - t * uy);
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, NoLineTouchesAFault) {
    const FaultCase& c = GetParam();
    const Lattice g = surface();
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(2.0, lo, hi);
    const std::vector<Segment> faults = faultSegments(c.faults);
    for (int insertTimes : {0, 3}) {
        std::size_t checked = 0;
        for (const auto& line : trace(g, levels, c.faults, insertTimes)) {
            for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
                for (const Segment& f : faults) {
                    ASSERT_FALSE(mapdoc::segmentsTouch(line.points[k], line.points[k + 1], f.a, f.b))
                        << c.name << " insert " << insertTimes << ": level " << levels[line.level] << " segment ("
                        << line.points[k].x << ", " << line.points[k].y << ")";
                }
                ++checked;
            }
        }
        EXPECT_GT(checked, 100u) << c.why;
    }
}

TEST_P(FaultTest, LinesDoNotMeetEachOther) {
    const FaultCase& c = GetParam();
    const Lattice g = surface();
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(0.7, lo, hi);
    for (int insertTimes : {0, 2}) {
        const auto lines = trace(g, levels, c.faults, insertTimes);
        // Segments by the cells their boxes cover, then every pair of
        // different lines within a cell tested exactly.
        std::map<std::pair<int, int>, std::vector<std::pair<std::size_t, Segment>>> byCell;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            const auto& pts = lines[n].points;
            for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
                const int i0 = static_cast<int>(std::floor(std::min(pts[k].x, pts[k + 1].x) - 1e-9));
                const int i1 = static_cast<int>(std::floor(std::max(pts[k].x, pts[k + 1].x) + 1e-9));
                const int j0 = static_cast<int>(std::floor(std::min(pts[k].y, pts[k + 1].y) / kDy - 1e-9));
                const int j1 = static_cast<int>(std::floor(std::max(pts[k].y, pts[k + 1].y) / kDy + 1e-9));
                for (int j = j0; j <= j1; ++j) {
                    for (int i = i0; i <= i1; ++i) byCell[{i, j}].push_back({n, {pts[k], pts[k + 1]}});
                }
            }
        }
        for (const auto& [cell, segs] : byCell) {
            for (std::size_t p = 0; p < segs.size(); ++p) {
                for (std::size_t q = p + 1; q < segs.size(); ++q) {
                    if (segs[p].first == segs[q].first) continue;
                    ASSERT_FALSE(mapdoc::segmentsTouch(segs[p].second.a, segs[p].second.b, segs[q].second.a,
                                                       segs[q].second.b))
                        << c.name << " insert " << insertTimes << ": lines " << segs[p].first << " and "
                        << segs[q].first << " meet in cell " << cell.first << "," << cell.second;
                }
            }
        }
    }
}

TEST_P(FaultTest, AwayFromTheFaultTheFaultFreeLines) {
    const FaultCase& c = GetParam();
    const Lattice g = surface();
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(1.5, lo, hi);
    const SegmentsByCell cut = segmentsOf(trace(g, levels, c.faults, 0), g);
    const SegmentsByCell free = segmentsOf(trace(g, levels, {}, 0), g);
    const std::vector<Segment> faults = faultSegments(c.faults);
    // Far: the cell's box grown by one cell on every side meets no fault.
    const auto far = [&](int i, int j) {
        const mapdoc::Rect box{g.x(i) - g.dx, g.y(j) - g.dy, g.x(i + 1) + g.dx, g.y(j + 1) + g.dy};
        for (const Segment& f : faults) {
            if (mapdoc::segmentTouchesBox(f.a, f.b, box)) return false;
        }
        return true;
    };
    std::size_t compared = 0;
    for (const auto* pair : {&cut, &free}) {
        const SegmentsByCell& from = *pair;
        const SegmentsByCell& to = pair == &cut ? free : cut;
        for (const auto& [key, segs] : from) {
            if (!far(key.second.first, key.second.second)) continue;
            const auto it = to.find(key);
            ASSERT_NE(it, to.end()) << c.name << ": cell " << key.second.first << "," << key.second.second;
            ASSERT_EQ(it->second.size(), segs.size()) << c.name;
            for (std::size_t k = 0; k < segs.size(); ++k) {
                EXPECT_TRUE(sameSegment(segs[k], it->second[k], 0.0, 0.0)) << c.name;
            }
            compared += segs.size();
        }
    }
    EXPECT_GT(compared, 200u) << c.why;
}

TEST_P(FaultTest, LinesEndAtTheFault) {
    const FaultCase& c = GetParam();
    const Lattice g = surface();
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(1.5, lo, hi);
    const std::vector<Segment> faults = faultSegments(c.faults);
    const double cell = std::hypot(g.dx, g.dy);
    std::size_t ends = 0, atFault = 0;
    for (const auto& line : trace(g, levels, c.faults, 0)) {
        if (line.closed()) continue;
        for (const Point& p : {line.points.front(), line.points.back()}) {
            const bool onBorder = p.x == g.x0 || p.x == g.x(g.nx - 1) || p.y == g.y0 || p.y == g.y(g.ny - 1);
            if (onBorder) continue;
            double d = INFINITY;
            for (const Segment& f : faults) d = std::min(d, pointSegmentDistance(p, f.a, f.b));
            EXPECT_LE(d, cell) << c.name << ": line of level " << levels[line.level] << " ends at (" << p.x << ", "
                               << p.y << ")";
            EXPECT_GT(d, 0.0) << c.name;
            ++ends;
            if (d <= 1e-6 * cell) ++atFault;
        }
    }
    EXPECT_GT(ends, 4u) << c.why;
    EXPECT_GE(static_cast<double>(atFault), c.atFault * static_cast<double>(ends)) << c.name << ": " << atFault
                                                                                    << " of " << ends << " ends";
}

TEST_P(FaultTest, SameLinesOnEveryRun) {
    const FaultCase& c = GetParam();
    const Lattice g = surface();
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(1.0, lo, hi);
    const auto first = trace(g, levels, c.faults, 2);
    const auto second = trace(g, levels, c.faults, 2);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t n = 0; n < first.size(); ++n) {
        ASSERT_EQ(first[n].level, second[n].level);
        ASSERT_EQ(first[n].points.size(), second[n].points.size());
        for (std::size_t k = 0; k < first[n].points.size(); ++k) {
            ASSERT_EQ(first[n].points[k].x, second[n].points[k].x);
            ASSERT_EQ(first[n].points[k].y, second[n].points[k].y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A plane with a throw of 50 across a fault: z = 0.3 x + 0.2 y on the left
// of the fault, 50 more on the right. Lines of the plane are exact under
// linear interpolation, so every point more than a cell from the fault lies
// on its level exactly; near the fault a point may be off by at most the
// slope times a cell (the one-sided extrapolation), never by the throw
// (which an interpolation across the fault would give).
struct ThrowCase {
    const char* name;
    Point fa, fb;
    double dy;
    const char* why;
};

class FaultThrowTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(FaultThrowTest, NoValueInterpolatedAcrossTheFault) {
    const ThrowCase& c = GetParam();
    const Point fa = c.fa, fb = c.fb;
    const auto side = [&](double x, double y) { return mapdoc::orientation(fa, fb, {x, y}); };
    const auto f = [&](double x, double y) { return 0.3 * x + 0.2 * y + (side(x, y) < 0 ? 50.0 : 0.0); };
    // A node exactly on the fault holds the mean of the two sides, as the
    // gridding leaves it: it belongs to neither.
    const Lattice g = makeLattice(kNx, kNy, 0.0, 0.0, 1.0, c.dy, [&](double x, double y) {
        return side(x, y) == 0 ? 0.3 * x + 0.2 * y + 25.0 : f(x, y);
    });
    std::size_t nodesOn = 0;
    for (int j = 0; j < g.ny; ++j) {
        for (int i = 0; i < g.nx; ++i) nodesOn += side(g.x(i), g.y(j)) == 0 ? 1 : 0;
    }
    const auto [lo, hi] = valueRange(g);
    const std::vector<double> levels = levelValues(1.0, lo, hi);
    const std::vector<Curve> faults{polyline({fa, fb})};
    const double cell = std::hypot(g.dx, g.dy);
    const double slope = std::hypot(0.3, 0.2);
    for (int insertTimes : {0, 2}) {
        std::size_t near = 0;
        for (const auto& line : trace(g, levels, faults, insertTimes)) {
            const double L = levels[line.level];
            for (const Point& p : line.points) {
                const double d = pointSegmentDistance(p, fa, fb);
                const double off = std::fabs(f(p.x, p.y) - L);
                if (d > cell) {
                    EXPECT_NEAR(off, 0.0, insertTimes == 0 ? 1e-9 : slope * cell) << c.name << ": level " << L;
                } else {
                    EXPECT_LE(off, slope * cell) << c.name << ": level " << L << " at (" << p.x << ", " << p.y << ")";
                    ++near;
                }
            }
        }
        EXPECT_GT(near, 20u) << c.why;
    }
    EXPECT_GE(nodesOn, c.dy == 1.25 ? 6u : 0u) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultThrowTest,
    ::testing::Values(ThrowCase{"between_nodes", {9.37, -2.0}, {15.21, 40.0}, kDy, "the fault passes no node"},
                      // x = 10 + y / 5 meets the nodes (10 + j / 4, 1.25 j) for j = 0, 4, 8, ...;
                      // both ends lie off the grid (a tip has no sides).
                      ThrowCase{"through_nodes", {9.75, -1.25}, {17.5, 37.5}, 1.25,
                                "every fourth row has a node exactly on the fault"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault vertex within rounding of a traced segment: the segment itself
// clears the fault, but its midpoint, rounded, is the vertex. The points
// smoothing inserts must clear it too. (Found by fuzzing the tracer: cell
// x 0.1..0.2, y 0..0.1, level 4 from (0.2, 1/30) to (0.1, 1/15), the ring's
// first vertex at that segment's rounded midpoint.)
TEST(FaultRoundingTest, InsertedPointsClearAFaultVertexOnTheSegment) {
    Lattice g = makeLattice(3, 2, 0.0, 0.0, 0.1, 0.1, [](double, double) { return 0.0; });
    const double values[2][3] = {{2, 6, 5}, {2, 3, 2}};
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) g.at(i, j) = values[j][i];
    }
    const Point vertex{0.15000000000000002, 0.050000000000000003};
    const std::vector<Curve> faults = {polyline({vertex, {-0.1304687400566229, 0.65000000000000002},
                                                 {0.30000000000000004, 0.45000000000000001},
                                                 {0.20000000000000001, 0.40000000000000002}, vertex})};
    const std::vector<Segment> segments = faultSegments(faults);
    const std::size_t traced = trace(g, {4.0}, faults, 0).size();
    EXPECT_GT(traced, 0u) << "the level runs through the cell";
    for (int insertTimes : {0, 1, 3}) {
        const auto lines = trace(g, {4.0}, faults, insertTimes);
        EXPECT_EQ(lines.size(), traced) << "insert " << insertTimes << ": no line lost";
        for (const auto& line : lines) {
            for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
                for (const Segment& f : segments) {
                    EXPECT_FALSE(mapdoc::segmentsTouch(line.points[k], line.points[k + 1], f.a, f.b))
                        << "insert " << insertTimes << ": segment (" << line.points[k].x << ", " << line.points[k].y
                        << ") - (" << line.points[k + 1].x << ", " << line.points[k + 1].y << ")";
                }
            }
        }
    }
}

}  // namespace
