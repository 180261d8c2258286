// Plain and mixed passes side by side on a grid the size of the cascade's
// coarse grids: 501 x 501 nodes over the square with 10 000 samples of the
// table surface, with and without a fault, from the surface plus a smooth
// error of 10 (about what a transfer from the coarser grid leaves). Each
// benchmark is one run as a cascade grid runs: plain to the residual 1e-4
// times the z range, or mixed from pass 512 on to a tenth of that; compare
// the time and the counters:
//
//   passes   passes made (limit 20 000)
//   ok       the run settled
//   error    the largest distance from a mixed run to a bound 10^4 times
//            smaller, against the bound (`bound`): the mixed sequence can
//            look settled while still several bounds away, which is why
//            the target grid iterates plain
//
// Arguments: fault geometry (index into fault_geometries: 0 none,
// 1 diagonal, 4 through the border), mixing depth (0: plain).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "convergence_cases.h"
#include "qestages_priv.h"

namespace {

using namespace halvern_test;

constexpr std::size_t kNodes = 501;

struct Run {
    qel::IterationResult result;
    std::vector<double> grid;
};

Run settle(std::size_t geometry, std::size_t depth, double share) {
    const std::vector<qel::Fault> faults = table_faults(fault_geometries()[geometry]);
    const std::vector<qel::Point3D> samples = table_samples(0.04, kNodes - 1, 7);
    const auto grid = qel::GridGeometry::spanning({0.0, 1000.0}, {0.0, 1000.0}, kNodes, kNodes);
    std::shared_ptr<qel::Matrix<double>> pointInFault, faultAffect;
    qel::build_fault_impact(grid, faults, {}, pointInFault, faultAffect);
    qel::Matrix<double> values(kNodes, kNodes, 0.0);
    std::shared_ptr<qel::Matrix<qel::Point3D>> constraint;
    qel::build_constraints(grid, samples, {}, faults, {}, values, constraint);
    const double h = 1000.0 / static_cast<double>(kNodes - 1);
    for (std::size_t i = 0; i < kNodes; ++i) {
        for (std::size_t j = 0; j < kNodes; ++j) {
            const double x = static_cast<double>(j) * h, y = static_cast<double>(i) * h;
            values(i, j) = table_surface(x, y) + 10.0 * std::sin(x / 300.0) * std::cos(y / 400.0);
        }
    }
    qel::IterationSettings settings;
    // As the cascade's grids: the bound, and a share of it once mixing.
    settings.changeBound = 1e-4 * 160.0;
    settings.mixedChangeBound = share * 1e-4 * 160.0;
    settings.passLimit = 20000;
    settings.mixingDepth = depth;
    Run run;
    run.result = qel::iterate_min_curvature(grid, values, *constraint, faults.empty() ? nullptr : pointInFault.get(),
                                            faults.empty() ? nullptr : faultAffect.get(), settings, {});
    run.grid.assign(values.begin(), values.end());
    return run;
}

void BM_Settle(benchmark::State& state) {
    const auto geometry = static_cast<std::size_t>(state.range(0));
    const auto depth = static_cast<std::size_t>(state.range(1));
    Run run;
    for (auto _ : state) run = settle(geometry, depth, 0.1);
    // After the timed loop, so not timed.
    const Run reference = settle(geometry, 6, 1e-4);
    double error = 0.0;
    for (std::size_t n = 0; n < run.grid.size(); ++n) {
        if (std::isfinite(reference.grid[n])) error = std::max(error, std::fabs(run.grid[n] - reference.grid[n]));
    }
    state.counters["passes"] = static_cast<double>(run.result.passes);
    state.counters["ok"] = run.result.succeeded ? 1.0 : 0.0;
    state.counters["error"] = error;
    state.counters["bound"] = 1e-4 * 160.0;
}

}  // namespace

BENCHMARK(BM_Settle)
    ->ArgsProduct({{0, 1, 4}, {0, 6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
