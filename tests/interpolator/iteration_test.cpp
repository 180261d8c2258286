// The minimum-curvature iteration on hand-built inputs: its equations
// against the curvature energy, the ring rules, the stage called directly
// (sweep orders, stop rules, blanking) and through its member in the
// interpolator (abort, refused inputs, what the member decides).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "interpolator/iteration_fixture.h"
#include "qeparkedconstraint_priv.h"
#include "qesweep_priv.h"
#include "test_support.h"

namespace {

using namespace halvern_test;

using halvern_test::kNaN;

// Random off-node samples of a smooth surface over a 24 x 29 grid (rows not a
// multiple of the band height), first estimate 0.
Case varied_case(std::size_t samples = 60, double width = 28.0, double height = 23.0) {
    Case c;
    c.rows = 24;
    c.columns = 29;
    c.width = width;
    c.height = height;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> ux(0.0, width), uy(0.0, height);
    for (std::size_t n = 0; n < samples; ++n) {
        const double x = ux(gen), y = uy(gen);
        c.samples.emplace_back(x, y, std::sin(x / 5) + std::cos(y / 4));
    }
    return c;
}

// The largest and smallest finite node.
std::pair<double, double> z_range(const Inputs& run) { return qel::finite_min_max(*run.grid); }

// ---------------------------------------------------------------------------
// Coefficients

TEST(Coefficients, UnitRatio) {
    const qel::MinCurvCoefficients k(1.0);
    // Worked values for square cells.
    EXPECT_DOUBLE_EQ(k.alpha0, -1.0 / 20);
    const std::vector<std::pair<double, double>> table{{k.alpha1, 1},  {k.alpha2, 2},  {k.alpha3, -8}, {k.alpha4, -8},
                                                       {k.alpha5, -4}, {k.alpha6, -4}, {k.c, 8},       {k.d, 2}};
    for (const auto& [got, want] : table) EXPECT_EQ(got, want);
}

TEST(Coefficients, DataPointRecords) {
    const qel::MinCurvCoefficients k(1.0);
    struct Row {
        double xi, eta;
        std::vector<double> want;  // b0 ... b5
    };
    const std::vector<Row> rows{
        // Half a cell both ways: D = 44.
        {0.5, 0.5, {-1.0 / 22, 5.0 / 22, -2.0 / 11, -2.0 / 11, -3.0 / 22, 4.0 / 11}},
        // On the node: the node is driven to the sample's z.
        {0.0, 0.0, {0, 0, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        qel::MCI_APoints b = qel::data_point_coefficients(k, row.xi, row.eta);
        for (std::size_t n = 0; n < 6; ++n) EXPECT_NEAR(b[n], row.want[n], 1e-15) << row.xi << " b" << n;
    }
}

// Oblong cells, kappa = (1 + r^2) min(1, r^2) / 2, P = (xi + eta)(1 + xi + eta),
// D* = (6r^4 + 8r^2 + 6 - 16 kappa) P + 16 kappa (1 + xi)(1 + eta); values
// worked by hand from those formulas.
TEST(Coefficients, OblongCellRecords) {
    struct Row {
        double r, xi, eta;
        std::vector<double> want;  // b0 ... b5
    };
    const std::vector<Row> rows{
        // r = 2: kappa 2.5, P = 2, D* = 94 * 2 + 40 * 2.25 = 278.
        {2.0, 0.5, 0.5, {-2.0 / 278, 5.0 / 278, 20.0 / 278, 20.0 / 278, 5.0 / 278, 40.0 / 278}},
        // r = 0.5: kappa 0.15625, D* = 5.875 * 2 + 2.5 * 2.25 = 17.375.
        {0.5, 0.5, 0.5, {-2.0 / 17.375, 0.3125 / 17.375, 1.25 / 17.375, 1.25 / 17.375, 0.3125 / 17.375, 2.5 / 17.375}},
        // r = 2, xi = 1, eta = 0: P = 2, D* = 188 + 40 * 2 = 268;
        // b1 = 10 * 2 / 268, b2 = 20 * 0 / 268, b3 = 20 * 2 / 268, b4 = 10 * -2 / 268.
        {2.0, 1.0, 0.0, {-2.0 / 268, 20.0 / 268, 0.0, 40.0 / 268, -20.0 / 268, 40.0 / 268}},
        // On the node: driven to z whatever r.
        {4.0, 0.0, 0.0, {0, 0, 0, 0, 0, 1}},
        {0.25, 0.0, 0.0, {0, 0, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        const qel::MinCurvCoefficients k(row.r);
        EXPECT_FALSE(k.square);
        qel::MCI_APoints b = qel::data_point_coefficients(k, row.xi, row.eta);
        for (std::size_t n = 0; n < 6; ++n) {
            EXPECT_NEAR(b[n], row.want[n], 1e-15) << "r " << row.r << " xi " << row.xi << " b" << n;
        }
    }
    EXPECT_TRUE(qel::MinCurvCoefficients(1.0).square);
    EXPECT_EQ(qel::MinCurvCoefficients(2.0).kappa, 2.5);
    EXPECT_EQ(qel::MinCurvCoefficients(0.5).kappa, 0.15625);
}

TEST(Coefficients, RecordIndexIsChecked) {
    qel::MCI_APoints b(0, 1, 2, 3, 4, 5);
    EXPECT_TRUE(std::isnan(qel::MCI_APoints()[5]));
    for (std::size_t n = 0; n < 6; ++n) EXPECT_EQ(b[n], static_cast<double>(n));
    testing::internal::CaptureStderr();
    try {
        b[6];
        FAIL() << "index 6 accepted";
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("Function: operator []"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Error: Pos out of bounds"), std::string::npos);
    }
    testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// The equations against the curvature energy
//
// E = sum of dxx^2 + r^4 dyy^2 + 2 r^2 dxy^2 over the terms of the grid
// (second differences along rows and columns, cross differences over cells)
// that no fault cuts. It is quadratic, so its Hessian entry for nodes n, m is
// H(n, m) = E(e_n + e_m) - E(e_n) - E(e_m) for unit grids e_n, e_m, and the
// minimum of E over node n alone is u_n = sum over m of -H(n, m) / H(n, n) u_m.

// Which side links a fault cuts: link(i, j, dy, dx) joins node (i, j) and
// node (i + dy, j + dx).
using LinkTest = std::function<bool(long long, long long, long long, long long)>;

double curvature_energy(const std::vector<double>& u, std::size_t R, std::size_t C, double r, const LinkTest& clear) {
    const auto Rl = static_cast<long long>(R), Cl = static_cast<long long>(C);
    const auto at = [&](long long i, long long j) { return u[static_cast<std::size_t>(i * Cl + j)]; };
    double e = 0.0;
    for (long long i = 0; i < Rl; ++i)
        for (long long j = 1; j + 1 < Cl; ++j)
            if (clear(i, j - 1, 0, 1) && clear(i, j, 0, 1)) {
                const double d = at(i, j - 1) - 2 * at(i, j) + at(i, j + 1);
                e += d * d;
            }
    for (long long i = 1; i + 1 < Rl; ++i)
        for (long long j = 0; j < Cl; ++j)
            if (clear(i - 1, j, 1, 0) && clear(i, j, 1, 0)) {
                const double d = at(i - 1, j) - 2 * at(i, j) + at(i + 1, j);
                e += r * r * r * r * d * d;
            }
    for (long long i = 0; i + 1 < Rl; ++i)
        for (long long j = 0; j + 1 < Cl; ++j)
            if (clear(i, j, 0, 1) && clear(i + 1, j, 0, 1) && clear(i, j, 1, 0) && clear(i, j + 1, 1, 0)) {
                const double d = at(i, j) - at(i, j + 1) - at(i + 1, j) + at(i + 1, j + 1);
                e += 2 * r * r * d * d;
            }
    return e;
}

// -H(n, m) / H(n, n) for node n = (i, j) and every node m of its 5 x 5
// window, [dy + 2][dx + 2]; 0 outside the grid.
std::array<std::array<double, 5>, 5> energy_row(long long i, long long j, std::size_t R, std::size_t C, double r,
                                                const LinkTest& clear) {
    const auto Rl = static_cast<long long>(R), Cl = static_cast<long long>(C);
    std::vector<double> u(R * C, 0.0);
    const auto E = [&](std::initializer_list<std::pair<long long, long long>> ones) {
        std::fill(u.begin(), u.end(), 0.0);
        for (const auto& [a, b] : ones) u[static_cast<std::size_t>(a * Cl + b)] += 1.0;
        return curvature_energy(u, R, C, r, clear);
    };
    const double own = E({{i, j}});
    const double diagonal = E({{i, j}, {i, j}}) - 2 * own;
    std::array<std::array<double, 5>, 5> row{};
    for (long long a = -2; a <= 2; ++a)
        for (long long b = -2; b <= 2; ++b) {
            const long long ni = i + a, nj = j + b;
            if ((a == 0 && b == 0) || ni < 0 || nj < 0 || ni >= Rl || nj >= Cl) continue;
            row[a + 2][b + 2] = -(E({{i, j}, {ni, nj}}) - own - E({{ni, nj}})) / diagonal;
        }
    return row;
}

// The plain equation is the minimum of E over the node: its weights are
// -H(n, m) / H(n, n) of an interior node of a grid without faults.
TEST(Equations, PlainEquationMinimisesTheCurvatureEnergy) {
    const LinkTest all = [](long long, long long, long long, long long) { return true; };
    for (const double r : {1.0, 2.0, 0.5, 3.0, 0.7}) {
        const qel::MinCurvCoefficients k(r);
        const auto want = energy_row(4, 4, 9, 9, r, all);
        for (int a = -2; a <= 2; ++a)
            for (int b = -2; b <= 2; ++b) {
                if (a == 0 && b == 0) continue;
                const double got = qel::plain_value(k, [&](int p, int q) { return p == a && q == b ? 1.0 : 0.0; });
                EXPECT_NEAR(got, want[a + 2][b + 2], 1e-14) << "r " << r << " at " << a << ", " << b;
            }
    }
}

// Near a fault a node minimises E without the terms that the fault cuts:
// a link is cut when either node lies in a fault or either node's mask holds
// the other. Nodes in a fault take the mean of their side neighbours,
// weighted 1 along rows and r^2 along columns. Every other node away from
// the border keeps all its terms, so its plain equation is its minimum.
TEST(Equations, NearFaultRowsMinimiseTheEnergyLeftByTheFault) {
    struct Row {
        const char* name;
        double width;  // over 13 columns and 11 rows of height 11: r = width / 13
        bool shaped;   // slanted line and closed outline from the fault-impact stage, else a vertical line
    };
    for (const Row row : {Row{"vertical r 1", 13.0, false}, Row{"vertical r 2", 26.0, false},
                          Row{"shaped r 1", 13.0, true}, Row{"shaped r 0.5", 6.5, true}}) {
        Case c;
        c.rows = 12;
        c.columns = 14;
        c.width = row.width;
        c.height = 11.0;
        const double w = row.width;
        if (row.shaped) {
            c.faults.push_back(qel::Fault("s", {{-0.3 * w, 2.2}, {0.4 * w, 6.7}, {1.2 * w, 9.1}}));
            c.faults.push_back(qel::Fault("box", {{0.6 * w, 1.5}, {0.8 * w, 1.5}, {0.8 * w, 4.5}, {0.6 * w, 4.5}, {0.6 * w, 1.5}}));
        }
        Inputs run = make_run(c);
        if (row.shaped) {
            qel::build_fault_impact(run.geometry, c.faults, {}, run.pointInFault, run.faultAffect);
        } else {
            vertical_fault_masks(run, c, 6.5);
        }
        const Matrix<double>& masks = *run.pointInFault;
        const Matrix<double>& affect = *run.faultAffect;
        const double r = run.geometry.ratio();
        const auto inFault = [&](long long i, long long j) { return affect(i + 2, j + 2) > 0; };
        const auto maskHas = [&](long long i, long long j, long long dy, long long dx) {
            return ((static_cast<int>(masks(i, j)) >> (5 * dy + dx + 12)) & 1) != 0;
        };
        const LinkTest clear = [&](long long i, long long j, long long dy, long long dx) {
            return !inFault(i, j) && !inFault(i + dy, j + dx) && !maskHas(i, j, dy, dx) &&
                   !maskHas(i + dy, j + dx, -dy, -dx);
        };
        Matrix<double> zeros(c.rows, c.columns);
        zeros.zeros();
        const auto near = qel::near_fault_nodes(masks, &affect, *run.constraint, zeros, zeros, r, 1.0);
        ASSERT_GT(near.size(), 20u) << row.name;
        std::vector<char> isNear(c.rows * c.columns, 0);
        std::size_t checked = 0;
        for (const qel::NearFaultNode& n : near) {
            isNear[n.row * c.columns + n.column] = 1;
            ASSERT_EQ(n.kind, qel::NearFaultNode::Kind::Energy) << row.name;
            const auto i = static_cast<long long>(n.row), j = static_cast<long long>(n.column);
            std::array<std::array<double, 5>, 5> want{};
            if (inFault(i, j)) {
                double total = 0.0;
                for (const auto& [a, b] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}}) {
                    const long long ni = i + a, nj = j + b;
                    if (ni < 0 || nj < 0 || ni >= static_cast<long long>(c.rows) || nj >= static_cast<long long>(c.columns)) continue;
                    want[a + 2][b + 2] = a == 0 ? 1.0 : r * r;
                    total += want[a + 2][b + 2];
                }
                for (auto& line : want)
                    for (double& v : line) v /= total;
            } else {
                want = energy_row(i, j, c.rows, c.columns, r, clear);
            }
            std::array<std::array<double, 5>, 5> got{};
            for (std::size_t q = 0; q < qel::stencil_cells.size(); ++q)
                got[qel::stencil_cells[q][0] + 2][qel::stencil_cells[q][1] + 2] = n.weights[q];
            for (int a = 0; a < 5; ++a)
                for (int b = 0; b < 5; ++b)
                    ASSERT_NEAR(got[a][b], want[a][b], 1e-12) << row.name << " node " << i << ", " << j << " cell "
                                                              << a - 2 << ", " << b - 2;
            ++checked;
        }
        EXPECT_EQ(checked, near.size());
        // Nodes two cells or more inside the border that are not near a
        // fault keep every term of E.
        const LinkTest all = [](long long, long long, long long, long long) { return true; };
        for (long long i = 2; i + 2 < static_cast<long long>(c.rows); ++i)
            for (long long j = 2; j + 2 < static_cast<long long>(c.columns); ++j) {
                if (isNear[static_cast<std::size_t>(i) * c.columns + static_cast<std::size_t>(j)] || inFault(i, j)) continue;
                EXPECT_EQ(energy_row(i, j, c.rows, c.columns, r, clear), energy_row(i, j, c.rows, c.columns, r, all))
                    << row.name << " node " << i << ", " << j;
            }
    }
}

// ---------------------------------------------------------------------------
// Ring rules

TEST(Boundary, RingsContinueAPlane) {
    for (const double r : {1.0, 2.0, 0.5}) {
        const std::size_t R = 5, C = 7;
        auto ext = std::make_shared<Matrix<double>>(R + 4, C + 4);
        ext->zeros();
        // Plane 3 + 0.5 column - 1.25 row over the grid nodes only.
        const auto plane = [](double row, double col) { return 3 + 0.5 * col - 1.25 * row; };
        for (std::size_t i = 2; i < R + 2; ++i)
            for (std::size_t j = 2; j < C + 2; ++j) (*ext)(i, j) = plane(i, j);
        qel::update_min_curv_boundary(*ext, C, R, r);
        for (std::size_t i = 0; i < R + 4; ++i) {
            for (std::size_t j = 0; j < C + 4; ++j) {
                const bool corner = (i < 2 || i > R + 1) && (j < 2 || j > C + 1) && !((i == 1 || i == R + 2) &&
                                                                                      (j == 1 || j == C + 2));
                // The cells around the outer corners that no rule sets stay 0.
                const double want = corner ? 0.0 : plane(i, j);
                EXPECT_NEAR((*ext)(i, j), want, 1e-12) << "r " << r << " at " << i << ", " << j;
            }
        }
    }
}

TEST(Boundary, ShapeMismatchFails) {
    Matrix<double> ext(6, 8);
    ext.zeros();
    testing::internal::CaptureStderr();
    try {
        qel::update_min_curv_boundary(ext, 4, 3, 1.0);
        FAIL() << "mismatch accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Function: update_min_curv_boundary"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Error: Extended matrix values not matching"), std::string::npos);
    }
    testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// The sweep against its literal form

struct OrderRow {
    const char* name;
    bool multi;
    std::size_t threads;
    bool faults;
    // Grid width over 28 columns and 23 rows of height 23: 28 gives square
    // cells, 56 and 14 oblong cells with r = 2 and 0.5, for which every
    // coefficient is exact in both forms.
    double width = 28.0;
    // Masks from the fault-impact stage for a slanted fault that runs out
    // across two borders and a closed outline (nodes in a fault), instead of
    // the hand-built masks of a vertical line.
    bool shaped = false;
};

void PrintTo(const OrderRow& row, std::ostream* out) { *out << row.name; }

class SweepMatchesLiteralForm : public testing::TestWithParam<OrderRow> {};

TEST_P(SweepMatchesLiteralForm, BitForBit) {
    const OrderRow row = GetParam();
    Case c = varied_case(60, row.width);
    c.maxIteration = 7;
    c.residual = 0.0;
    c.multiThreads = row.multi;
    c.threads = row.threads;
    if (row.shaped) {
        const double w = row.width;
        c.faults.push_back(qel::Fault("s", {{-0.3 * w, 3.2}, {0.4 * w, 11.7}, {1.2 * w, 19.1}}));
        c.faults.push_back(qel::Fault("box", {{0.6 * w, 2.5}, {0.8 * w, 2.5}, {0.8 * w, 8.5}, {0.6 * w, 8.5}, {0.6 * w, 2.5}}));
    } else if (row.faults) {
        c.faults.push_back(qel::Fault("f", {{10.5, -1.0}, {10.5, 30.0}}));
    }
    Inputs run = make_run(c);
    fill_grid(run, c, [](double x, double y) { return 0.1 * x - 0.05 * y; });
    if (row.shaped) {
        qel::build_fault_impact(run.geometry, c.faults, {}, run.pointInFault, run.faultAffect);
    } else if (row.faults) {
        vertical_fault_masks(run, c, 10.5);
    }
    const bool withMasks = row.faults || row.shaped;
    const Matrix<double> first(*run.grid);
    const Matrix<Point3D> constraint(*run.constraint);
    const Matrix<double> masks = withMasks ? Matrix<double>(*run.pointInFault) : Matrix<double>();
    const Matrix<double> affect = withMasks ? Matrix<double>(*run.faultAffect) : Matrix<double>();
    start(run);
    EXPECT_EQ(run.result.passes, 7u);
    const auto want = reference_passes(c, first, constraint, withMasks ? &masks : nullptr, 7,
                                       row.multi, withMasks ? &affect : nullptr);
    const auto got = values(*run.grid);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 0; n < got.size(); ++n) ASSERT_EQ(got[n], want[n]) << row.name << " node " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SweepMatchesLiteralForm,
    testing::Values(
        // Calling thread, plain row order.
        OrderRow{"rows", false, 0, false}, OrderRow{"rows_faults", false, 0, true},
        // Even bands, then odd bands, whatever the number of threads.
        OrderRow{"bands_1", true, 1, false}, OrderRow{"bands_2", true, 2, false}, OrderRow{"bands_8", true, 8, false},
        OrderRow{"bands_1_faults", true, 1, true}, OrderRow{"bands_3_faults", true, 3, true},
        OrderRow{"bands_8_faults", true, 8, true},
        // Oblong cells take the oblong-cell data-node equation.
        OrderRow{"rows_r2", false, 0, false, 56.0}, OrderRow{"bands_3_r2", true, 3, false, 56.0},
        OrderRow{"rows_r_half", false, 0, false, 14.0}, OrderRow{"bands_8_r_half_faults", true, 8, true, 14.0},
        // Faults of the fault-impact stage: slanted through the borders, and
        // closed around nodes.
        OrderRow{"rows_shaped", false, 0, false, 28.0, true}, OrderRow{"bands_3_shaped", true, 3, false, 28.0, true},
        OrderRow{"bands_8_r2_shaped", true, 8, false, 56.0, true}),
    [](const testing::TestParamInfo<OrderRow>& info) { return std::string(info.param.name); });

// The stage on case c, with a fault at x = 10.5 across the grid when
// `fault`, mixing from pass 16 over `mixing` passes (0: plain).
Inputs run_varied(Case c, bool fault, std::size_t mixing) {
    if (fault) c.faults.push_back(qel::Fault("f", {{10.5, -1.0}, {10.5, 30.0}}));
    Inputs run = make_run(c);
    if (fault) vertical_fault_masks(run, c, 10.5);
    run.settings.mixingDepth = mixing;
    run.settings.mixingStart = 16;
    start(run);
    return run;
}

// A run to convergence gives the same grid on 1, 2 and 8 threads, with
// plain and with mixed passes.
TEST(Determinism, ThreadCountDoesNotMatter) {
    for (const auto& [faults, mixing] : {std::pair{false, 0u}, std::pair{true, 0u}, std::pair{true, 6u}}) {
        std::vector<double> reference;
        std::size_t referencePasses = 0;
        for (const std::size_t threads : {1u, 2u, 8u}) {
            Case c = varied_case();
            c.maxIteration = 400;
            c.residual = 1e-5;
            c.threads = threads;
            const Inputs run = run_varied(c, faults, mixing);
            if (threads == 1) {
                reference = values(*run.grid);
                referencePasses = run.result.passes;
                EXPECT_GT(referencePasses, 10u);
            } else {
                EXPECT_EQ(run.result.passes, referencePasses) << threads;
                EXPECT_EQ(values(*run.grid), reference) << threads << " threads, faults " << faults;
            }
        }
    }
}

// Mixing only chooses where the next pass starts: run to a tight bound, the
// mixed passes end on the grid the plain ones end on (within 1e-7 of a z
// range of 4; the plain passes take some 25 000 passes to get there, the
// mixed ones under 1 000), with and without a fault, on square and oblong
// cells.
TEST(Mixing, SettlesWhereThePlainPassesSettle) {
    for (const auto& [faults, width] : {std::pair{false, 28.0}, std::pair{true, 28.0}, std::pair{true, 70.0}}) {
        std::vector<double> plain;
        for (const std::size_t mixing : {0u, 6u, 2u}) {
            Case c = varied_case(60, width);
            c.maxIteration = 100000;
            c.residual = 1e-10;
            const Inputs run = run_varied(c, faults, mixing);
            ASSERT_TRUE(run.result.succeeded) << mixing << " " << run.result.rejection();
            if (mixing == 0) {
                plain = values(*run.grid);
                continue;
            }
            const std::vector<double> mixed = values(*run.grid);
            for (std::size_t n = 0; n < plain.size(); ++n) {
                ASSERT_NEAR(mixed[n], plain[n], 1e-7) << "node " << n << ", depth " << mixing << ", faults " << faults;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed points and convergence

TEST(Convergence, PlaneIsAFixedPoint) {
    struct Row {
        double width;  // ratio r = width / 28 * 23 / height
        bool faults;   // a fault whose masks leave every stencil cell readable
    };
    for (const Row row : {Row{28.0, false}, Row{56.0, false}, Row{14.0, false}, Row{112.0, false}, Row{7.0, false},
                          Row{28.0, true}}) {
        Case c;
        c.rows = 24;
        c.columns = 29;
        c.width = row.width;
        c.height = 23.0;
        const auto plane = [](double x, double y) { return 5 + 0.25 * x - 0.75 * y; };
        for (const double fx : {0.13, 0.5, 0.77})
            for (const double fy : {0.21, 0.48, 0.9}) c.samples.emplace_back(fx * c.width, fy * 23, plane(fx * c.width, fy * 23));
        if (row.faults) c.faults.push_back(qel::Fault("f", {{1.0, 1.0}, {2.0, 2.0}}));
        Inputs run = make_run(c);
        fill_grid(run, c, plane);
        if (row.faults) {
            run.pointInFault = std::make_shared<Matrix<double>>(c.rows, c.columns);
            run.pointInFault->zeros();
            // Nodes inside a fault mask only themselves, which no equation reads.
            (*run.pointInFault)(5, 5) = 4096;
            (*run.pointInFault)(6, 6) = 4096;
            run.faultAffect = std::make_shared<Matrix<double>>(c.rows + 4, c.columns + 4);
            run.faultAffect->zeros();
        }
        const auto before = values(*run.grid);
        start(run);
        EXPECT_EQ(run.result.passes, 1u) << row.width;
        EXPECT_TRUE(run.result.succeeded);
        const auto after = values(*run.grid);
        for (std::size_t n = 0; n < after.size(); ++n) ASSERT_NEAR(after[n], before[n], 1e-11) << row.width;
    }
}

// A plane with a throw across a slanted fault, sparse samples bound by the
// interpolator's own stages: the surface is a fixed point on each side, so
// no data node near the fault may be pinned off it (held at its sample's z
// with no slope from its neighbours, which was up to a cell's slope off).
TEST(Convergence, PlaneWithAThrowAcrossASlantedFaultIsAFixedPoint) {
    for (const std::size_t n : {61u, 121u}) {
        const qel::Fault fault("f", {{2250.37, -500.0}, {7750.37, 10500.0}});
        const auto left = [](double x, double y) { return (x - 5000.37) * 2.0 - (y - 5000.0) < 0.0; };
        const auto surface = [&](double x, double y) { return 1500 + 0.03 * x - 0.02 * y + (left(x, y) ? 150.0 : 0.0); };
        std::vector<Point3D> samples;
        for (std::size_t k = 0; k < 400; ++k) {
            // A fixed scatter (golden-ratio sequence) over the area.
            const double x = std::fmod(0.618033988749895 * static_cast<double>(k) + 0.1, 1.0) * 10000.0;
            const double y = std::fmod(0.754877666246693 * static_cast<double>(k) + 0.3, 1.0) * 10000.0;
            samples.emplace_back(x, y, surface(x, y));
        }
        const auto geometry = qel::GridGeometry::spanning({0.0, 10000.0}, {0.0, 10000.0}, n, n);
        std::shared_ptr<Matrix<double>> pointInFault, faultAffect;
        qel::build_fault_impact(geometry, {fault}, {}, pointInFault, faultAffect);
        Matrix<double> grid(n, n, 0.0);
        std::shared_ptr<Matrix<Point3D>> constraint;
        qel::build_constraints(geometry, samples, {}, {fault}, {}, grid, constraint);
        const double h = 10000.0 / static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) grid(i, j) = surface(static_cast<double>(j) * h, static_cast<double>(i) * h);
        qel::IterationSettings settings;
        settings.changeBound = 1e-9;
        settings.passLimit = 1;
        settings.multiThreaded = false;
        qel::iterate_min_curvature(geometry, grid, *constraint, pointInFault.get(), faultAffect.get(), settings, {});
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                // Nodes in the fault take the mean of both sides; none reads them.
                if ((*faultAffect)(static_cast<long long>(i + 2), static_cast<long long>(j + 2)) > 0.0) continue;
                worst = std::max(worst, std::fabs(grid(i, j) - surface(static_cast<double>(j) * h,
                                                                       static_cast<double>(i) * h)));
            }
        }
        EXPECT_LT(worst, 1e-8) << n << " x " << n;
    }
}

// A fault that meets a border at an acute angle, samples on every node of a
// plane with a throw but two border nodes beside the fault, which share one
// sample off their nodes. Plain passes from a perturbed start settle on the
// plane on each side. (The node next to the crossing, cut off across the
// fault, keeps three terms of the energy and follows its neighbours almost
// one for one; the other's data row, its correction carried past the border
// onto that node, pushed it the other way, and the pair swung to NaN within
// 1 000 passes.)
TEST(Convergence, FaultMeetingTheBorderAtAnAcuteAngleSettles) {
    struct Row {
        double degrees;  // from the border, into the grid
        bool columns;    // the fault meets the left border, else the bottom one
    };
    for (const Row row : {Row{20, false}, Row{30, false}, Row{45, false}, Row{30, true}}) {
        // (u, v): along the border and into the grid, cells of 1.
        const auto world = [&](double u, double v) { return row.columns ? Point2D(v, u) : Point2D(u, v); };
        const double a = row.degrees * std::numbers::pi / 180.0;
        const qel::Fault fault("f", {world(4.5 - 2 * std::cos(a), -2 * std::sin(a)),
                                     world(4.5 + 20 * std::cos(a), 20 * std::sin(a))});
        // Beyond the fault from the border's side before the crossing.
        const auto beyond = [&](double u, double v) { return (u - 4.5) * std::sin(a) - v * std::cos(a) > 0.0; };
        const auto surface = [&](double u, double v) { return 100.0 + u + 0.5 * v + (beyond(u, v) ? 10.0 : 0.0); };
        const std::size_t along = 8, into = 5;
        std::vector<Point3D> samples;
        for (std::size_t v = 0; v < into; ++v)
            for (std::size_t u = 0; u < along; ++u) {
                if (v == 0 && (u == 3 || u == 4)) continue;
                const Point2D p = world(static_cast<double>(u), static_cast<double>(v));
                samples.emplace_back(p.x, p.y, surface(static_cast<double>(u), static_cast<double>(v)));
            }
        const Point2D shared = world(3.779, 0.143);
        samples.emplace_back(shared.x, shared.y, surface(3.779, 0.143));
        const std::size_t R = row.columns ? along : into, C = row.columns ? into : along;
        const auto geometry = qel::GridGeometry::spanning({0.0, static_cast<double>(C - 1)},
                                                          {0.0, static_cast<double>(R - 1)}, R, C);
        std::shared_ptr<Matrix<double>> pointInFault, faultAffect;
        qel::build_fault_impact(geometry, {fault}, {}, pointInFault, faultAffect);
        Matrix<double> grid(R, C, 0.0);
        std::shared_ptr<Matrix<Point3D>> constraint;
        qel::build_constraints(geometry, samples, {}, {fault}, {}, grid, constraint);
        const auto uv = [&](std::size_t i, std::size_t j) {
            return row.columns ? std::pair<double, double>(static_cast<double>(i), static_cast<double>(j))
                               : std::pair<double, double>(static_cast<double>(j), static_cast<double>(i));
        };
        for (std::size_t i = 0; i < R; ++i)
            for (std::size_t j = 0; j < C; ++j) {
                const auto [u, v] = uv(i, j);
                grid(i, j) = surface(u, v) + static_cast<double>((i * 7 + j * 3) % 5) - 2.0;
            }
        qel::IterationSettings settings;
        settings.changeBound = 1e-9;
        settings.passLimit = 2000;
        settings.multiThreaded = false;
        const qel::IterationResult result = qel::iterate_min_curvature(
            geometry, grid, *constraint, pointInFault.get(), faultAffect.get(), settings, {});
        EXPECT_TRUE(result.settled) << row.degrees << (row.columns ? " left" : " bottom") << ": " << result.passes
                                    << " passes, last change " << result.lastChange;
        double worst = 0.0;
        for (std::size_t i = 0; i < R; ++i)
            for (std::size_t j = 0; j < C; ++j) {
                // Nodes in the fault take the mean of both sides.
                if ((*faultAffect)(static_cast<long long>(i + 2), static_cast<long long>(j + 2)) > 0.0) continue;
                const auto [u, v] = uv(i, j);
                const double d = std::fabs(grid(i, j) - surface(u, v));
                worst = std::isfinite(d) ? std::max(worst, d) : std::numeric_limits<double>::infinity();
            }
        EXPECT_LT(worst, 1e-6) << row.degrees << (row.columns ? " left" : " bottom");
    }
}

// Samples on every third node of a smooth surface, first estimate 0: the
// converged grid honours them at their nodes and stays near the surface
// between them, for square and oblong cells.
TEST(Convergence, SamplesAreHonouredAtTheirNodes) {
    for (const double width : {30.0, 60.0, 15.0}) {
        Case c;
        c.rows = 31;
        c.columns = 31;
        c.width = width;
        c.height = 30.0;
        const auto f = [&](double x, double y) { return std::sin(2 * x / width) + std::cos(1.5 * y / 30); };
        const double dx = width / 30;
        for (std::size_t i = 0; i < 31; i += 3)
            for (std::size_t j = 0; j < 31; j += 3) c.samples.emplace_back(j * dx, i * 1.0, f(j * dx, i * 1.0));
        c.residual = 1e-7;
        c.maxIteration = 4000;
        Inputs run = make_run(c);
        start(run);
        EXPECT_TRUE(run.result.succeeded) << width;
        for (const Point3D& p : c.samples) {
            const auto j = static_cast<long long>(std::lround(p.x / dx));
            const auto i = static_cast<long long>(std::lround(p.y));
            EXPECT_NEAR((*run.grid)(i, j), p.z, 1e-4) << width << " at " << i << ", " << j;
        }
        double worst = 0;
        for (std::size_t i = 0; i < 31; ++i)
            for (std::size_t j = 0; j < 31; ++j)
                worst = std::max(worst, std::fabs((*run.grid)(i, j) - f(j * dx, i * 1.0)));
        EXPECT_LT(worst, 0.01) << width;
    }
}

// Off-node samples on square cells converge too; the grid passes near them.
TEST(Convergence, OffNodeSamplesOnSquareCells) {
    Case c = varied_case(80, 28.0, 23.0);
    c.residual = 1e-7;
    c.maxIteration = 100000;
    Inputs run = make_run(c);
    start(run);
    EXPECT_TRUE(run.result.succeeded) << run.result.rejection();
    EXPECT_LT(run.result.passes, c.maxIteration);
    const auto [lo, hi] = z_range(run);
    EXPECT_GT(lo, -3.0);
    EXPECT_LT(hi, 3.0);
}

// ---------------------------------------------------------------------------
// Pass loop and stop rules

TEST(PassLoop, NoPassWithZeroLimit) {
    Case c = varied_case();
    c.maxIteration = 0;
    Inputs run = make_run(c);
    fill_grid(run, c, [](double x, double) { return x; });
    const auto before = values(*run.grid);
    start(run);
    EXPECT_EQ(run.result.passes, 0u);
    EXPECT_FALSE(run.result.succeeded);
    EXPECT_EQ(values(*run.grid), before);
    const auto& lines = run.lines;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Iterating: 0");
}

// Residual 0 still runs: a zero surface changes nothing at all in its first
// pass and stops there; varied data runs to the limit.
TEST(PassLoop, ResidualZeroRunsAtLeastOnePass) {
    {
        Case c = varied_case(5);
        for (Point3D& p : c.samples) p.z = 0.0;
        c.residual = 0.0;
        Inputs run = make_run(c);
        start(run);
        EXPECT_EQ(run.result.passes, 1u);
        EXPECT_TRUE(run.result.succeeded);
    }
    {
        Case c = varied_case();
        c.residual = 0.0;
        c.maxIteration = 6;
        Inputs run = make_run(c);
        start(run);
        EXPECT_EQ(run.result.passes, 6u);
        EXPECT_FALSE(run.result.succeeded);
    }
}

// A NaN change anywhere ends the run after that pass without success, for
// any position of the NaN node and any thread count.
TEST(PassLoop, NaNChangeEndsTheRunUnsuccessfully) {
    struct Row {
        long long row, column;
    };
    for (const Row at : {Row{0, 0}, Row{23, 28}, Row{11, 14}}) {
        for (const std::size_t threads : {0u, 1u, 2u, 8u}) {
            Case c = varied_case();
            c.multiThreads = threads != 0;
            c.threads = threads;
            Inputs run = make_run(c);
            (*run.grid)(at.row, at.column) = kNaN;
            start(run);
            EXPECT_EQ(run.result.passes, 1u) << at.row << " " << threads;
            EXPECT_FALSE(run.result.succeeded) << at.row << " " << threads;
        }
    }
}

TEST(PassLoop, LineSequenceFor250Passes) {
    Case c = varied_case();
    c.residual = 0.0;
    c.maxIteration = 250;
    Inputs run = make_run(c);
    start(run);
    ASSERT_EQ(run.result.passes, 250u);
    const auto& lines = run.lines;
    ASSERT_EQ(lines.size(), 9u);
    const std::string bar(39, '=');
    const auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(lines[0], " Start interpolations:"));
    EXPECT_EQ(lines[0].size(), 19 + std::string(" Start interpolations:").size());
    EXPECT_EQ(lines[1], bar);
    EXPECT_EQ(lines[2], "Iterating: 0");
    EXPECT_EQ(lines[3], "Iterating: 0");
    EXPECT_EQ(lines[4], "Iterating: 0");
    EXPECT_EQ(lines[5], "Iterating: 100");
    EXPECT_EQ(lines[6], "Iterating: 200");
    EXPECT_EQ(lines[7], bar);
    EXPECT_TRUE(endsWith(lines[8], " Completed interpolations:\n"));
}

// Abort (through the interpolator): the pass in progress finishes and the
// grid holds its values, but a run stopped before it settled is no success;
// the same number of passes without abort gives the same grid.
TEST(PassLoop, AbortMidRun) {
    Case c = varied_case();
    c.residual = 0.0;
    c.maxIteration = 1000000;
    Inputs run = make_run(c);
    std::thread worker([&] { start_member(run); });
    std::string seen;
    while (seen.find("Iterating: 100\n") == std::string::npos) {
        seen += run.interpolator->get_progress_msg();
        std::this_thread::yield();
    }
    run.interpolator->abort();
    worker.join();
    const std::size_t passes = Access::state(*run.interpolator).passes;
    EXPECT_GT(passes, 100u);
    EXPECT_LT(passes, c.maxIteration);
    EXPECT_FALSE(run.interpolator->is_succeeded());
    EXPECT_EQ(run.interpolator->result_rejection().rfind(
                  "Result rejected: not settled after " + std::to_string(passes) + " passes (stopped): ", 0),
              0u)
        << run.interpolator->result_rejection();

    Case again = c;
    again.maxIteration = passes;
    Inputs plain = make_run(again);
    start(plain);
    EXPECT_EQ(values(*plain.grid), values(*run.grid));
}

TEST(PassLoop, NarrowGridsRun) {
    struct Row {
        std::size_t rows, columns;
    };
    for (const Row row : {Row{2, 9}, Row{9, 2}, Row{2, 2}}) {
        Case c;
        c.rows = row.rows;
        c.columns = row.columns;
        c.width = 8.0;
        c.height = 8.0;
        c.samples = {{0.0, 0.0, 1.0}, {8.0, 8.0, 3.0}, {3.1, 4.2, 2.0}};
        c.maxIteration = 50;
        Inputs run = make_run(c);
        start(run);
        for (const double v : values(*run.grid)) EXPECT_FALSE(std::isnan(v)) << row.rows << " x " << row.columns;
    }
}

TEST(Stage, WrongMethodFailsBeforeAnything) {
    Case c = varied_case();
    Inputs run = make_run(c);
    testing::internal::CaptureStderr();
    try {
        start_member(run, qel::InterpolationMethod::Undefined);
        FAIL() << "method 0 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Function: start_interpolation"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Error: Only support minimum curvature interpolations method right now."),
                  std::string::npos);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(run.interpolator->get_progress_msg().empty());
}

TEST(Stage, InputsThatDoNotFitAreRefused) {
    struct Row {
        const char* name;
        std::function<void(Inputs&)> spoil;
        const char* message;
    };
    const std::vector<Row> rows{
        {"no grid", [](Inputs& r) { r.grid.reset(); }, "Target matrix not have been initialized"},
        {"no constraint", [](Inputs& r) { r.constraint.reset(); }, "Constraint matrix does not match the grid"},
        {"constraint shape", [](Inputs& r) { r.constraint = std::make_shared<Matrix<Point3D>>(3, 3); },
         "Constraint matrix does not match the grid"},
        {"faults without masks", [](Inputs& r) { r.pointInFault.reset(); }, "Fault matrices do not match the grid"},
    };
    for (const Row& row : rows) {
        Case c = varied_case();
        c.faults.push_back(qel::Fault("f", {{10.5, -1.0}, {10.5, 30.0}}));
        Inputs run = make_run(c);
        vertical_fault_masks(run, c, 10.5);
        row.spoil(run);
        testing::internal::CaptureStderr();
        try {
            start_member(run);
            ADD_FAILURE() << row.name << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << row.name;
        }
        testing::internal::GetCapturedStderr();
    }
}

TEST(Stage, ConstraintHoldsCellsAndFaultHoldersAreReleased) {
    Case c = varied_case(0);
    c.samples = {{0.0, 0.0, 0.0}, {28.0, 23.0, 1.0}, {3.5, 4.25, 7.0}};  // spacing 1 x 1
    c.faults.push_back(qel::Fault("f", {{10.5, -1.0}, {10.5, 30.0}}));
    c.maxIteration = 2;
    Inputs run = make_run(c);
    vertical_fault_masks(run, c, 10.5);
    start_member(run);
    // The sample (3.5, 4.25) is bound to node (row 4, column 3) at world
    // offsets (0.5, 0.25) and to node (4, 4) at (-0.5, 0.25); with unit
    // spacing both hold (0.5, 0.25, 7) in cells after the run.
    for (const long long column : {3LL, 4LL}) {
        const Point3D cp = (*run.constraint)(4, column);
        EXPECT_DOUBLE_EQ(cp.x, 0.5) << column;
        EXPECT_DOUBLE_EQ(cp.y, 0.25) << column;
        EXPECT_DOUBLE_EQ(cp.z, 7.0) << column;
    }
    EXPECT_FALSE(run.pointInFault);
    EXPECT_FALSE(run.faultAffect);
}

// The elements of a constraint matrix as bytes, so that NaN payloads and
// signed zeros count.
std::vector<unsigned char> constraint_bytes(const Matrix<Point3D>& m) {
    std::vector<unsigned char> bytes(m.size() * sizeof(Point3D));
    if (m.size() > 0) std::memcpy(bytes.data(), &*m.begin(), bytes.size());
    return bytes;
}

// A parked constraint comes back bit for bit, whatever its elements: the
// node without a sample (all NaN) is the common value, and the elements
// that differ from it in any bit are kept.
TEST(Stage, ParkedConstraintComesBackBitForBit) {
    const double otherNaN = -std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::size_t rows, columns;
        std::vector<std::pair<std::size_t, Point3D>> set;  // flat index, element; the rest Point3D()
    };
    const std::vector<Row> rows{
        {"no samples", 3, 4, {}},
        {"mixed", 5, 7, {{0, {0.5, 0.25, 7.0}}, {9, {0.0, -0.0, -0.0}}, {20, {kNaN, 1.0, 2.0}}, {34, {otherNaN, kNaN, kNaN}}}},
        {"a sample at every node", 2, 2, {{0, {0.1, 0.2, 1.0}}, {1, {0.3, 0.4, 2.0}}, {2, {0.5, 0.6, 3.0}}, {3, {0.0, 0.0, 4.0}}}},
        {"one node", 1, 1, {{0, {0.0, 0.0, 5.0}}}},
    };
    for (const Row& row : rows) {
        auto constraint = std::make_shared<Matrix<Point3D>>(row.rows, row.columns, Point3D());
        for (const auto& [flat, p] : row.set) (*constraint)[static_cast<long long>(flat)] = p;
        const std::vector<unsigned char> before = constraint_bytes(*constraint);
        qel::ParkedConstraint parked;
        parked.park(constraint);
        EXPECT_TRUE(parked.parked()) << row.name;
        EXPECT_FALSE(constraint) << row.name << ": the matrix is released";
        parked.restore(constraint);
        ASSERT_TRUE(constraint) << row.name;
        EXPECT_EQ(constraint->shape(), qel::Shape(row.rows, row.columns)) << row.name;
        EXPECT_EQ(constraint_bytes(*constraint), before) << row.name;
    }
}

// A matrix that another owner shares, or one without elements, is left as
// it is: parking it would free nothing.
TEST(Stage, SharedOrEmptyConstraintIsNotParked) {
    auto shared = std::make_shared<Matrix<Point3D>>(2, 3, Point3D());
    const auto other = shared;
    auto empty = std::make_shared<Matrix<Point3D>>();
    std::shared_ptr<Matrix<Point3D>> none;
    for (auto* constraint : {&shared, &empty, &none}) {
        const Matrix<Point3D>* held = constraint->get();
        qel::ParkedConstraint parked;
        parked.park(*constraint);
        EXPECT_FALSE(parked.parked());
        parked.restore(*constraint);
        EXPECT_EQ(constraint->get(), held);
    }
}

// The iteration member parks the constraint while it runs: the matrix it
// leaves is the one a run that could not park it leaves, bit for bit, with
// and without a fault and on a grid that takes the coarse cycles.
TEST(Stage, ConstraintAfterTheRunIsTheSameWhetherParkedOrNot) {
    for (const bool fault : {false, true}) {
        std::vector<unsigned char> bytes[2];
        std::vector<double> grids[2];
        for (const bool share : {false, true}) {
            Case c = varied_case(200, 99.0, 79.0);
            c.rows = 80;
            c.columns = 100;
            c.maxIteration = 300;
            if (fault) c.faults.push_back(qel::Fault("f", {{40.5, -1.0}, {40.5, 90.0}}));
            Inputs run = make_run(c);
            if (fault) vertical_fault_masks(run, c, 40.5);
            const auto held = share ? run.constraint : nullptr;
            start_member(run);
            ASSERT_TRUE(run.constraint);
            EXPECT_EQ(run.constraint == held, share) << "a shared matrix stays where it is";
            bytes[share] = constraint_bytes(*run.constraint);
            grids[share] = values(*run.grid);
        }
        EXPECT_EQ(bytes[0], bytes[1]) << "fault " << fault;
        EXPECT_EQ(grids[0], grids[1]) << "fault " << fault;
    }
}

// ---------------------------------------------------------------------------
// Blanking

TEST(Blanking, LevelsAgainstFaultAffectValues) {
    struct Row {
        signed char level;
        bool faults;
        bool target;  // iterate the interpolator's target (not a coarse grid)
        std::size_t blanked;
    };
    // Affect values 1, 2, 4, 8, 16 at five nodes, 0 elsewhere.
    const std::vector<Row> rows{
        {-1, true, true, 0},   // off
        {0, true, true, 5},    // 2^0 = 1: every node in a fault
        {2, true, true, 3},    // 4, 8, 16
        {4, true, true, 1},    // 16 only
        {5, true, true, 0},    // above the largest value
        {31, true, true, 0},   // beyond a 32-bit threshold
        {127, true, true, 0},  // the largest level
        {0, false, true, 0},   // no faults: nothing blanked
        {0, true, false, 0},   // a coarse run does not blank
    };
    for (const Row& row : rows) {
        Case c = varied_case();
        c.maxIteration = 3;
        c.faultEdgeLevel = row.level;
        if (row.faults) c.faults.push_back(qel::Fault("f", {{10.5, -1.0}, {10.5, 30.0}}));
        Inputs run = make_run(c);
        run.pointInFault = std::make_shared<Matrix<double>>(c.rows, c.columns);
        run.pointInFault->zeros();
        run.faultAffect = std::make_shared<Matrix<double>>(c.rows + 4, c.columns + 4);
        run.faultAffect->zeros();
        for (int n = 0; n < 5; ++n) (*run.faultAffect)(4 + n, 6 + n) = std::ldexp(1.0, n);
        if (!row.target) {
            run.grid = std::make_shared<Matrix<double>>(c.rows, c.columns);  // not the target
            run.grid->zeros();
        }
        // The interpolator decides which runs blank: the target's, with faults.
        start_member(run);
        EXPECT_EQ(Access::state(*run.interpolator).noDataNodes, row.blanked) << int(row.level);
        std::size_t infinite = 0;
        for (const double v : values(*run.grid)) infinite += std::isinf(v) ? 1 : 0;
        EXPECT_EQ(infinite, row.blanked) << int(row.level);
    }
}

// The stage blanks at the level it is given, whenever it has the fault
// matrices, leaves the blanked nodes out of its check and counts them.
TEST(Blanking, StageBlanksAtItsLevel) {
    for (const signed char level : {-1, 0, 2, 4, 5}) {
        Case c = varied_case();
        c.maxIteration = 3;
        c.faultEdgeLevel = level;
        Inputs run = make_run(c);
        run.pointInFault = std::make_shared<Matrix<double>>(c.rows, c.columns);
        run.pointInFault->zeros();
        run.faultAffect = std::make_shared<Matrix<double>>(c.rows + 4, c.columns + 4);
        run.faultAffect->zeros();
        for (int n = 0; n < 5; ++n) (*run.faultAffect)(4 + n, 6 + n) = std::ldexp(1.0, n);
        start(run);
        // Nodes with affect values 2^n >= 2^level, n = 0 ... 4.
        const std::size_t want = level < 0 ? 0 : static_cast<std::size_t>(std::max(0, 5 - level));
        EXPECT_EQ(run.result.blanked, want) << int(level);
        std::size_t infinite = 0;
        for (const double v : values(*run.grid)) infinite += std::isinf(v) ? 1 : 0;
        EXPECT_EQ(infinite, want) << int(level);
        EXPECT_TRUE(run.result.check.sound()) << int(level);
    }
}

}  // namespace
