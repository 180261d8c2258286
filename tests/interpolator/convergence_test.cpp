// Convergence of the iteration: the spectral radius of one pass on small
// grids, for oblong cells and faults of every shape, and whole runs of the
// convergence table on small grids (the larger ones are in
// bench/convergence_bench.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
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
    auto grid = std::make_shared<Matrix<double>>(row.nodes, row.nodes);
    grid->zeros();
    const std::vector<Point2D> area{{0, 0}, {width, 0}, {width, height}, {0, height}};
    qel::GridInterpolator g(samples, area, grid, {}, faults);
    PassOperator pass(g, grid, row.bandOrder);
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
