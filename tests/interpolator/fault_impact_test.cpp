// Fault impact matrices on small hand-made grids, and the segment index
// against the plain scans.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interpolator/fault_impact_literal.h"
#include "qegridinterpolator.h"
#include "qefaultindex_priv.h"
#include "qesegment_priv.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"
#include "test_support.h"

namespace {

using qel::Fault;
using qel::GridInterpolator;
using qel::Point2D;
using qel::Point3D;
using MatrixPtr = GridInterpolator::MatrixPtr;
using halvern_test::kNaN;

double bits(std::initializer_list<int> list) {
    int m = 0;
    for (int b : list) m |= 1 << b;
    return static_cast<double>(m);
}

// The grid of rows x columns nodes over x 0 ... columns - 1, y 0 ... rows - 1,
// so node (i, j) lies at world (j, i).
qel::GridGeometry unit_grid(std::size_t rows, std::size_t columns) {
    return qel::GridGeometry::spanning({0.0, static_cast<double>(columns - 1)}, {0.0, static_cast<double>(rows - 1)},
                                       rows, columns);
}

// The stage on a unit grid, with its fan-out assuming `threads` hardware
// threads (0: the system's), or with indexed false the plain scan.
struct Grid {
    std::vector<std::string> lines;  // the stage's progress lines
    MatrixPtr inFault;
    MatrixPtr affect;

    Grid(std::size_t rows, std::size_t columns, std::vector<Fault> faults, bool indexed = true, unsigned threads = 0) {
        if (!indexed) {
            halvern_test::literal_fault_impact(unit_grid(rows, columns), faults, inFault, affect);
            return;
        }
        qel::RunContext run;
        run.progress = [this](const std::string& line) { lines.push_back(line); };
        run.hardwareThreads = threads;
        qel::build_fault_impact(unit_grid(rows, columns), faults, run, inFault, affect);
    }
    double mask(std::size_t i, std::size_t j) const { return (*inFault)(static_cast<long long>(i), static_cast<long long>(j)); }
    double value(std::size_t i, std::size_t j) const {
        return (*affect)(static_cast<long long>(i + 2), static_cast<long long>(j + 2));
    }
};

Fault square(double lo, double hi) { return Fault("sq", {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, lo}}); }

TEST(FaultImpactTest, WithoutFaultsNothingHappens) {
    Grid grid(5, 5, {});
    EXPECT_EQ(grid.inFault, nullptr);
    EXPECT_EQ(grid.affect, nullptr);
    EXPECT_TRUE(grid.lines.empty());
}

TEST(FaultImpactTest, QueuesItsStageLineAndFramesTheAffectMatrix) {
    Grid grid(5, 6, {Fault("v", {{2, 0.5}, {2, 3.5}})});
    ASSERT_EQ(grid.lines.size(), 1u);
    EXPECT_NE(grid.lines[0].find(" qel::GridInterpolator::build_fault_impact_matrix"), std::string::npos);
    ASSERT_EQ(grid.affect->rows(), 9u);
    ASSERT_EQ(grid.affect->columns(), 10u);
    ASSERT_EQ(grid.inFault->rows(), 5u);
    ASSERT_EQ(grid.inFault->columns(), 6u);
    // The two-cell frame stays 0.
    for (long long r = 0; r < 9; ++r) {
        for (long long c = 0; c < 10; ++c) {
            if (r < 2 || r > 6 || c < 2 || c > 7) {
                EXPECT_EQ((*grid.affect)(r, c), 0.0) << r << "," << c;
            }
        }
    }
}

