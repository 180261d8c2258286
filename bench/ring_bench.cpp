// The ring search of a fault outline: the cell-filed form against the plain
// scan of every later vertex. The polyline is a long open fault trace (a
// random walk with distinct vertices), the worst case of the plain scan: no
// vertex recurs, so every pair is compared. The plain form grows with the
// square of the vertex count, so its largest size runs once.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "faults/ring_literal.h"
#include "qediscontinuity.h"
#include "qering_priv.h"

namespace {

std::vector<qel::Point2D> fault_trace(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> turn(-0.3, 0.3);
    std::vector<qel::Point2D> points;
    points.reserve(n);
    double x = 0, y = 0, heading = 0;
    for (std::size_t i = 0; i < n; ++i) {
        points.emplace_back(x, y);
        heading += turn(rng);
        x += 10 * std::cos(heading);
        y += 10 * std::sin(heading);
    }
    return points;
}

void BM_RingCells(benchmark::State& state) {
    const std::vector<qel::Point2D> points = fault_trace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qel::detail::first_ring(points));
}
BENCHMARK(BM_RingCells)->Arg(1000)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_RingPlain(benchmark::State& state) {
    const std::vector<qel::Point2D> points = fault_trace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(halvern_test::literal_first_ring(points));
}
BENCHMARK(BM_RingPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingPlain)->Arg(160000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What a fault load pays per fault (construction from name and points: ring
// and box), twice per load.
void BM_FaultFromPoints(benchmark::State& state) {
    const std::vector<qel::Point2D> points = fault_trace(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const qel::Fault f("F", points);
        benchmark::DoNotOptimize(f.polygon.data());
    }
}
BENCHMARK(BM_FaultFromPoints)->Arg(1000)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
