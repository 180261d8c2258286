// Convergence of the iteration: the spectral radius of one pass on small
// grids, for oblong cells and faults of every shape, and whole runs of the
// convergence table on small grids (the larger ones are in
// bench/convergence_bench.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interpolator/pass_operator.h"

namespace {

using namespace halvern_test;

// ---------------------------------------------------------------------------
// Spectral radius of one pass

struct SpectralRow {
    const char* why;
    std::size_t nodes;     // nodes x nodes grid over [0, (nodes - 1) r] x [0, nodes - 1]
    double r;              // x spacing / y spacing
    std::size_t samples;   // random samples (off the nodes), z irrelevant
    unsigned seed;
    std::vector<std::vector<Point2D>> faults;  // in cells; x is scaled by r
    bool bandOrder;
};

void PrintTo(const SpectralRow& row, std::ostream* out) { *out << row.why; }

class PassSpectrum : public testing::TestWithParam<SpectralRow> {};

// rho(A) <= ||A^k||^(1/k): the bound below 1 proves that the pass contracts
// every error, so the iteration converges from any start.
TEST_P(PassSpectrum, RadiusIsBelowOne) {
    const SpectralRow& row = GetParam();
    const double width = static_cast<double>(row.nodes - 1) * row.r;
    const double height = static_cast<double>(row.nodes - 1);
    std::mt19937 gen(row.seed);
    std::uniform_real_distribution<double> ux(0.0, width), uy(0.0, height);
    std::vector<Point3D> samples;
    for (std::size_t n = 0; n < row.samples; ++n) samples.emplace_back(ux(gen), uy(gen), 1.0);
    std::vector<qel::Fault> faults;
    for (const auto& line : row.faults) {
        std::vector<Point2D> points;
        for (const Point2D& p : line) points.emplace_back(p.x * row.r, p.y);
        faults.emplace_back("f", points);
    }
    const std::vector<Point2D> area{{0, 0}, {width, 0}, {width, height}, {0, height}};
    PassOperator pass(samples, area, faults, row.nodes, row.nodes, row.bandOrder);
    ASSERT_GT(pass.data_nodes(), 0u) << row.why;
    const double bound = spectral_radius_bound(pass.matrix(), pass.size(), 18);
    EXPECT_LT(bound, 1.0) << row.why;
}

// 15 x 15 grids; 60 samples are about 0.3 per cell, 200 about 1 per cell.
INSTANTIATE_TEST_SUITE_P(
    OblongCells, PassSpectrum,
    testing::Values(SpectralRow{"r 1, 0.3 per cell", 15, 1.0, 60, 1, {}, true},
                    SpectralRow{"r 2, 0.3 per cell", 15, 2.0, 60, 2, {}, true},
                    SpectralRow{"r 0.5, 0.3 per cell", 15, 0.5, 60, 3, {}, true},
                    SpectralRow{"r 4, 0.3 per cell", 15, 4.0, 60, 4, {}, true},
                    SpectralRow{"r 0.25, 0.3 per cell", 15, 0.25, 60, 5, {}, true},
                    SpectralRow{"r 2, 1 per cell", 15, 2.0, 200, 6, {}, true},
                    SpectralRow{"r 0.25, 1 per cell, row order", 15, 0.25, 200, 7, {}, false},
                    SpectralRow{"r 4, 1 per cell, row order", 15, 4.0, 200, 8, {}, false},
                    SpectralRow{"r 1.4, 0.3 per cell", 15, 1.4, 60, 9, {}, true},
                    SpectralRow{"r 0.7, 0.3 per cell", 15, 0.7, 60, 10, {}, true}),
    [](const testing::TestParamInfo<SpectralRow>& info) { return "row" + std::to_string(info.index); });

}  // namespace

#include "interpolator/convergence_table.h"

