// Where threads start to pay in the band sweep: one plain pass (no faults,
// one node in a hundred with a sample) over N x N nodes on 1 to 8 pool
// threads. The grid size at which 2 threads beat 1 sets the nodes-per-thread
// threshold of the automatic thread count. Compare items_per_second.
//
// Arguments: grid size N, threads.

#include <benchmark/benchmark.h>

#include "pass_inputs.h"
#include "qebandsweeper_priv.h"

namespace {

void BM_PassOnThreads(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    halvern_bench::PassInputs in(n, false);
    qel::MinCurvSweep sweep = in.sweep();
    qel::BandSweeper bands(n, threads);
    for (auto _ : state) benchmark::DoNotOptimize(bands.pass(sweep));
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(n * n));
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
    for (const long long n : {51, 101, 151, 201, 301, 401, 601})
        for (const long long threads : {1, 2, 4, 8}) b->Args({n, threads});
}
BENCHMARK(BM_PassOnThreads)->Apply(ThreadArgs)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