// Expected masks derived by hand from the neighbour rules; bit 5 dy + dx + 12.
TEST(FaultImpactTest, OpenFaultLine) {
    // x = 2 from y 0.5 to 3.5: nodes (1, 2), (2, 2), (3, 2) lie on it.
    Grid grid(5, 5, {Fault("v", {{2, 0.5}, {2, 3.5}})});
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(grid.value(i, 2), 1.0) << i;  // no ring: 2^0
        EXPECT_EQ(grid.mask(i, 2), bits({12})) << i;
    }
    EXPECT_EQ(grid.value(0, 2), 0.0);
    EXPECT_EQ(grid.value(4, 2), 0.0);
    // (2, 1) at (1, 2): right neighbour in the fault (13, 14), diagonals to
    // (2, 3) and (2, 1) in it (18, 24 and 8, 4); the links touch it too.
    EXPECT_EQ(grid.mask(2, 1), bits({4, 8, 13, 14, 18, 24}));
    // (2, 0) at (0, 2): only second-ring cells (2, -1), (2, 0), (2, 1).
    EXPECT_EQ(grid.mask(2, 0), bits({9, 14, 19}));
    // (0, 0): ring cells (2, 1) and (2, 2) lie on the line.
    EXPECT_EQ(grid.mask(0, 0), bits({19, 24}));
}

TEST(FaultImpactTest, FaultLineBetweenTwoRows) {
    Grid grid(5, 5, {Fault("h", {{0.5, 1.5}, {3.5, 1.5}})});
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(grid.value(i, j), 0.0);
    }
    // Lower node (1, 2): up link and both upper diagonals cross.
    EXPECT_EQ(grid.mask(1, 2), bits({16, 17, 18, 20, 22, 24}));
    // Upper node (2, 2): the mirror image.
    EXPECT_EQ(grid.mask(2, 2), bits({0, 2, 4, 6, 7, 8}));
    // (1, 0) at (0, 1): only the right upper diagonal to (1, 2) crosses
    // (x 0.5 ... 1 at y 1.5), the up link x = 0 passes by the fault's end.
    EXPECT_EQ(grid.mask(1, 0), bits({18, 24}));
}

TEST(FaultImpactTest, FaultEndingOnALinkCrossesIt) {
    const struct {
        double endY;
        bool crosses;
        const char* why;
    } rows[] = {
        {2.0, true, "the end lies exactly on the link y = 2"},
        {2.001, false, "the end stops short of the link"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Grid grid(5, 5, {Fault("e", {{2.5, 3.0}, {2.5, row.endY}})});
        // (2, 2) at (2, 2) and (2, 3) at (3, 2): the link between them.
        EXPECT_EQ((static_cast<int>(grid.mask(2, 2)) >> 13) & 1, row.crosses);
        EXPECT_EQ((static_cast<int>(grid.mask(2, 3)) >> 11) & 1, row.crosses);
        // The upper diagonal crosses in both rows.
        EXPECT_EQ((static_cast<int>(grid.mask(2, 2)) >> 18) & 1, 1);
    }
}

TEST(FaultImpactTest, ClosedOutlineCountsCornersOfItsFirstFault) {
    // Square 1 ... 3: a node on a vertex has one corner of its cell inside,
    // one on an edge two, one inside all four.
    const struct {
        std::size_t i, j;
        double value;
        const char* why;
    } rows[] = {
        {1, 1, 2.0, "vertex (1, 1): corner (1.5, 1.5) only"},
        {1, 2, 4.0, "edge (2, 1): two corners above the edge"},
        {2, 2, 16.0, "centre: all four corners"},
        {3, 3, 2.0, "vertex (3, 3)"},
        {0, 0, 0.0, "outside"},
        {2, 4, 0.0, "outside"},
    };
    Grid grid(5, 5, {square(1, 3)});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(grid.value(row.i, row.j), row.value);
        EXPECT_EQ(grid.mask(row.i, row.j), row.value > 0 ? bits({12}) : grid.mask(row.i, row.j));
    }
    // (0, 0): diagonal (1, 1) in the fault (18, 24) and the link touches its
    // vertex; ring cells (2, 1) and (1, 2) in it (19, 23); the cross
    // neighbours (1, 0), (0, 1) lie outside.
    EXPECT_EQ(grid.mask(0, 0), bits({18, 19, 23, 24}));
}

TEST(FaultImpactTest, TheFirstFaultInListOrderGivesTheCornerCount) {
    // Node (1, 1) lies in the big square and on a vertex of the small one.
    const Fault big = square(-1, 5);
    const Fault small = square(1, 3);
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        EXPECT_EQ(Grid(5, 5, {small, big}, indexed).value(1, 1), 2.0);
        EXPECT_EQ(Grid(5, 5, {big, small}, indexed).value(1, 1), 16.0);
    }
}

