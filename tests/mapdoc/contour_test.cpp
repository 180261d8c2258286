// The tracer on fault-free lattices: single cells worked out by hand,
// orientation and closing of rings, nodes exactly at a level, blank nodes,
// the fast table against the general polygon routine, and the mesh's
// curves, names, attributes and layers.
#include <gtest/gtest.h>

#include <set>

#include "contour_support.h"
#include "mapdoc/mesh.h"

namespace {

using namespace contour_test;
using mapdoc::ContourLine;

constexpr double B = mapdoc::Grid::kBlank;

// One cell, nodes (0,0) (1,0) (1,1) (0,1) with values v0..v3 (corners 0..3
// counter-clockwise from the lower left).
Lattice cell(double v0, double v1, double v2, double v3) {
    Lattice g = makeLattice(2, 2, 0, 0, 1, 1, [](double, double) { return 0.0; });
    g.at(0, 0) = v0;
    g.at(1, 0) = v1;
    g.at(1, 1) = v2;
    g.at(0, 1) = v3;
    return g;
}

struct CellCase {
    double v[4];
    double level;
    std::vector<std::vector<Point>> lines;
    const char* why;
};

TEST(ContourCellTest, MarchingSquaresByHand) {
    // Crossing on an edge at s = (L - va) / (vb - va) from its lower-numbered
    // node a; pieces run with the higher ground on their left.
    const CellCase cases[] = {
        {{1, 0, 0, 0}, 0.5, {{{0.5, 0}, {0, 0.5}}}, "corner 0 high: bottom edge to left edge, high on the left"},
        {{0, 0, 1, 1}, 0.25, {{{0, 0.25}, {1, 0.25}}}, "top high: left to right at s = 0.25"},
        {{0, 1, 0, 0}, 0.75, {{{1, 0.25}, {0.75, 0}}}, "corner 1 high: right edge (s = 0.25 from (1,1)) to bottom"},
        {{1, 0, 1, 0}, 0.5, {{{0.5, 0}, {1, 0.5}}, {{0.5, 1}, {0, 0.5}}},
         "saddle, mean 0.5 at the level: the high corners 0 and 2 joined"},
        {{1, 0, 1, 0}, 0.6, {{{0.4, 0}, {0, 0.4}}, {{0.6, 1}, {1, 0.6}}},
         "saddle, mean 0.5 below the level: the low corners joined, pieces round corners 0 and 2"},
        {{0, 1, 0, 1}, 0.4, {{{1, 0.6}, {0.6, 1}}, {{0, 0.4}, {0.4, 0}}},
         "the other saddle, mean above the level: the high corners 1 and 3 joined"},
        {{1, 0.5, 0, 0.5}, 0.5, {{{1, 0}, {0, 1}}}, "nodes 1 and 3 at the level count as high: the diagonal"},
        {{0.5, 0.5, 0.5, 0.5}, 0.5, {}, "every node at the level: all high, nothing"},
        {{0.5, 0, 0, 0}, 0.5, {}, "one node at the level, the rest below: a point, dropped"},
        {{1, B, 0, 0}, 0.5, {}, "a blank node: nothing"},
        {{1, -1e300, 0, 0}, 0.5, {}, "-1e300 is blank too"},
        {{1, NAN, 0, 0}, 0.5, {}, "NaN is blank"},
        {{1, INFINITY, 0, 0}, 0.5, {}, "infinity is blank"},
        {{1, -9e299, 0, 0}, 0.5, {{{0.5 / 9e299, 0}, {0, 0.5}}}, "-9e299 has a value: s = 0.5 / 9e299 from node 0"},
        {{2, 3, 4, 5}, 1.5, {}, "the level below every node"},
    };
    for (const CellCase& c : cases) {
        const Lattice g = cell(c.v[0], c.v[1], c.v[2], c.v[3]);
        for (bool literal : {false, true}) {
            mapdoc::ContourTraceOptions options;
            options.literal = literal;
            const auto lines = mapdoc::traceContours(g.view(), {c.level}, {}, options);
            ASSERT_EQ(lines.size(), c.lines.size()) << c.why;
            for (std::size_t n = 0; n < lines.size(); ++n) {
                ASSERT_EQ(lines[n].points.size(), c.lines[n].size()) << c.why;
                for (std::size_t k = 0; k < lines[n].points.size(); ++k) {
                    EXPECT_DOUBLE_EQ(lines[n].points[k].x, c.lines[n][k].x) << c.why;
                    EXPECT_DOUBLE_EQ(lines[n].points[k].y, c.lines[n][k].y) << c.why;
                }
            }
        }
    }
}

double signedArea(const std::vector<Point>& ring) {
    double a = 0.0;
    for (std::size_t k = 0; k + 1 < ring.size(); ++k) a += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
    return a / 2;
}

TEST(ContourTraceTest, RingsCloseAndKeepHighGroundOnTheLeft) {
    struct Case {
        double sign;  // z = sign * r^2: +1 a pit, -1 a hill
        double areaSign;
        const char* why;
    };
    const Case cases[] = {
        {-1, +1, "around a hill the ring runs counter-clockwise"},
        {+1, -1, "around a pit, clockwise"},
    };
    for (const Case& c : cases) {
        const Lattice g = makeLattice(31, 31, -15, -15, 1, 1, [&](double x, double y) {
            return c.sign * ((x - 0.37) * (x - 0.37) + (y + 0.21) * (y + 0.21));
        });
        const std::vector<double> levels{c.sign * 20.5, c.sign * 60.5, c.sign * 120.5};
        const auto lines = mapdoc::traceContours(g.view(), c.sign > 0 ? levels : std::vector<double>(levels.rbegin(), levels.rend()), {});
        ASSERT_EQ(lines.size(), 3u) << c.why;
        for (const ContourLine& line : lines) {
            EXPECT_TRUE(line.closed()) << c.why;
            EXPECT_EQ(line.points.front().x, line.points.back().x);
            EXPECT_EQ(line.points.front().y, line.points.back().y);
            EXPECT_GT(signedArea(line.points) * c.areaSign, 0.0) << c.why;
        }
        // Output by level: the levels ascend.
        for (std::size_t n = 1; n < lines.size(); ++n) EXPECT_LT(lines[n - 1].level, lines[n].level);
    }
}

// Checks every property the tracer promises for any lattice: at least two
// points, no two consecutive equal, rings at least a triangle, no segment of
// zero length or traced twice, points within the lattice, and lines of
// different levels never meeting.
void expectWellFormed(const std::vector<ContourLine>& lines, const Lattice& g, const char* why) {
    std::set<std::pair<std::pair<double, double>, std::pair<double, double>>> seen;
    for (const ContourLine& line : lines) {
        ASSERT_GE(line.points.size(), 2u) << why;
        if (line.closed()) {
            EXPECT_GE(line.points.size(), 4u) << why;
        }
        for (std::size_t k = 0; k < line.points.size(); ++k) {
            const Point p = line.points[k];
            EXPECT_TRUE(p.x >= g.x0 && p.x <= g.x(g.nx - 1) && p.y >= g.y0 && p.y <= g.y(g.ny - 1)) << why;
            if (k == 0) continue;
            const Point q = line.points[k - 1];
            ASSERT_FALSE(p.x == q.x && p.y == q.y) << why << ": repeated point";
            const std::pair<double, double> u{p.x, p.y}, w{q.x, q.y};
            EXPECT_TRUE(seen.insert(u < w ? std::pair{u, w} : std::pair{w, u}).second)
                << why << ": segment (" << q.x << ", " << q.y << ")-(" << p.x << ", " << p.y << ") traced twice";
        }
    }
    for (std::size_t m = 0; m < lines.size(); ++m) {
        for (std::size_t n = m + 1; n < lines.size(); ++n) {
            if (lines[m].level == lines[n].level) continue;
            for (std::size_t k = 0; k + 1 < lines[m].points.size(); ++k) {
                for (std::size_t l = 0; l + 1 < lines[n].points.size(); ++l) {
                    ASSERT_FALSE(mapdoc::segmentsTouch(lines[m].points[k], lines[m].points[k + 1], lines[n].points[l],
                                                       lines[n].points[l + 1]))
                        << why << ": levels " << lines[m].level << " and " << lines[n].level << " meet";
                }
            }
        }
    }
}

// Values rounded to halves with levels every half: most nodes sit exactly on
// a level, with ridges, flats and saddles through nodes.
Lattice quantised(unsigned seed) {
    Lattice g = smoothRandom(24, 20, seed);
    for (double& v : g.values) v = std::round(v / 4) * 0.5;
    return g;
}

Lattice blanked(Lattice g) {
    std::mt19937 rng(5);
    for (double& v : g.values) {
        if (rng() % 9 == 0) v = B;
    }
    return g;
}

struct LatticeCase {
    const char* name;
    Lattice grid;
    double step;
};

std::vector<LatticeCase> latticeCases() {
    return {
        {"smooth", smoothRandom(30, 26, 3), 0.8},
        {"quantised", quantised(9), 0.5},
        {"quantised_blanks", blanked(quantised(4)), 0.5},
        {"ridge_at_level", makeLattice(12, 11, 0, 0, 1, 1, [](double x, double y) {
             return 3.0 - std::fabs(y - 5.0) + 0.25 * std::fabs(x - 6.0);
         }), 0.25},
        {"plane_through_nodes", makeLattice(15, 13, 0, 0, 1, 1, [](double x, double y) { return x + 2 * y; }), 1.0},
        {"flat_at_level", makeLattice(9, 9, 0, 0, 1, 1, [](double x, double y) {
             return x > 2 && x < 6 && y > 2 && y < 6 ? 4.0 : 4.0 + 0.1 * (x + y) - 1.5;
         }), 0.5},
    };
}

class LatticeTest : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LatticeTest, WellFormedAtNodesOnLevels) {
    const LatticeCase& c = GetParam();
    const auto [lo, hi] = valueRange(c.grid);
    const auto lines = mapdoc::traceContours(c.grid.view(), levelValues(c.step, lo, hi), {});
    ASSERT_FALSE(lines.empty());
    expectWellFormed(lines, c.grid, c.name);
}

