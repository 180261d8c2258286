// Constraint matrix: binding samples and break-line points to the nodes of
// the four cells around them, under faults and over concurrent tasks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interpolator/constraint_literal.h"
#include "qegridinterpolator.h"
#include "qesegment_priv.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"
#include "test_support.h"

namespace {

using qel::BreakLine;
using qel::Fault;
using qel::GridInterpolator;
using qel::Point2D;
using qel::Point3D;
using MatrixPtr = GridInterpolator::MatrixPtr;
using ConstraintPtr = GridInterpolator::ConstraintPtr;
using halvern_test::kNaN;

// rows x columns nodes over x 0 ... (columns - 1) * spacing, y likewise, so
// node (row r, column c) lies at world (c * spacing, r * spacing).
struct Stage {
    std::shared_ptr<qel::Matrix<double>> target;
    ConstraintPtr constraint;
    qel::GridGeometry geometry;
    std::vector<Point3D> samples;
    std::vector<Fault> faults;
    std::vector<BreakLine> lines;

    Stage(std::vector<Point3D> samples_, std::vector<Fault> faults_ = {}, std::vector<BreakLine> lines_ = {},
          std::size_t rows = 5, std::size_t columns = 5, double spacing = 1.0)
        : samples(std::move(samples_)), faults(std::move(faults_)), lines(std::move(lines_)) {
        target = std::make_shared<qel::Matrix<double>>(rows, columns);
        target->fill(123.0);
        const double w = spacing * static_cast<double>(columns - 1), h = spacing * static_cast<double>(rows - 1);
        geometry = qel::GridGeometry::spanning({0.0, w}, {0.0, h}, rows, columns);
    }
    // The stage with its fan-out assuming `threads` hardware threads (0: the
    // system's), offering the points slicePoints at a time; indexed false
    // runs the literal one-offer-at-a-time form with plain fault scans.
    void build(unsigned threads = 0, bool indexed = true,
               std::size_t slicePoints = qel::constraint_slice_points) {
        if (!indexed) {
            halvern_test::literal_constraints(geometry, samples, lines, faults, *target, constraint,
                                              [this](ConstraintPtr& m, std::size_t column, std::size_t row, double dx,
                                                     double dy, const Point3D& p) {
                                                  qel::offer_constraint_point(geometry, faults, *m, column, row, dx,
                                                                              dy, p);
                                              });
            return;
        }
        qel::RunContext run;
        run.hardwareThreads = threads;
        qel::build_constraints(geometry, samples, lines, faults, run, *target, constraint, slicePoints);
    }
    const Point3D& at(std::size_t r, std::size_t c) const {
        return (*constraint)(static_cast<long long>(r), static_cast<long long>(c));
    }
    double z(std::size_t r, std::size_t c) const { return (*target)(static_cast<long long>(r), static_cast<long long>(c)); }
    // The stage as a run calls it, its progress lines kept in `lines`.
    void run_stage(qel::Matrix<double>* grid, const std::vector<Point3D>& points, ConstraintPtr& c) {
        qel::RunContext run;
        run.progress = [this](const std::string& line) { progress.push_back(line); };
        qel::constraint_stage(grid, geometry, points, lines, faults, run, c);
    }
    std::vector<std::string> progress;
};

struct Bound {
    std::size_t r, c;
    double dx, dy;
};

// Every element either holds exactly the expected point or is empty, and the
// grid holds its z or NaN.
void expect_bound(const Stage& s, const std::vector<Bound>& expected, double z) {
    for (std::size_t r = 0; r < s.constraint->rows(); ++r) {
        for (std::size_t c = 0; c < s.constraint->columns(); ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
            const Bound* want = nullptr;
            for (const Bound& b : expected) {
                if (b.r == r && b.c == c) want = &b;
            }
            const Point3D& e = s.at(r, c);
            if (want != nullptr) {
                EXPECT_NEAR(e.x, want->dx, 1e-12);
                EXPECT_NEAR(e.y, want->dy, 1e-12);
                EXPECT_EQ(e.z, z);
                EXPECT_EQ(s.z(r, c), z);
            } else {
                EXPECT_TRUE(std::isnan(e.x) && std::isnan(e.y) && std::isnan(e.z));
                EXPECT_TRUE(std::isnan(s.z(r, c)));
            }
        }
    }
}

TEST(ConstraintTest, FailsWithoutGridOrSamples) {
    Stage s({{1, 1, 1}});
    ConstraintPtr c;
    try {
        s.run_stage(nullptr, s.samples, c);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Target matrix not have been initialized"), std::string::npos);
    }
    ASSERT_EQ(s.progress.size(), 1u);
    EXPECT_NE((s.progress[0] + "\n").find(" qel::GridInterpolator::build_constraint_matrix\n"), std::string::npos);
    try {
        s.run_stage(s.target.get(), {}, c);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Random points list is empty"), std::string::npos);
    }
    EXPECT_EQ(c, nullptr);
}

// One sample on the unit grid 0 ... 4: where it binds, with its offsets
// (sample minus node), worked out from the four-cell rule.
TEST(ConstraintTest, OneSampleBindsToTheNodesOfItsCells) {
    const struct {
        Point3D p;
        std::vector<Bound> bound;
        const char* why;
    } rows[] = {
        {{2, 3, 5}, {{3, 2, 0, 0}}, "exactly on a node: that node only"},
        {{2, 1.5, 5}, {{1, 2, 0, 0.5}, {2, 2, 0, -0.5}}, "on a column line: the two nodes of that column"},
        {{1.5, 2, 5}, {{2, 1, 0.5, 0}, {2, 2, -0.5, 0}}, "on a row line"},
        {{1.25, 2.5, 5}, {{2, 1, 0.25, 0.5}, {3, 1, 0.25, -0.5}, {2, 2, -0.75, 0.5}, {3, 2, -0.75, -0.5}}, "in a cell"},
        {{4.5, 2, 5}, {{2, 4, 0.5, 0}}, "less than a spacing beyond the last column"},
        {{2, 4.75, 5}, {{4, 2, 0, 0.75}}, "less than a spacing beyond the last row"},
        {{5, 2, 5}, {}, "one spacing beyond the last column"},
        {{-0.5, 2, 5}, {{2, 0, -0.5, 0}, {2, 1, -1.5, 0}}, "less than a spacing below x_min: columns 0 and 1"},
        {{-1.5, 2, 5}, {{2, 0, -1.5, 0}}, "one to two spacings below: column 0 only"},
        {{-1, 2, 5}, {{2, 0, -1, 0}}, "exactly one spacing below: column 0 only"},
        {{2, -1.25, 5}, {{0, 2, 0, -1.25}}, "one to two spacings below y_min: row 0 only"},
        {{-2, 2, 5}, {}, "two spacings below"},
        {{-7, 2, 5}, {}, "far below"},
        {{1e300, 2, 5}, {}, "beyond any index range"},
        {{-1e300, 2, 5}, {}, "beyond any index range, negative"},
        {{kNaN, 2, 5}, {}, "NaN x"},
        {{2, kNaN, 5}, {}, "NaN y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Stage s({row.p});
        s.build();
        expect_bound(s, row.bound, row.p.z);
    }
}

TEST(ConstraintTest, GridLineToleranceScalesWithTheSpacing) {
    // Spacing 1000: the tolerance is 1000 * 2^-52, so 1000 + 1e-13 counts as
    // on the node; on the unit grid 1 + 1e-13 does not.
    Stage wide({{1000 + 1e-13, 2000, 5}}, {}, {}, 5, 5, 1000.0);
    wide.build();
    expect_bound(wide, {{2, 1, 1e-13, 0}}, 5);
    Stage unit({{1 + 1e-13, 2, 5}});
    unit.build();
    EXPECT_TRUE(unit.at(2, 2).has_value());
}

TEST(ConstraintTest, NearestWinsTiesKeepTheEarlierAndNanCountsAsEmpty) {
    // Offers to node (2, 2) at (2, 2), in list order; the expected z and why.
    const struct {
        std::vector<Point3D> samples;
        double z;
        const char* why;
    } rows[] = {
        {{{2.5, 2, 1}, {1.5, 2, 2}}, 1, "equal distance: the earlier stays"},
        {{{1.5, 2, 2}, {2.5, 2, 1}}, 2, "equal distance, other order"},
        {{{2.5, 2.5, 1}, {2.25, 2, 2}}, 2, "a nearer later point replaces"},
        {{{2.25, 2, 2}, {2.5, 2.5, 1}}, 2, "a farther later point does not"},
        {{{2.1, 2, kNaN}, {2.5, 2.5, 3}}, 3, "NaN z first: the element counts as empty"},
        {{{2.5, 2.5, 3}, {2.6, 2.6, kNaN}}, 3, "NaN z later and farther: kept out"},
        {{{2.5, 2.5, 3}, {2.5, 2.5, kNaN}}, 3, "NaN z later at a tie: kept out"},
        {{{2.5, 2.5, 3}, {2.1, 2.1, kNaN}}, kNaN, "NaN z later and nearer: stored, the grid gets NaN"},
        {{{2, 2, kNaN}, {2, 2, 4}}, 4, "NaN z on the node, then a point on the node"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Stage s(row.samples);
        s.build();
        if (std::isnan(row.z)) {
            EXPECT_TRUE(std::isnan(s.z(2, 2)));
            EXPECT_TRUE(std::isnan(s.at(2, 2).z));
            EXPECT_FALSE(std::isnan(s.at(2, 2).x));
        } else {
            EXPECT_EQ(s.z(2, 2), row.z);
        }
    }
}

TEST(ConstraintTest, TiesAcrossTaskRangesKeepTheEarlierSample) {
    // Two samples at distance 0.5 from node (2, 2), one first and one last of
    // a long list whose other samples bind far away: they fall into the first
    // and the last task range.
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst);
        std::vector<Point3D> samples{{2.5, 2, 1}};
        for (int k = 0; k < 5000; ++k) samples.emplace_back(40 + (k % 7) * 0.1, 40 + (k % 5) * 0.1, 9);
        samples.emplace_back(2, 2.5, 2);
        if (!nearFirst) std::swap(samples.front(), samples.back());
        Stage s(samples, {}, {}, 45, 45);
        s.build(8);
        EXPECT_EQ(s.z(2, 2), nearFirst ? 1 : 2);
    }
}

TEST(ConstraintTest, FaultsInTheWay) {
    const Fault box("box", {{2.5, 2.5}, {3.5, 2.5}, {3.5, 3.5}, {2.5, 3.5}, {2.5, 2.5}});
    const Fault line("line", {{1.7, -1}, {1.7, 5}});
    const Fault onNode("on", {{2, 0.5}, {2, 1.5}});  // through node (1, 2)
    const struct {
        Point3D p;
        std::vector<Fault> faults;
        std::vector<Bound> bound;
        const char* why;
    } rows[] = {
        {{3, 3.2, 5}, {box}, {}, "inside a closed fault"},
        {{3, 2.5, 5}, {box}, {}, "on the outline"},
        {{1.7, 2, 5}, {line}, {}, "on an open fault line"},
        {{1.5, 1.5, 5}, {line}, {{1, 1, 0.5, 0.5}, {2, 1, 0.5, -0.5}}, "links across the line are cut"},
        {{1.5, 1.5, 5}, {onNode}, {{1, 1, 0.5, 0.5}, {2, 1, 0.5, -0.5}, {2, 2, -0.5, -0.5}},
         "a node on a fault receives nothing"},
        {{2.2, 3.2, 5}, {box}, {{3, 2, 0.2, 0.2}, {4, 2, 0.2, -0.8}},
         "links into the box are cut, node (3, 3) lies inside it"},
        {{1.5, 1.5, 5}, {Fault(), Fault("nan", {{kNaN, kNaN}, {kNaN, 0}})}, {{1, 1, 0.5, 0.5}, {2, 1, 0.5, -0.5},
         {1, 2, -0.5, 0.5}, {2, 2, -0.5, -0.5}}, "faults without a box are skipped"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        for (bool indexed : {true, false}) {
            Stage s({row.p}, row.faults);
            s.build(0, indexed);
            expect_bound(s, row.bound, row.p.z);
        }
    }
}

TEST(ConstraintTest, BreakLinePointsComeAfterTheSamples) {
    // A vertical break line at x = 2.2 offers its ends and its crossings with
    // rows 1, 2, 3. Node (2, 2) holds a sample at distance 0.2 (tie: the
    // sample stays); node (1, 2) one at distance 0.3 (the line is nearer).
    const BreakLine bl("bl", {{2.2, 0.5, 9}, {2.2, 3.5, 9}});
    Stage s({{2.2, 2, 1}, {2, 1.3, 2}}, {}, {bl});
    s.build();
    EXPECT_EQ(s.z(2, 2), 1);
    EXPECT_EQ(s.z(1, 2), 9);
    EXPECT_NEAR(s.at(1, 2).x, 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(s.at(1, 2).y, 0.0);
    EXPECT_EQ(s.z(3, 2), 9);
    EXPECT_TRUE(std::isnan(s.z(0, 0)));
}

TEST(ConstraintTest, ExistingMatrixIsFilledFurther) {
    Stage s({{2.5, 2, 1}});
    s.constraint = std::make_shared<qel::Matrix<Point3D>>(5, 5);
    s.constraint->emptys();
    s.constraint->put(0, 0, Point3D(0.1, 0.1, 7));
    s.constraint->put(2, 2, Point3D(0.1, 0, 8));  // nearer than the sample
    s.build();
    EXPECT_EQ(s.z(0, 0), 7);
    EXPECT_EQ(s.z(2, 2), 8);
    EXPECT_EQ(s.z(2, 3), 1);
}

TEST(ConstraintTest, DegenerateSpacingRunsWithoutUndefinedArithmetic) {
    // One column gives an infinite column spacing, a flat extent a NaN one;
    // the run refuses both later, here nothing may convert a NaN or an
    // infinity to an index.
    for (std::size_t columns : {1, 4}) {
        Stage s({{1, 1, 1}, {2, 1, 2}}, {Fault("f", {{0.5, 0}, {0.5, 2}})}, {BreakLine("b", {{0, 0, 1}, {3, 2, 2}})},
                3, columns);
        s.target->zeros();
        // The geometry the run derives from the area x 0 ... 3 (one column)
        // or x 1 ... 1 (flat), y 0 ... 2.
        s.geometry = columns == 1 ? qel::GridGeometry::spanning({0.0, 3.0}, {0.0, 2.0}, 3, columns)
                                  : qel::GridGeometry::spanning({1.0, 1.0}, {0.0, 2.0}, 3, columns);
        ConstraintPtr c;
        s.run_stage(s.target.get(), s.samples, c);
        EXPECT_EQ(c->columns(), columns);
    }
}

// Break-line resampling, checked point by point: ends first, then crossings.
TEST(ConstraintTest, BreakLineCrossings) {
    const double third = 1.0 / 3.0;
    const struct {
        std::vector<Point3D> vertices;
        std::vector<Point3D> expected;
        const char* why;
    } rows[] = {
        {{{0.5, 1, 0}, {3.5, 2, 3}},
         {{0.5, 1, 0}, {3.5, 2, 3}, {1, 1 + 0.5 * third, 0.5}, {2, 1.5, 1.5}, {3, 2 - 0.5 * third, 2.5}},
         "shallow: columns 1, 2, 3"},
        {{{3.5, 2, 3}, {0.5, 1, 0}},
         {{3.5, 2, 3}, {0.5, 1, 0}, {1, 1 + 0.5 * third, 0.5}, {2, 1.5, 1.5}, {3, 2 - 0.5 * third, 2.5}},
         "shallow, reversed: same crossings in increasing x"},
        {{{1, 0.5, 0}, {2, 3.5, 3}},
         {{1, 0.5, 0}, {2, 3.5, 3}, {1 + 0.5 * third, 1, 0.5}, {1.5, 2, 1.5}, {2 - 0.5 * third, 3, 2.5}},
         "steep: rows 1, 2, 3"},
        {{{2, 3.5, 3}, {1, 0.5, 0}},
         {{2, 3.5, 3}, {1, 0.5, 0}, {1 + 0.5 * third, 1, 0.5}, {1.5, 2, 1.5}, {2 - 0.5 * third, 3, 2.5}},
         "steep, reversed: same crossings"},
        {{{3, 2.5, 4}, {3, 0.5, 0}}, {{3, 2.5, 4}, {3, 0.5, 0}, {3, 1, 1}, {3, 2, 3}}, "vertical: rows"},
        {{{0.5, 0.5, 0}, {2.5, 2.5, 2}}, {{0.5, 0.5, 0}, {2.5, 2.5, 2}, {1, 1, 0.5}, {2, 2, 1.5}}, "slope 1: columns"},
        {{{0.5, 2.5, 0}, {2.5, 0.5, 2}}, {{0.5, 2.5, 0}, {2.5, 0.5, 2}, {1, 2, 0.5}, {2, 1, 1.5}}, "slope -1: columns"},
        {{{1, 0.5, 0}, {3, 1.5, 2}}, {{1, 0.5, 0}, {3, 1.5, 2}, {1, 0.5, 0}, {2, 1, 1}},
         "a column through the lower end crosses there, none through the upper"},
        {{{-1.5, 1, 0}, {1.5, 2, 3}}, {{-1.5, 1, 0}, {1.5, 2, 3}, {0, 1.5, 1.5}, {1, 1 + 2.5 * third, 2.5}},
         "starts before the first column: clipped to columns 0, 1"},
        {{{3.5, 1, 0}, {6.5, 2, 3}}, {{3.5, 1, 0}, {6.5, 2, 3}, {4, 1 + 0.5 * third, 0.5}},
         "ends beyond the last column: column 4 only"},
        {{{2, 1, 0}}, {}, "one vertex: nothing"},
        {{{0.5, 0.5, 0}, {1.5, 0.5, 1}, {1.5, 1.5, 2}},
         {{0.5, 0.5, 0}, {1.5, 0.5, 1}, {1, 0.5, 0.5}, {1.5, 0.5, 1}, {1.5, 1.5, 2}, {1.5, 1, 1.5}},
         "an inner vertex occurs twice"},
        {{{kNaN, 1, 0}, {2, 2, 1}}, {{kNaN, 1, 0}, {2, 2, 1}, {kNaN, 1, 0}},
         "NaN x end: a steep walk whose crossing has NaN x and binds nowhere"},
        {{{1, kNaN, 0}, {2, 2, 1}}, {{1, kNaN, 0}, {2, 2, 1}}, "NaN y end: no rows to walk"},
    };
    Stage s({{1, 1, 1}});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto got = qel::break_line_points(s.geometry, BreakLine("b", row.vertices));
        ASSERT_EQ(got.size(), row.expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(k);
            for (auto [a, b] : {std::pair{got[k].x, row.expected[k].x}, std::pair{got[k].y, row.expected[k].y},
                                std::pair{got[k].z, row.expected[k].z}}) {
                if (std::isnan(b)) {
                    EXPECT_TRUE(std::isnan(a));
                } else {
                    EXPECT_NEAR(a, b, 1e-12);
                }
            }
        }
    }
    // A segment over 10^18 columns yields the five columns of the grid.
    EXPECT_EQ(qel::break_line_points(s.geometry, BreakLine("far", {{0, 0, 0}, {1e18, 1, 1}})).size(), 2u + 5u);
}

// The reference: every point offered one at a time through the plain
// one-offer function, samples first, then each break line.
ConstraintPtr one_at_a_time(const qel::GridGeometry& grid, std::size_t rows, std::size_t columns,
                            const std::vector<Point3D>& samples, const std::vector<BreakLine>& lines,
                            const std::vector<Fault>& faults, double spacing) {
    auto c = std::make_shared<qel::Matrix<Point3D>>(rows, columns);
    c->emptys();
    const double eps = spacing > 1 ? spacing * std::numeric_limits<double>::epsilon()
                                   : std::numeric_limits<double>::epsilon();
    const auto offer = [&](const Point3D& p) {
        for (const Fault& f : faults) {
            if (qel::fault_has_box(f) && qel::in_or_on_fault(p, f)) return;
        }
        // Candidate nodes along one axis by the four-cell rule; a point one
        // to two spacings below the first node reaches node 0 only.
        const auto axis = [&](double v, std::size_t n, long long& i0, long long& i1, double& o0, double& o1) {
            const double t = v / spacing;
            if (!(t > -2 && t < static_cast<double>(n))) return false;
            i0 = static_cast<long long>(std::trunc(t));
            o0 = v - static_cast<double>(i0) * spacing;
            const bool on = i0 >= 0 && std::fabs(o0) < eps;
            i1 = on ? i0 : i0 + 1;
            o1 = on ? o0 : v - static_cast<double>(i1) * spacing;
            return true;
        };
        long long c0, c1, r0, r1;
        double x0, x1, y0, y1;
        if (!axis(p.x, columns, c0, c1, x0, x1) || !axis(p.y, rows, r0, r1, y0, y1)) return;
        const struct {
            long long c, r;
            double dx, dy;
        } calls[4] = {{c0, r0, x0, y0}, {c0, r1, x0, y1}, {c1, r0, x1, y0}, {c1, r1, x1, y1}};
        for (const auto& call : calls) {
            if (call.c < 0 || call.r < 0) continue;
            qel::offer_constraint_point(grid, faults, *c, static_cast<std::size_t>(call.c),
                                        static_cast<std::size_t>(call.r), call.dx, call.dy, p);
        }
    };
    for (const Point3D& p : samples) offer(p);
    for (const BreakLine& line : lines) {
        for (const Point3D& p : qel::break_line_points(grid, line)) offer(p);
    }
    return c;
}

bool same_point(const Point3D& a, const Point3D& b) {
    using halvern_test::same;
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

// Elements of the stage's constraint matrix and nodes of its target that
// differ from the expected constraint matrix (NaN matching NaN).
std::size_t differing_from(const Stage& s, const qel::Matrix<Point3D>& expected) {
    std::size_t differing = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto kk = static_cast<long long>(k);
        differing += !same_point((*s.constraint)[kk], expected[kk]);
        differing += !halvern_test::same((*s.target)[kk], expected[kk].z);
    }
    return differing;
}

// Samples on a quarter-cell lattice over the grid and `margin` quarter cells
// beyond its low sides, so that equal distances are common: sample k has z =
// k mod zLevels, or NaN when k mod nanEvery is nanAt.
struct QuarterLattice {
    std::size_t rows, columns;
    double spacing;
    int margin, count, nanEvery, nanAt, zLevels;
};

std::vector<Point3D> quarter_lattice_samples(std::mt19937& rng, const QuarterLattice& l) {
    std::uniform_int_distribution<int> qx(-l.margin, static_cast<int>(l.columns) * 4 + 2);
    std::uniform_int_distribution<int> qy(-l.margin, static_cast<int>(l.rows) * 4 + 2);
    std::vector<Point3D> samples;
    for (int k = 0; k < l.count; ++k) {
        const double z = k % l.nanEvery == l.nanAt ? kNaN : static_cast<double>(k % l.zLevels);
        samples.emplace_back(qx(rng) * l.spacing / 4, qy(rng) * l.spacing / 4, z);
    }
    return samples;
}

// Many samples on a quarter-cell lattice (so that equal distances are
// common), every tenth with NaN z, repeated positions in shuffled order,
// break lines and faults: for 1, 2, 8 and 16 hardware threads and with or
// without the segment index, the stage gives the one-at-a-time matrix.
TEST(ConstraintTest, ConcurrentStageEqualsOneAtATime) {
    std::mt19937 rng(3);
    const std::size_t rows = 31, columns = 37;
    const double spacing = 2.0;
    std::vector<Point3D> samples = quarter_lattice_samples(rng, {rows, columns, spacing, 6, 12000, 10, 3, 17});
    for (int k = 0; k < 2000; ++k) samples.push_back(Point3D(samples[static_cast<std::size_t>(k) * 5].x,
                                                             samples[static_cast<std::size_t>(k) * 5].y, 100.0 + k));
    std::shuffle(samples.begin(), samples.end(), rng);
    samples.emplace_back(kNaN, 3, 1);
    const std::vector<BreakLine> lines{BreakLine("a", {{-3, 5, 1}, {40, 30, 2}, {41, 70, 3}}),
                                       BreakLine("b", {{10, 60, 4}, {10, -5, 5}})};
    std::vector<Fault> faults{Fault("v", {{20.3, -5}, {21.1, 70}}),
                              Fault("ring", {{40, 20}, {50, 22}, {48, 34}, {41, 30}, {40, 20}}), Fault()};
    {  // a ring with many vertices, for its band index
        std::vector<Point2D> pts;
        for (int k = 0; k < 60; ++k) {
            const double a = 2 * M_PI * k / 60;
            pts.emplace_back(15 + 7 * std::cos(a), 40 + 5 * std::sin(a));
        }
        pts.push_back(pts.front());
        faults.emplace_back("round", pts);
    }
    for (bool withFaults : {false, true}) {
        const std::vector<Fault> used = withFaults ? faults : std::vector<Fault>{};
        Stage ref(samples, used, lines, rows, columns, spacing);
        const ConstraintPtr expected = one_at_a_time(ref.geometry, rows, columns, samples, lines, used, spacing);
        std::size_t bound = 0;
        for (std::size_t k = 0; k < expected->size(); ++k) bound += (*expected)[static_cast<long long>(k)].has_value();
        EXPECT_GT(bound, rows * columns / 2);
        for (unsigned threads : {1u, 2u, 8u, 16u}) {
            for (bool indexed : {true, false}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, faults " + std::to_string(withFaults) + ", index " +
                             std::to_string(indexed));
                Stage s(samples, used, lines, rows, columns, spacing);
                s.build(threads, indexed);
                EXPECT_EQ(differing_from(s, *expected), 0u);
            }
        }
    }
}

// The points are offered a slice at a time: every slice size, from one point
// per slice to all points in one, gives the one-at-a-time matrix bit for bit,
// for several thread counts, with faults across the slices' bands and break
// lines after the samples. Row 1 is the plain stage's slice.
struct ConstraintSliceCase {
    std::size_t slicePoints;
    unsigned threads;
    bool withFaults;
};

TEST(ConstraintTest, SlicedOfferingEqualsOneAtATime) {
    const ConstraintSliceCase sliceCases[] = {
        {qel::constraint_slice_points, 0, true},  // the stage as a run calls it
        {1, 1, true},                             // every point a slice of its own
        {61, 8, true},                            // slices smaller than the task count
        {1000, 16, true},                         // slices ending inside task ranges
        {4093, 2, false},                         // a prime slice, no faults
        {4093, 1, true},                          // one task: one band for all rows
        {std::size_t{1} << 40, 5, true},          // beyond the entry's range: clamped
    };
    std::mt19937 rng(11);
    const std::size_t rows = 29, columns = 23;
    const double spacing = 1.5;
    const std::vector<Point3D> samples = quarter_lattice_samples(rng, {rows, columns, spacing, 4, 9000, 9, 4, 13});
    const std::vector<BreakLine> lines{BreakLine("a", {{-2, 4, 1}, {30, 40, 2}})};
    const std::vector<Fault> faults{Fault("cut", {{10.2, -3}, {11.3, 45}}),
                                    Fault("box", {{20, 20}, {28, 21}, {27, 30}, {21, 29}, {20, 20}})};
    for (const ConstraintSliceCase& row : sliceCases) {
        SCOPED_TRACE("slice " + std::to_string(row.slicePoints) + ", threads " + std::to_string(row.threads) +
                     ", faults " + std::to_string(row.withFaults));
        const std::vector<Fault> used = row.withFaults ? faults : std::vector<Fault>{};
        Stage ref(samples, used, lines, rows, columns, spacing);
        const ConstraintPtr expected = one_at_a_time(ref.geometry, rows, columns, samples, lines, used, spacing);
        Stage s(samples, used, lines, rows, columns, spacing);
        s.build(row.threads, true, row.slicePoints);
        std::size_t bound = 0;
        for (std::size_t k = 0; k < expected->size(); ++k) bound += (*expected)[static_cast<long long>(k)].has_value();
        EXPECT_EQ(differing_from(s, *expected), 0u);
        EXPECT_GT(bound, rows * columns / 2);  // the comparison is not one of empty matrices
    }
}

// The coarse grids' constraint, bound without a target for the z, is the
// stage's matrix without faults, bit for bit.
TEST(ConstraintTest, BoundPointsWithoutTargetEqualTheStage) {
    std::mt19937 rng(5);
    const std::size_t rows = 27, columns = 19;
    const double spacing = 2.5;
    const std::vector<Point3D> samples = quarter_lattice_samples(rng, {rows, columns, spacing, 4, 6000, 7, 2, 11});
    const std::vector<BreakLine> lines{BreakLine("a", {{-2, 4, 1}, {40, 60, 2}})};
    Stage ref(samples, {}, lines, rows, columns, spacing);
    const ConstraintPtr expected = one_at_a_time(ref.geometry, rows, columns, samples, lines, {}, spacing);
    const ConstraintPtr bound = qel::bound_points(ref.geometry, samples, lines, qel::RunContext{});
    ASSERT_EQ(bound->shape(), expected->shape());
    std::size_t differing = 0;
    std::size_t held = 0;
    for (std::size_t k = 0; k < expected->size(); ++k) {
        const auto kk = static_cast<long long>(k);
        differing += !same_point((*bound)[kk], (*expected)[kk]);
        held += (*expected)[kk].has_value();
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(held, rows * columns / 2);  // the comparison is not one of empty matrices
}

}  // namespace