TEST(FaultImpactTest, NeighbourBeyondTheBorder) {
    // x = -0.5 from y 1.5 to 2.5: left of the grid; node (2, 0) at (0, 2)
    // reaches its left neighbour at (-1, 2) through it (11, 10), and its left
    // diagonals through the fault's ends (16, 20 and 6, 0).
    Grid grid(5, 5, {Fault("b", {{-0.5, 1.5}, {-0.5, 2.5}})});
    EXPECT_EQ(grid.mask(2, 0), bits({0, 6, 10, 11, 16, 20}));
    // Node (2, 1) does not see the fault itself, but the link from its left
    // neighbour on to the cell beyond crosses it: that far cell is masked.
    EXPECT_EQ(grid.mask(2, 1), bits({10}));
}

TEST(FaultImpactTest, FarCellBehindAFaultIsMasked) {
    // y = 1.5 from x 0.5 to 3.5 runs between rows 1 and 2. Node (3, 2) links
    // to (2, 2) without crossing, but (2, 2) to (1, 2) crosses: without
    // masking (1, 2) the node would read across the fault while (1, 2) masks
    // it back, a one-sided coupling that makes the iteration diverge.
    Grid grid(5, 5, {Fault("h", {{0.5, 1.5}, {3.5, 1.5}})});
    EXPECT_EQ(grid.mask(3, 2), bits({2}));
    EXPECT_EQ(grid.mask(0, 2), bits({22}));
    // Far cells beyond the grid or on the node's own side stay readable.
    EXPECT_EQ(grid.mask(4, 2), 0.0);
}

TEST(FaultImpactTest, FarFaultsAndFaultsWithoutBoxChangeNothing) {
    Grid far(5, 5, {Fault("far", {{7.5, 0}, {7.5, 4}}), Fault(), Fault("nan", {{kNaN, kNaN}, {kNaN, 1}})});
    for (std::size_t i = 0; i < 5; ++i) {
        for (std::size_t j = 0; j < 5; ++j) {
            EXPECT_EQ(far.mask(i, j), 0.0);
            EXPECT_EQ(far.value(i, j), 0.0);
        }
    }
    // An empty fault before a real one is skipped.
    Grid withEmpty(5, 5, {Fault(), Fault("h", {{0.5, 1.5}, {3.5, 1.5}})});
    EXPECT_EQ(withEmpty.mask(1, 2), bits({16, 17, 18, 20, 22, 24}));
}

TEST(FaultImpactTest, ExistingHoldersAreUsedAsTheyAre) {
    auto inFault = std::make_shared<qel::Matrix<double>>(5, 5);
    auto affect = std::make_shared<qel::Matrix<double>>(9, 9);
    affect->fill(0.0);
    affect->put(2, 2, 8.0);  // node (0, 0) marked before the stage
    const auto* before = affect.get();
    qel::build_fault_impact(unit_grid(5, 5), {Fault("v", {{2, 0.5}, {2, 3.5}})}, {}, inFault, affect);
    EXPECT_EQ(affect.get(), before);
    EXPECT_EQ((*inFault)(0, 0), bits({12}));
    EXPECT_EQ((*affect)(2, 2), 8.0);
}

TEST(FaultImpactTest, OneRowGridRunsWithoutUndefinedArithmetic) {
    // The row spacing is infinite; the run refuses such a grid later, here
    // nothing may convert or index its way into undefined behaviour.
    MatrixPtr inFault, affect;
    qel::build_fault_impact(qel::GridGeometry::spanning({0.0, 3.0}, {0.0, 2.0}, 1, 4), {Fault("v", {{1.5, -1}, {1.5, 3}})},
                            {}, inFault, affect);
    EXPECT_EQ(affect->rows(), 5u);
    EXPECT_EQ(inFault->columns(), 4u);
}

