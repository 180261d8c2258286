// Triangulation of uniformly random points: the library's located form
// against the all-triangles form (whose cost grows with the square of the
// point count, so it runs only at the smaller sizes).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/delaunay_literal.h"
#include "qedelaunay.h"

namespace {

std::vector<qel::Point3D> random_points(std::size_t n) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> uniform(0.0, 1000.0);
    std::vector<qel::Point3D> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) points.emplace_back(uniform(rng), uniform(rng), uniform(rng));
    return points;
}

void BM_Delaunay(benchmark::State& state) {
    const std::vector<qel::Point3D> points = random_points(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<qel::Triangle<qel::Point3D>> triangles;
        qel::delaunay_triangulation(points, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Delaunay)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DelaunayAllTriangles(benchmark::State& state) {
    const std::vector<qel::Point3D> points = random_points(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<qel::Triangle<qel::Point3D>> triangles;
        halvern_test::literal_delaunay_triangulation(points, triangles);
        benchmark::DoNotOptimize(triangles.data());
    }
}
BENCHMARK(BM_DelaunayAllTriangles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