namespace {

using namespace halvern_test;

// ---------------------------------------------------------------------------
// Spectral radius of one pass with faults: the table's geometries on about
// 14 x 14 cells with one sample per cell. Every compartment then has data,
// so every mode is damped; nine and nine crossing faults leave compartments
// without any, whose planes stay as they are (eigenvalue 1): there the bound
// may exceed 1 only by what a bounded power allows, 1 + ln(C) / 2^18.
struct FaultSpectralRow {
    const char* geometry;
    double r;
    double slack;  // allowed excess of the bound over 1
};

void PrintTo(const FaultSpectralRow& row, std::ostream* out) { *out << row.geometry << " r " << row.r; }

class FaultPassSpectrum : public testing::TestWithParam<FaultSpectralRow> {};

TEST_P(FaultPassSpectrum, NoModeGrows) {
    const FaultSpectralRow& row = GetParam();
    const auto geometries = fault_geometries();
    const FaultGeometry* geometry = nullptr;
    for (const FaultGeometry& g : geometries)
        if (std::string(g.name) == row.geometry) geometry = &g;
    ASSERT_NE(geometry, nullptr);
    const std::size_t n = 14;
    const auto [cx, cy] = table_cells(row.r, n);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<Point3D> samples;
    for (std::size_t k = 0; k < n * n; ++k) {
        const double x = u(gen), y = u(gen);
        samples.emplace_back(x, y, table_surface(x, y));
    }
    std::vector<qel::Fault> faults;
    for (const auto& line : geometry->lines) {
        std::vector<Point2D> points;
        for (const Point2D& p : line) points.emplace_back(p.x * 1000.0, p.y * 1000.0);
        faults.emplace_back("f", points);
    }
    PassOperator pass(samples, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, faults, cy + 1, cx + 1, true);
    if (!faults.empty()) {
        EXPECT_GT(pass.near_fault_nodes(), 0u);
    }
    const double bound = spectral_radius_bound(pass.matrix(), pass.size(), 18);
    EXPECT_LT(bound, 1.0 + row.slack) << row.geometry << " r " << row.r;
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, FaultPassSpectrum,
    testing::Values(FaultSpectralRow{"diagonal", 0.25, 0}, FaultSpectralRow{"diagonal", 1, 0},
                    FaultSpectralRow{"diagonal", 4, 0}, FaultSpectralRow{"shallow", 0.25, 0},
                    FaultSpectralRow{"shallow", 1, 0}, FaultSpectralRow{"shallow", 4, 0},
                    FaultSpectralRow{"corner_cut", 0.25, 0}, FaultSpectralRow{"corner_cut", 1, 0},
                    FaultSpectralRow{"corner_cut", 4, 0}, FaultSpectralRow{"through_border", 0.25, 0},
                    FaultSpectralRow{"through_border", 1, 0}, FaultSpectralRow{"through_border", 4, 0},
                    FaultSpectralRow{"bent", 0.25, 0}, FaultSpectralRow{"bent", 1, 0}, FaultSpectralRow{"bent", 4, 0},
                    FaultSpectralRow{"closed", 0.25, 0}, FaultSpectralRow{"closed", 1, 0},
                    FaultSpectralRow{"closed", 4, 0}, FaultSpectralRow{"meeting", 0.25, 0},
                    FaultSpectralRow{"meeting", 1, 0}, FaultSpectralRow{"meeting", 4, 0},
                    FaultSpectralRow{"crossing_9_9", 0.25, 1e-4}, FaultSpectralRow{"crossing_9_9", 1, 1e-4},
                    FaultSpectralRow{"crossing_9_9", 4, 1e-4}),
    [](const testing::TestParamInfo<FaultSpectralRow>& info) {
        std::string name = info.param.geometry;
        name += info.param.r < 1 ? "_r_quarter" : info.param.r > 1 ? "_r4" : "_r1";
        return name;
    });

// ---------------------------------------------------------------------------
// The convergence table on about 24 x 24 cells: every run settles within
// the tool's default pass limit with finite nodes, and its error against the
// analytic surface stays within the largest error that square cells without
// faults give on the same samples; away from the faults (three cells and
// more) the root mean square does, and over the whole grid too. Nodes inside
// the closed fault have no data and are not counted.
struct TableRow {
    const char* geometry;
    double r;
    double density;
    std::size_t n = 24;  // about n x n cells
};

void PrintTo(const TableRow& row, std::ostream* out) {
    *out << row.geometry << " r " << row.r << " density " << row.density << " n " << row.n;
}

const TableResult& reference_run(double density, std::size_t n) {
    static std::map<std::pair<double, std::size_t>, TableResult> runs;
    static const auto geometries = fault_geometries();
    const auto key = std::make_pair(density, n);
    if (runs.count(key) == 0) runs[key] = run_table_case({&geometries[0], 1.0, density, n});
    return runs[key];
}

class ConvergenceTable : public testing::TestWithParam<TableRow> {};

TEST_P(ConvergenceTable, ConvergesToTheSurface) {
    const TableRow& row = GetParam();
    const auto geometries = fault_geometries();
    const FaultGeometry* geometry = nullptr;
    for (const FaultGeometry& g : geometries)
        if (std::string(g.name) == row.geometry) geometry = &g;
    ASSERT_NE(geometry, nullptr);
    const TableResult& reference = reference_run(row.density, row.n);
    ASSERT_TRUE(reference.succeeded);
    // The tool's default pass limit: the sparse rows settle in up to a few
    // thousand passes, more than twice the node count of grids this small.
    const TableResult got =
        run_table_case({geometry, row.r, row.density, row.n, 1, {{"max_iteration", std::size_t{20000}}}});
    EXPECT_TRUE(got.succeeded) << got.passes << " of " << got.passLimit << " passes";
    EXPECT_LT(got.passes, got.passLimit);
    EXPECT_EQ(got.nonFinite, 0u);
    EXPECT_LE(got.rmsFar, reference.largest) << "reference rms " << reference.rms;
    EXPECT_LE(got.rms, reference.largest) << "reference rms " << reference.rms;
}

std::vector<TableRow> table_rows() {
    std::vector<TableRow> rows;
    for (const char* g : {"none", "diagonal", "shallow", "corner_cut", "through_border", "bent", "closed", "meeting"}) {
        for (const double r : {0.25, 0.5, 1.0, 2.0, 4.0}) rows.push_back({g, r, 1.0});
        // At 0.3 samples per cell r = 0.25 and 4 need nearly the whole pass
        // limit on grids this small without any fault too (1104 and 1110 of
        // 1274 passes): the anisotropic operator's own slowness. The
        // benchmark covers them on larger grids.
        for (const double r : {0.5, 1.0, 2.0}) rows.push_back({g, r, 0.3});
    }
    // One sample per twenty cells needs more passes than the limit gives on
    // grids this small (SparseDataOnASmallGrid below); on about 100 x 100
    // cells the benchmark's table converges for every geometry but nine and
    // nine crossing faults. Three of its rows, a fault through two corners,
    // one through two borders and a bent one, at both sides of r = 1.
    rows.push_back({"diagonal", 1.0, 0.05, 100});
    rows.push_back({"through_border", 2.0, 0.05, 100});
    rows.push_back({"bent", 0.5, 0.05, 100});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Runs, ConvergenceTable, testing::ValuesIn(table_rows()),
                         [](const testing::TestParamInfo<TableRow>& info) {
                             std::string name = info.param.geometry;
                             const double r = info.param.r;
                             name += r == 0.25 ? "_r_quarter" : r == 0.5 ? "_r_half" : r == 1 ? "_r1" : r == 2 ? "_r2" : "_r4";
                             const double d = info.param.density;
                             name += d == 1.0 ? "_dense" : d == 0.3 ? "_sparse" : "_very_sparse";
                             if (info.param.n != 24) name += "_n" + std::to_string(info.param.n);
                             return name;
                         });

// Nine and nine crossing faults on a grid this small leave compartments of a
// few cells without a sample; no mode grows there, the run ends before the
// pass limit with finite nodes, and the result check reports the grid as no
// result (their nodes keep the first estimate, far outside the data).
TEST(ConvergenceTable, CrossingFaultsOnASmallGridEndWithoutGrowth) {
    const auto geometries = fault_geometries();
    for (const double r : {0.25, 1.0, 4.0}) {
        const TableResult got = run_table_case({&geometries.back(), r, 1.0, 24});
        EXPECT_LT(got.passes, got.passLimit) << r;
        EXPECT_EQ(got.nonFinite, 0u) << r;
    }
}

// One sample per twenty cells on about 14 x 14 cells (10 samples), no
// fault: the slowest mode of one pass shrinks so little per pass that the
// default pass limit (twice the node count) does not even halve it, with
// square cells as with oblong ones. The run then reaches the limit and
// reports failure; given passes enough (hundreds of times the limit, until
// the change still to come is within the bound) it settles. This is the
// iteration's own slowness with sparse data, not an instability.
class SparseDataOnASmallGrid : public testing::TestWithParam<double> {};

TEST_P(SparseDataOnASmallGrid, NeedsMorePassesThanTheLimitAndSaysSo) {
    const double r = GetParam();
    const std::size_t n = 14;
    const auto geometries = fault_geometries();
    const auto [cx, cy] = table_cells(r, n);
    PassOperator pass(table_samples(0.05, n, 1), {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, {}, cy + 1, cx + 1,
                      true);
    const double bound = spectral_radius_bound(pass.matrix(), pass.size(), 18);
    const std::size_t limit = 2 * pass.size();
    EXPECT_LT(bound, 1.0);
    EXPECT_GT(std::pow(bound, static_cast<double>(limit)), 0.5) << "bound " << bound;

    const TableResult capped = run_table_case({&geometries[0], r, 0.05, n});
    EXPECT_EQ(capped.passes, capped.passLimit);
    EXPECT_FALSE(capped.succeeded);
    const TableResult longer =
        run_table_case({&geometries[0], r, 0.05, n, 1, {{"max_iteration", std::size_t{400} * limit}}});
    EXPECT_TRUE(longer.succeeded) << longer.passes << " passes";
    EXPECT_LT(longer.passes, longer.passLimit);
    EXPECT_EQ(longer.nonFinite, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ratios, SparseDataOnASmallGrid, testing::Values(0.25, 1.0, 4.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return info.param < 1 ? std::string("r_quarter") : info.param > 1 ? "r4" : "r1";
                         });

}  // namespace

namespace {

using namespace halvern_test;

// ---------------------------------------------------------------------------
// A fault still cuts the surface: a plane with a throw of 100 across a
// slanted fault that runs out across two borders (straight, or bent once),
// sampled on both sides, one sample per cell; converged (residual 1e-6) each
// side is the plane within 1 % of the throw at every node two cells or more
// from the fault. Without the fault the iteration smooths the step away.
struct ThrowRow {
    const char* why;
    std::vector<Point2D> fault;  // monotone in x, world coordinates
    double r;
    bool withFault;
};

void PrintTo(const ThrowRow& row, std::ostream* out) { *out << row.why; }

class ThrowAcrossAFault : public testing::TestWithParam<ThrowRow> {};

TEST_P(ThrowAcrossAFault, IsKeptOnEachSide) {
    const ThrowRow& row = GetParam();
    const std::vector<Point2D>& f = row.fault;
    // Above the fault line (the segment over x) lies the raised block.
    const auto above = [&](double x, double y) {
        std::size_t k = 0;
        while (k + 2 < f.size() && x > f[k + 1].x) ++k;
        const Point2D& a = f[k];
        const Point2D& b = f[k + 1];
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) > 0;
    };
    const auto plane = [&](double x, double y) { return 500 + 0.1 * x + 0.05 * y + (above(x, y) ? 100.0 : 0.0); };
    const auto distance = [&](double x, double y) {
        double d = 1e300;
        for (std::size_t k = 0; k + 1 < f.size(); ++k) d = std::min(d, segment_distance({x, y}, f[k], f[k + 1]));
        return d;
    };
    const auto [cx, cy] = table_cells(row.r, 40);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<Point3D> samples;
    for (int k = 0; k < 40 * 40; ++k) {
        const double x = u(gen), y = u(gen);
        samples.emplace_back(x, y, plane(x, y));
    }
    auto target = std::make_shared<Matrix<double>>(cy + 1, cx + 1);
    target->zeros();
    std::vector<qel::Fault> faults;
    if (row.withFault) faults.emplace_back("f", f);
    qel::GridInterpolator g(samples, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, target, {}, faults);
    g.update_grid_params({{"residual", 1e-6}});
    g.start(qel::InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(g.is_succeeded()) << row.why;
    const double dx = 1000.0 / static_cast<double>(cx), dy = 1000.0 / static_cast<double>(cy);
    double worst = 0.0;
    for (std::size_t i = 0; i <= cy; ++i) {
        for (std::size_t j = 0; j <= cx; ++j) {
            const double x = static_cast<double>(j) * dx, y = static_cast<double>(i) * dy;
            if (distance(x, y) < 2.0 * std::max(dx, dy)) continue;
            worst = std::max(worst, std::fabs((*target)(static_cast<long long>(i), static_cast<long long>(j)) - plane(x, y)));
        }
    }
    // Without the fault the same bound fails.
    if (row.withFault) {
        EXPECT_LT(worst, 1.0) << row.why;
    } else {
        EXPECT_GT(worst, 2.0) << row.why;
    }
}

const std::vector<Point2D> straight{{-50, 180}, {1050, 760}};
const std::vector<Point2D> bent{{-50, 620}, {430, 380}, {1050, 530}};

INSTANTIATE_TEST_SUITE_P(
    Faults, ThrowAcrossAFault,
    testing::Values(ThrowRow{"straight, r 1", straight, 1.0, true}, ThrowRow{"straight, r 2", straight, 2.0, true},
                    ThrowRow{"straight, r 0.5", straight, 0.5, true}, ThrowRow{"bent, r 1", bent, 1.0, true},
                    ThrowRow{"bent, r 2", bent, 2.0, true},
                    // Control: the same samples without the fault.
                    ThrowRow{"straight, no fault", straight, 1.0, false}),
    [](const testing::TestParamInfo<ThrowRow>& info) { return "row" + std::to_string(info.index); });

// ---------------------------------------------------------------------------
// The oblong-cell equation beside the square-cell one: exchanging x and y
// (the grid transposed, r to 1 / r) gives the transposed grid, and a ratio a
// rounding step from 1 gives the grid of r = 1, both to within what the
// convergence threshold leaves (the sweeps visit the nodes in other orders).
struct Sided {
    std::vector<double> values;
    std::size_t rows, columns;
};

Sided run_sided(double width, double height, std::size_t rows, std::size_t columns, bool transposed) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Point3D> samples;
    for (int k = 0; k < 150; ++k) {
        const double a = u(gen), b = u(gen);
        const double z = 10 * std::sin(3 * a) + 5 * std::cos(2 * b) + 7 * a * b;
        samples.emplace_back(transposed ? b * width : a * width, transposed ? a * height : b * height, z);
    }
    auto target = std::make_shared<Matrix<double>>(rows, columns);
    target->zeros();
    qel::GridInterpolator g(samples, {{0, 0}, {width, 0}, {width, height}, {0, height}}, target, {}, {});
    g.update_grid_params({{"residual", 1e-8}, {"use_multi_threads", false}, {"max_iteration", std::size_t{20000}}});
    g.start(qel::InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(g.is_succeeded());
    return {std::vector<double>(target->begin(), target->end()), rows, columns};
}

TEST(OblongCells, ExchangingXAndYTransposesTheGrid) {
    // 21 columns of 20 and 31 rows of 5: r = 4; transposed r = 1 / 4.
    const Sided a = run_sided(400.0, 150.0, 31, 21, false);
    const Sided b = run_sided(150.0, 400.0, 21, 31, true);
    double worst = 0.0;
    for (std::size_t i = 0; i < a.rows; ++i)
        for (std::size_t j = 0; j < a.columns; ++j)
            worst = std::max(worst, std::fabs(a.values[i * a.columns + j] - b.values[j * b.columns + i]));
    EXPECT_LT(worst, 1e-5);
}

TEST(OblongCells, RatioNextToOneGivesTheSquareCellGrid) {
    const Sided square = run_sided(300.0, 300.0, 31, 31, false);
    const Sided near = run_sided(300.0 * (1 + 1e-12), 300.0, 31, 31, false);
    double worst = 0.0;
    for (std::size_t n = 0; n < square.values.size(); ++n) worst = std::max(worst, std::fabs(square.values[n] - near.values[n]));
    EXPECT_LT(worst, 1e-5);
}

}  // namespace