// Random faults of every kind on a grid: the indexed stage must give the
// plain scan's matrices element for element.
std::vector<Fault> random_faults(std::mt19937& rng, double width, double height, int count) {
    std::uniform_real_distribution<double> ux(-2, width + 2), uy(-2, height + 2), step(-3, 3), radius(1, 8);
    std::vector<Fault> faults;
    for (int f = 0; f < count; ++f) {
        std::vector<Point2D> pts;
        const int kind = f % 5;
        const double cx = ux(rng), cy = uy(rng);
        if (kind == 0) {  // closed outline with many vertices (ring bands)
            const double r = radius(rng);
            const int n = 40 + f % 7;
            for (int k = 0; k < n; ++k) {
                const double a = 2 * M_PI * k / n;
                pts.emplace_back(cx + r * std::cos(a) * (0.7 + 0.3 * std::sin(3 * a)), cy + r * std::sin(a));
            }
            pts.push_back(pts.front());
        } else if (kind == 1) {  // one long slanted segment (tube filter)
            pts = {{ux(rng), uy(rng)}, {ux(rng), uy(rng)}};
        } else if (kind == 2) {  // small closed outline
            pts = {{cx, cy}, {cx + 2, cy}, {cx + 1, cy + 2}, {cx, cy}};
        } else {  // open random walk, some vertices on node positions
            Point2D p(std::round(cx), std::round(cy));
            for (int k = 0; k < 12; ++k) {
                pts.push_back(p);
                p = Point2D(p.x + (k % 3 == 0 ? std::round(step(rng)) : step(rng)), p.y + step(rng));
            }
            if (f % 11 == 3) pts[5] = Point2D(kNaN, kNaN);
        }
        faults.emplace_back("r", pts);
    }
    faults.emplace_back();  // no points
    return faults;
}

TEST(FaultImpactTest, IndexedStageEqualsThePlainScan) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const std::size_t rows = 41 + round, columns = 57;
        const auto faults = random_faults(rng, columns - 1, rows - 1, 6 + 5 * round);
        Grid indexed(rows, columns, faults, true);
        Grid plain(rows, columns, faults, false);
        std::size_t differing = 0, marked = 0;
        for (std::size_t k = 0; k < indexed.inFault->size(); ++k) {
            differing += (*indexed.inFault)[static_cast<long long>(k)] != (*plain.inFault)[static_cast<long long>(k)];
            marked += (*plain.inFault)[static_cast<long long>(k)] != 0;
        }
        for (std::size_t k = 0; k < indexed.affect->size(); ++k) {
            differing += (*indexed.affect)[static_cast<long long>(k)] != (*plain.affect)[static_cast<long long>(k)];
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(marked, 50u);  // the faults do reach the grid
    }
}