TEST_P(LatticeTest, FastTableEqualsGeneralRoutine) {
    const LatticeCase& c = GetParam();
    const auto [lo, hi] = valueRange(c.grid);
    const std::vector<double> levels = levelValues(c.step, lo, hi);
    mapdoc::ContourTraceOptions literal;
    literal.literal = true;
    const auto fast = mapdoc::traceContours(c.grid.view(), levels, {});
    const auto slow = mapdoc::traceContours(c.grid.view(), levels, {}, literal);
    ASSERT_EQ(fast.size(), slow.size()) << c.name;
    for (std::size_t n = 0; n < fast.size(); ++n) {
        EXPECT_EQ(fast[n].level, slow[n].level);
        ASSERT_EQ(fast[n].points.size(), slow[n].points.size()) << c.name;
        for (std::size_t k = 0; k < fast[n].points.size(); ++k) {
            EXPECT_EQ(fast[n].points[k].x, slow[n].points[k].x) << c.name;
            EXPECT_EQ(fast[n].points[k].y, slow[n].points[k].y) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lattices, LatticeTest, ::testing::ValuesIn(latticeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContourTraceTest, LevelsTogetherAsEachAlone) {
    // Uneven levels (the level lookup falls back to a search): tracing them
    // together gives, level by level, the lines of tracing each alone.
    const Lattice g = smoothRandom(35, 30, 17);
    const std::vector<double> levels{971.3, 971.4, 980.0, 995.5, 1001.25, 1030.0, 1030.01};
    const auto together = mapdoc::traceContours(g.view(), levels, {});
    std::size_t n = 0;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        for (const auto& line : mapdoc::traceContours(g.view(), {levels[k]}, {})) {
            ASSERT_LT(n, together.size());
            EXPECT_EQ(together[n].level, k);
            ASSERT_EQ(together[n].points.size(), line.points.size()) << "level " << levels[k];
            for (std::size_t m = 0; m < line.points.size(); ++m) {
                EXPECT_EQ(together[n].points[m].x, line.points[m].x);
                EXPECT_EQ(together[n].points[m].y, line.points[m].y);
            }
            ++n;
        }
    }
    EXPECT_EQ(n, together.size());
    EXPECT_GT(n, 7u);
}

TEST(ContourTraceTest, RidgeAtTheLevelTracedOnce) {
    // z = 3 - |y - 5|: row 5 is a ridge at exactly 3 with lower ground on
    // both sides. Level 3 is that row, once, from one end to the other:
    // the cells on both sides would trace it, the lower one keeps it, and
    // where that one has a blank node the upper one does.
    struct Case {
        int blankI, blankJ;  // a blank node below the ridge, or -1
        const char* why;
    };
    const Case cases[] = {{-1, -1, "no blank"}, {3, 4, "node (3, 4) blank: cells (2, 4) and (3, 4) give nothing"}};
    for (const Case& c : cases) {
        Lattice g = makeLattice(8, 11, 0, 0, 1, 1, [](double, double y) { return 3.0 - std::fabs(y - 5.0); });
        if (c.blankI >= 0) g.at(c.blankI, c.blankJ) = B;
        const auto lines = mapdoc::traceContours(g.view(), {3.0}, {});
        ASSERT_EQ(lines.size(), 1u) << c.why;
        ASSERT_EQ(lines[0].points.size(), 8u) << c.why;
        for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(lines[0].points[k].y, 5.0) << c.why;
        EXPECT_EQ(std::fabs(lines[0].points.back().x - lines[0].points.front().x), 7.0) << c.why;
    }
}

TEST(ContourTraceTest, LinesEndAtBlankNodes) {
    // A plane z = x with node (5, 3) blank: the level 5.5 line (x = 5.5)
    // stops at the blank node's cells, y from 0 to 2 and from 4 to 8.
    Lattice g = makeLattice(10, 9, 0, 0, 1, 1, [](double x, double) { return x; });
    g.at(5, 3) = B;
    const auto lines = mapdoc::traceContours(g.view(), {5.5}, {});
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::pair<double, double>> spans;
    for (const auto& line : lines) {
        double lo = INFINITY, hi = -INFINITY;
        for (const Point& p : line.points) {
            EXPECT_EQ(p.x, 5.5);
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        spans.emplace_back(lo, hi);
    }
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans[0], (std::pair{0.0, 2.0}));
    EXPECT_EQ(spans[1], (std::pair{4.0, 8.0}));
}

TEST(ContourTraceTest, NothingToTrace) {
    const Lattice g = smoothRandom(5, 5, 1);
    const Lattice row = makeLattice(7, 1, 0, 0, 1, 1, [](double x, double) { return x; });
    EXPECT_TRUE(mapdoc::traceContours(g.view(), {}, {}).empty()) << "no levels";
    EXPECT_TRUE(mapdoc::traceContours(row.view(), {2.5}, {}).empty()) << "one row of nodes has no cells";
    EXPECT_TRUE(mapdoc::traceContours(g.view(), {-1e9}, {}).empty()) << "a level below everything";
    EXPECT_THROW(mapdoc::traceContours(g.view(), {2.0, 1.0}, {}), std::invalid_argument) << "levels out of order";
    EXPECT_THROW(mapdoc::traceContours(g.view(), {NAN}, {}), std::invalid_argument) << "a NaN level";
    mapdoc::NodeLattice bad = g.view();
    bad.dx = 0;
    EXPECT_THROW(mapdoc::traceContours(bad, {1.0}, {}), std::invalid_argument) << "zero spacing";
}

// ---- the mesh ---------------------------------------------------------------

std::unique_ptr<mapdoc::Grid> gridOf(const Lattice& g) {
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(g.nx, g.ny, g.x0, g.y0, g.dx, g.dy);
    for (int j = 0; j < g.ny; ++j) {
        for (int i = 0; i < g.nx; ++i) grid->setValue(i, j, g.at(i, j));
    }
    const auto [lo, hi] = valueRange(g);
    grid->zMin = lo;
    grid->zMax = hi;
    return grid;
}

TEST(MeshContourTest, CurvesNamesAttributesAndLayers) {
    // A plane z = 10 x + 3 over x in [0, 9]: levels every 25 from 25 to 75
    // are the vertical lines x = 2.2, 4.7, 7.2; with mark step 2, the
    // multiples 2 (50) is labelled, 1 and 3 are not.
    const Lattice g = makeLattice(10, 6, 0, 0, 1, 1, [](double x, double) { return 10 * x + 3; });
    mapdoc::Mesh mesh;
    mesh.setGrid(gridOf(g));
    mesh.contourInsertTimes = 0;
    std::vector<std::unique_ptr<mapdoc::Curve>> curves;
    std::vector<std::string> layers;
    mesh.createContours(curves, layers, -25.0, 2, "label", "plain", 3, 93);
    struct Expected {
        const char* name;
        double x;
        int attribute;
        const char* layer;
    };
    const Expected expected[] = {{"25", 2.2, 0, "plain"}, {"50", 4.7, 1, "label"}, {"75", 7.2, 0, "plain"}};
    ASSERT_EQ(curves.size(), 3u);
    ASSERT_EQ(layers.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        const mapdoc::Curve& c = *curves[n];
        EXPECT_EQ(c.name, expected[n].name);
        EXPECT_EQ(c.attribute, expected[n].attribute);
        EXPECT_EQ(layers[n], expected[n].layer);
        ASSERT_EQ(c.size(), 6u);
        for (std::size_t k = 0; k < c.size(); ++k) {
            EXPECT_NEAR(c.x[k], expected[n].x, 1e-12);
            EXPECT_EQ(c.z[k], std::stod(expected[n].name));
        }
        EXPECT_NEAR(c.extent().left, expected[n].x, 1e-12);
        EXPECT_EQ(c.extent().bottom, 0.0);
        EXPECT_EQ(c.extent().top, 5.0);
    }
}

TEST(MeshContourTest, InsertTimesFromTheMesh) {
    // Each traced segment gets n more points: (segments) (n + 1) + 1 points.
    const Lattice g = smoothRandom(20, 20, 8);
    const auto [lo, hi] = valueRange(g);
    for (int n : {0, 1, 3}) {
        mapdoc::Mesh mesh;
        mesh.setGrid(gridOf(g));
        std::vector<std::unique_ptr<mapdoc::Curve>> plain, smooth;
        std::vector<std::string> layers;
        mesh.contourInsertTimes = 0;
        mesh.createContours(plain, layers, 5, 0, "l", "p", lo, hi);
        mesh.contourInsertTimes = n;
        mesh.createContours(smooth, layers, 5, 0, "l", "p", lo, hi);
        ASSERT_EQ(plain.size(), smooth.size());
        ASSERT_FALSE(plain.empty());
        for (std::size_t k = 0; k < plain.size(); ++k) {
            EXPECT_EQ(smooth[k]->size(), (plain[k]->size() - 1) * static_cast<std::size_t>(n + 1) + 1) << n;
            EXPECT_EQ(smooth[k]->isClosed(), plain[k]->isClosed());
        }
    }
}

TEST(MeshContourTest, GridFaultsCutTheCurvesWhichAreAppended) {
    // z = x + y with a fault across the grid: every level line crosses it
    // in the fault-free grid; here none touches it.
    const Lattice g = makeLattice(20, 20, 0, 0, 1, 1, [](double x, double y) { return x + y; });
    auto grid = gridOf(g);
    mapdoc::Curve fault;
    fault.addPoint(-1, 3.3);
    fault.addPoint(21, 15.7);
    grid->addFault(fault);
    mapdoc::Mesh mesh;
    mesh.setGrid(std::move(grid));
    std::vector<std::unique_ptr<mapdoc::Curve>> curves;
    std::vector<std::string> layers;
    curves.push_back(std::make_unique<mapdoc::Curve>());
    layers.push_back("kept");
    mesh.createContours(curves, layers, 2.5, 4, "l", "p", 0, 38);
    ASSERT_GT(curves.size(), 10u);
    EXPECT_EQ(curves.size(), layers.size());
    EXPECT_EQ(layers[0], "kept") << "appended after what the lists held";
    EXPECT_EQ(curves[0]->size(), 0u);
    for (std::size_t n = 1; n < curves.size(); ++n) {
        const mapdoc::Curve& c = *curves[n];
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
            EXPECT_FALSE(mapdoc::segmentsTouch(c.point(k), c.point(k + 1), fault.point(0), fault.point(1)))
                << c.name;
        }
    }
}

TEST(MeshContourTest, ErrorsBeforeAnyCurve) {
    mapdoc::Mesh mesh;
    mesh.setGrid(gridOf(smoothRandom(6, 6, 2)));
    std::vector<std::unique_ptr<mapdoc::Curve>> curves;
    std::vector<std::string> layers;
    EXPECT_THROW(mesh.createContours(curves, layers, NAN, 1, "l", "p", 0, 10), std::invalid_argument);
    EXPECT_THROW(mesh.createContours(curves, layers, 0.0, 1, "l", "p", 0, 10), std::invalid_argument);
    EXPECT_THROW(mesh.createContours(curves, layers, 1e-4, 1, "l", "p", 0, 10), std::invalid_argument);
    EXPECT_TRUE(curves.empty());
    EXPECT_TRUE(layers.empty());
    mapdoc::Mesh empty;
    empty.createContours(curves, layers, 1, 1, "l", "p", 0, 10);
    EXPECT_TRUE(curves.empty()) << "a mesh without a grid traces nothing";
}

// ---- the colour ruler ----------------------------------------------------------

TEST(ColorRulerTest, RebuiltOverTheNodeValues) {
    // Node values 100..300 on a grid whose z range is wider: the ruler spans
    // the values, so both its end colours appear on the map.
    mapdoc::Mesh mesh;
    auto grid = gridOf(makeLattice(4, 4, 0, 0, 1, 1, [](double x, double y) { return 100 + 200 * (x + y) / 6; }));
    grid->zMin = 0;
    grid->zMax = 1000;
    mesh.setGrid(std::move(grid));
    mesh.updateColorRuler();
    EXPECT_EQ(mesh.colorRuler().zMin(), 0.0) << "not enabled: left alone";
    mesh.enableUpdateRuler(true);
    mesh.updateColorRuler();
    EXPECT_EQ(mesh.colorRuler().zMin(), 100.0);
    EXPECT_EQ(mesh.colorRuler().zMax(), 300.0);
    // Viridis' published ends, #440154 and #fde725.
    EXPECT_EQ(mesh.colorRuler().colorAt(100), (mapdoc::Color{0x44, 0x01, 0x54, 255}));
    EXPECT_EQ(mesh.colorRuler().colorAt(300), (mapdoc::Color{0xfd, 0xe7, 0x25, 255}));
    EXPECT_EQ(mesh.colorRuler().colorAt(-5), mesh.colorRuler().colorAt(100)) << "below the range: the low end";
    // Its middle, #21908d at 0.5.
    EXPECT_EQ(mesh.colorRuler().colorAt(200), (mapdoc::Color{0x21, 0x90, 0x8d, 255}));
}

TEST(ColorRulerTest, TheZRangeWhenNoNodeHasAValue) {
    mapdoc::Mesh mesh;
    auto grid = gridOf(makeLattice(3, 3, 0, 0, 1, 1, [](double, double) { return B; }));
    grid->zMin = 100;
    grid->zMax = 300;
    mesh.setGrid(std::move(grid));
    mesh.enableUpdateRuler(true);
    mesh.updateColorRuler();
    EXPECT_EQ(mesh.colorRuler().zMin(), 100.0);
    EXPECT_EQ(mesh.colorRuler().zMax(), 300.0);
}

TEST(ColorRulerTest, NodeRangeWhateverTheZRange) {
    // z range unset (0, 0) or not a range: the ruler still spans the node
    // values, here x + y over [0, 3]^2 with one blank node.
    for (const auto& [zMin, zMax] : {std::pair{0.0, 0.0}, {5.0, 5.0}, {NAN, 1.0}, {8.0, 2.0}}) {
        mapdoc::Mesh mesh;
        auto grid = gridOf(makeLattice(4, 4, 0, 0, 1, 1, [](double x, double y) { return x + y; }));
        grid->setValue(3, 3, B);
        grid->zMin = zMin;
        grid->zMax = zMax;
        mesh.setGrid(std::move(grid));
        mesh.enableUpdateRuler(true);
        mesh.updateColorRuler();
        EXPECT_EQ(mesh.colorRuler().zMin(), 0.0) << zMin << " " << zMax;
        EXPECT_EQ(mesh.colorRuler().zMax(), 5.0) << zMin << " " << zMax;
    }
}

}  // namespace
