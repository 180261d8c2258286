// One pass of the minimum-curvature sweep over square grids, plain and with a
// fault line cutting across the grid, on one thread and on all hardware
// threads; and the memory-traffic floor of a pass, a streaming in-place
// read-and-write of the extended matrix. Compare items_per_second (nodes).
//
// Arguments: grid size N (N x N nodes), threads (0 = all hardware threads),
// fault (0/1), order (0 = bands of band_height rows on the pool, 1 = all
// rows in row order on the calling thread), and data nodes per thousand nodes
// (10 unless given; 100 is about what 100 000 samples give on 1001 x 1001
// nodes).

#include <benchmark/benchmark.h>

#include <thread>

#include "pass_inputs.h"
#include "qebandsweeper_priv.h"

namespace {

using halvern_bench::PassInputs;

std::size_t thread_count(long long requested) {
    const unsigned hw = std::thread::hardware_concurrency();
    return requested > 0 ? static_cast<std::size_t>(requested) : (hw == 0 ? 1 : hw);
}

void BM_Pass(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::size_t threads = thread_count(state.range(1));
    const bool fault = state.range(2) != 0;
    const bool rowOrder = state.range(3) != 0;
    const double dataShare = state.range(4) > 0 ? static_cast<double>(state.range(4)) / 1000.0 : 0.01;
    PassInputs in(n, fault, dataShare);
    qel::MinCurvSweep sweep = in.sweep();
    qel::BandSweeper bands(n, rowOrder ? 0 : threads);
    for (auto _ : state) benchmark::DoNotOptimize(bands.pass(sweep));
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(n * n));
    state.counters["threads"] = static_cast<double>(rowOrder ? 1 : threads);
}

void BM_Stream(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    qel::Matrix<double> ext(n + 4, n + 4);
    ext.fill(1.0);
    double* p = &ext[0];
    const std::size_t size = ext.size();
    for (auto _ : state) {
        for (std::size_t k = 0; k < size; ++k) p[k] = 1.4 * p[k] - 0.4;
        benchmark::ClobberMemory();
    }
    // Counted per grid node, like the passes.
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(n * n));
}

void PassArgs(benchmark::internal::Benchmark* b) {
    for (const long long n : {201, 1001, 2001}) {
        for (const long long fault : {0, 1}) {
            b->Args({n, 1, fault, 1, 10});
            b->Args({n, 1, fault, 0, 10});
            b->Args({n, 0, fault, 0, 10});
        }
    }
    // The speed-up curve on the middle size.
    for (const long long threads : {2, 4}) b->Args({1001, threads, 0, 0, 10});
    // Dense data nodes, on one thread and on all.
    b->Args({1001, 1, 0, 1, 100});
    b->Args({1001, 0, 0, 0, 100});
    // A cascade grid of dense samples (10 000 on 251 x 251: most nodes hold
    // one), on one thread and on two.
    b->Args({251, 1, 0, 1, 600});
    b->Args({251, 2, 0, 0, 600});
}

BENCHMARK(BM_Stream)->Arg(201)->Arg(1001)->Arg(2001)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass)->Apply(PassArgs)->ArgNames({"n", "threads", "fault", "rows", "data"})->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