// The stage splits its rows over tasks: for every task count, from one
// task to more tasks than rows, it gives the plain scan's matrices bit for
// bit.
TEST(FaultImpactTest, EveryTaskCountGivesThePlainScan) {
    struct FaultImpactThreadCase {
        unsigned threads;
        std::size_t rows;
    };
    const FaultImpactThreadCase faultImpactThreadCases[] = {
        {1, 43}, {2, 43}, {3, 17}, {8, 44}, {16, 5}, {64, 9},
    };
    std::mt19937 rng(19);
    for (const FaultImpactThreadCase& row : faultImpactThreadCases) {
        SCOPED_TRACE(std::to_string(row.threads) + " threads, " + std::to_string(row.rows) + " rows");
        const std::size_t columns = 39;
        const auto faults = random_faults(rng, columns - 1, static_cast<double>(row.rows - 1), 14);
        Grid plain(row.rows, columns, faults, false);
        const Grid indexed(row.rows, columns, faults, true, row.threads);
        const MatrixPtr& inFault = indexed.inFault;
        const MatrixPtr& affect = indexed.affect;
        std::size_t differing = 0, marked = 0;
        for (std::size_t k = 0; k < inFault->size(); ++k) {
            const double a = (*inFault)[static_cast<long long>(k)], b = (*plain.inFault)[static_cast<long long>(k)];
            differing += !halvern_test::same_bits(a, b);
            marked += b != 0;
        }
        for (std::size_t k = 0; k < affect->size(); ++k) {
            const double a = (*affect)[static_cast<long long>(k)], b = (*plain.affect)[static_cast<long long>(k)];
            differing += !halvern_test::same_bits(a, b);
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(marked, 10u);  // the faults do reach the grid
    }
}

// The index's queries against their plain forms at random points, on node
// positions and on fault vertices.
TEST(FaultImpactTest, IndexQueriesEqualThePlainTests) {
    std::mt19937 rng(11);
    const auto faults = random_faults(rng, 30, 20, 25);
    const qel::FaultIndex index(faults);
    std::uniform_real_distribution<double> ux(-5, 35), uy(-5, 25), len(0, 1.5);
    std::vector<Point2D> probes;
    for (int k = 0; k < 4000; ++k) probes.emplace_back(ux(rng), uy(rng));
    for (int k = 0; k < 800; ++k) probes.emplace_back(std::round(ux(rng)), std::round(uy(rng)));
    for (const Fault& f : faults) probes.insert(probes.end(), f.points.begin(), f.points.end());
    for (const Point2D& p : probes) {
        std::size_t first = qel::FaultIndex::npos;
        for (std::size_t f = 0; f < faults.size() && first == qel::FaultIndex::npos; ++f) {
            if (qel::fault_has_box(faults[f]) && qel::in_or_on_fault(p, faults[f])) first = f;
        }
        ASSERT_EQ(index.first_fault_at(p), first) << p.str();
        for (std::size_t f = 0; f < faults.size(); ++f) {
            if (qel::fault_has_box(faults[f])) {
                ASSERT_EQ(index.in_ring(p, f), qel::in_polygon(p, faults[f].polygon));
            }
        }
        // Links of up to 1.5 units: the crossing segments found through the
        // index are those of the plain scan.
        const Point2D q(p.x + len(rng) - 0.75, p.y + len(rng) - 0.75);
        std::set<std::pair<std::size_t, std::size_t>> viaIndex, plain;
        index.any_segment(std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y),
                          [&](std::size_t f, std::size_t k) {
                              if (qel::intersects(p, q, faults[f].points[k], faults[f].points[k + 1])) viaIndex.insert({f, k});
                              return false;
                          });
        for (std::size_t f = 0; f < faults.size(); ++f) {
            if (!qel::fault_has_box(faults[f])) continue;
            for (std::size_t k = 0; k + 1 < faults[f].points.size(); ++k) {
                if (qel::intersects(p, q, faults[f].points[k], faults[f].points[k + 1])) plain.insert({f, k});
            }
        }
        ASSERT_EQ(viaIndex, plain) << p.str() << " " << q.str();
    }
}

// The segment test on hand-made cases.
TEST(FaultImpactTest, SegmentsIntersect) {
    const struct {
        Point2D p, q, a, b;
        bool expected;
        const char* why;
    } rows[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, "proper crossing"},
        {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true, "an end on the other segment"},
        {{0, 0}, {2, 0}, {2, 0}, {3, 1}, true, "shared end"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, "collinear overlap"},
        {{0, 0}, {2, 0}, {3, 0}, {4, 0}, false, "collinear, apart"},
        {{0, 0}, {2, 0}, {1, 0.001}, {1, 5}, false, "stops short"},
        {{0, 0}, {2, 2}, {1.9, 0}, {2.5, 1.8}, false, "boxes overlap, segments apart"},
        {{0, 0}, {2, 2}, {kNaN, 0}, {0, 2}, false, "NaN end"},
        {{0, 0}, {2, 2}, {2, 0}, {0, kNaN}, false, "NaN end"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(qel::intersects(row.p, row.q, row.a, row.b), row.expected) << row.why;
        EXPECT_EQ(qel::intersects(row.a, row.b, row.p, row.q), row.expected) << row.why << " (swapped)";
    }
    EXPECT_EQ(qel::cross_sign({0, 0}, {1, 0}, {0, 1}), 1);
    EXPECT_EQ(qel::cross_sign({0, 0}, {1, 0}, {0, -1}), -1);
    EXPECT_EQ(qel::cross_sign({0, 0}, {1, 0}, {5, 1e-17}), 0);  // below the machine epsilon
}

}  // namespace
