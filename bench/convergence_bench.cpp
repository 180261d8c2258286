// The convergence table on larger grids: whole runs of the pipeline over
// fault geometries x cell ratios x sample densities on a smooth analytic
// surface (tests/interpolator/convergence_table.h), and the spectral radius
// of one pass on the table's geometries. Each benchmark is one run; read the
// counters, not the times:
//
//   passes / limit   passes made and the pass limit (the tool's default,
//                    20 000)
//   ok               the run succeeded (settled, finite, within the data);
//                    a run that is not ok failed clearly, with a
//                    "Result rejected:" line
//   nonfinite        nodes that are not finite
//   rms, far, max    error against the surface: root mean square over the
//                    grid, over the nodes three cells or more from a fault,
//                    and the largest
//   ref_rms, ref_max the root mean square and largest error of square cells
//                    without faults on the same samples (ref_max is the bound
//                    the table holds the others to)
//   bound            spectral radius bound of one pass (below 1: every error
//                    is damped; 1 for modes of compartments without data)
//
// Arguments: geometry (index into fault_geometries), ratio index (0.25, 0.5,
// 1, 2, 4), density index (0.05, 0.3, 1, 0.025 sample per cell), n (about
// n x n cells).

#include <benchmark/benchmark.h>

#include <any>
#include <map>
#include <string>
#include <tuple>

#include "interpolator/convergence_table.h"
#include "interpolator/pass_operator.h"

namespace {

using namespace halvern_test;

constexpr double ratios[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr double densities[] = {0.05, 0.3, 1.0, 0.025};

// The tool's default pass limit, for every run of the table.
const std::map<std::string, std::any> tool_limit{{"max_iteration", std::any(std::size_t{20000})}};

const std::vector<FaultGeometry>& geometries() {
    static const std::vector<FaultGeometry> g = fault_geometries();
    return g;
}

const TableResult& reference(double density, std::size_t n) {
    static std::map<std::pair<double, std::size_t>, TableResult> runs;
    const auto key = std::make_pair(density, n);
    if (runs.count(key) == 0) runs[key] = run_table_case({&geometries()[0], 1.0, density, n, 1, tool_limit});
    return runs[key];
}

void BM_Table(benchmark::State& state) {
    const FaultGeometry& g = geometries()[static_cast<std::size_t>(state.range(0))];
    const double r = ratios[state.range(1)];
    const double density = densities[state.range(2)];
    const auto n = static_cast<std::size_t>(state.range(3));
    const TableResult& ref = reference(density, n);
    TableResult result;
    for (auto _ : state) result = run_table_case({&g, r, density, n, 1, tool_limit});
    state.SetLabel(std::string(g.name) + " " + std::to_string(result.columns) + "x" + std::to_string(result.rows));
    state.counters["passes"] = static_cast<double>(result.passes);
    state.counters["limit"] = static_cast<double>(result.passLimit);
    state.counters["ok"] = result.succeeded ? 1 : 0;
    state.counters["nonfinite"] = static_cast<double>(result.nonFinite);
    state.counters["rms"] = result.rms;
    state.counters["far"] = result.rmsFar;
    state.counters["max"] = result.largest;
    state.counters["ref_rms"] = ref.rms;
    state.counters["ref_max"] = ref.largest;
}

void BM_PassSpectrum(benchmark::State& state) {
    const FaultGeometry& g = geometries()[static_cast<std::size_t>(state.range(0))];
    const double r = ratios[state.range(1)];
    const double density = densities[state.range(2)];
    const auto n = static_cast<std::size_t>(state.range(3));
    const auto [cx, cy] = table_cells(r, n);
    const std::vector<Point3D> samples = table_samples(density, n, 1);
    const std::vector<qel::Fault> faults = table_faults(g);
    double bound = 0.0;
    for (auto _ : state) {
        PassOperator pass(samples, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, faults, cy + 1, cx + 1, true);
        bound = spectral_radius_bound(pass.matrix(), pass.size(), 18);
    }
    state.SetLabel(g.name);
    state.counters["bound"] = bound;
}

void table_arguments(benchmark::internal::Benchmark* b) {
    const auto count = static_cast<long long>(geometries().size());
    // About 100 x 100 cells: the whole table.
    for (long long g = 0; g < count; ++g)
        for (long long r = 0; r < 5; ++r)
            for (long long d = 0; d < 3; ++d) b->Args({g, r, d, 100});
    // About 200 x 200 cells: the whole table.
    for (long long g = 0; g < count; ++g)
        for (long long r = 0; r < 5; ++r)
            for (long long d = 0; d < 3; ++d) b->Args({g, r, d, 200});
    // About 500 x 500 cells, 0.05 per cell (12 500 samples), square cells:
    // no fault, a fault through two borders, a bent one inside.
    for (const long long g : {0LL, 4LL, 5LL}) b->Args({g, 2, 0, 500});
    // Realistic sizes: 100 000 samples on about 2000 x 2000 cells, and one
    // sample per 20 cells on about 1000 x 1000, square and oblong cells, no
    // fault and a fault through two borders.
    for (const long long g : {0LL, 4LL}) {
        b->Args({g, 2, 3, 2000});
        for (const long long r : {0LL, 2LL, 4LL}) b->Args({g, r, 0, 1000});
    }
    b->Iterations(1)->Unit(benchmark::kSecond);
}

void spectrum_arguments(benchmark::internal::Benchmark* b) {
    const auto count = static_cast<long long>(geometries().size());
    for (long long g = 1; g < count; ++g)
        for (const long long r : {0LL, 2LL, 4LL})
            for (long long d = 0; d < 3; ++d) b->Args({g, r, d, 20});
    b->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(BM_Table)->Apply(table_arguments);
BENCHMARK(BM_PassSpectrum)->Apply(spectrum_arguments);

}  // namespace

BENCHMARK_MAIN();
