// Where threads start to pay in the band sweep: one plain pass (no faults,
// one node in a hundred with a sample) over N x N nodes on 1 to 8 pool
// threads. The grid size at which 2 threads beat 1 sets the nodes-per-thread
// threshold of the automatic thread count. Compare items_per_second.
//
// Arguments: grid size N, threads.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qebandsweeper_priv.h"
#include "qesweep_priv.h"
#include "qetaskpool_priv.h"

namespace {

void BM_PassOnThreads(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    qel::Matrix<double> ext(n + 4, n + 4);
    qel::Matrix<qel::Point3D> constraint(n, n);
    qel::Matrix<qel::MCI_APoints> coefficients(n, n);
    qel::Matrix<double> s(n, n), t(n, n);
    std::mt19937 gen(42);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t k = 0; k < ext.size(); ++k) ext[static_cast<long long>(k)] = u(gen);
    constraint.emptys();
    coefficients.emptys();
    s.zeros();
    t.zeros();
    const qel::MinCurvCoefficients k(1.0);
    for (std::size_t flat = 0; flat < n * n; ++flat) {
        if (u(gen) >= 0.01) continue;
        const auto f = static_cast<long long>(flat);
        const double xi = u(gen), eta = u(gen);
        constraint[f] = qel::Point3D(xi, eta, u(gen));
        coefficients[f] = qel::data_point_coefficients(k, xi, eta);
        s[f] = 1.0;
        t[f] = -1.0;
    }
    qel::MinCurvSweep sweep(ext, 1.0, 0.0, constraint, coefficients, s, t, nullptr);
    const qel::SweepFunction worker = [&sweep](std::size_t first, std::size_t count, const qel::Shape&) {
        return sweep.sweep(first, count);
    };
    std::vector<std::size_t> starts;
    for (std::size_t row = 0; row < n; row += 6) starts.push_back(row);
    qel::TaskPool pool(threads);
    qel::BandSweeper bands(pool, 6);
    const qel::Shape shape(n, n);
    for (auto _ : state) benchmark::DoNotOptimize(bands.pass(starts, worker, shape));
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(n * n));
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
    for (const long long n : {51, 101, 151, 201, 301, 401, 601})
        for (const long long threads : {1, 2, 4, 8}) b->Args({n, threads});
}
BENCHMARK(BM_PassOnThreads)->Apply(ThreadArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
