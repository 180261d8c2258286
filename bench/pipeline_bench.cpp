// The triangulation estimate and whole runs on a 1001 x 1001 grid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "interpolator/test_access.h"
#include "qegridinterpolator.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"

namespace {

using qel::GridInterpolator;
using qel::Matrix;
using qel::Point2D;
using qel::Point3D;

std::vector<Point3D> samples(std::size_t n) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0.0, 10000.0);
    std::vector<Point3D> s;
    s.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = u(rng), y = u(rng);
        s.emplace_back(x, y, 500.0 + 0.01 * x - 0.02 * y + 40.0 * std::sin(x / 1500.0) * std::cos(y / 2000.0));
    }
    return s;
}

const std::vector<Point2D> area{{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}};

// Every node without data, as after the constraint stage of a sparse grid.
void BM_EstimateGradientsSurface(benchmark::State& state) {
    const auto points = samples(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_shared<Matrix<double>>(1001, 1001);
        target->fill(std::numeric_limits<double>::quiet_NaN());
        state.ResumeTiming();
        // The samples' grid coordinates are derived when the stage first
        // needs them, so they count.
        std::vector<Point3D> positions =
            qel::GridGeometry::spanning({0.0, 10000.0}, {0.0, 10000.0}, 1001, 1001).to_grid(points);
        qel::estimate_surface(target.get(), positions, 0.0, 64, qel::RunContext{});
        benchmark::DoNotOptimize((*target)(500, 500));
    }
}
BENCHMARK(BM_EstimateGradientsSurface)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run; range(1) = 1 adds a bent fault line across the area, 2 a
// straight one along x.
void BM_Start(benchmark::State& state) {
    const auto points = samples(static_cast<std::size_t>(state.range(0)));
    std::vector<qel::Fault> faults;
    if (state.range(1) == 1) {
        faults.emplace_back("F1", std::vector<Point2D>{{2000.5, 1500.5}, {5000.5, 5200.5}, {8000.5, 8800.5}});
    } else if (state.range(1) == 2) {
        faults.emplace_back("F1", std::vector<Point2D>{{2000.5, 3000.5}, {8000.5, 3000.5}});
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_shared<Matrix<double>>(1001, 1001);
        target->zeros();
        GridInterpolator g(points, area, target, {}, faults);
        state.ResumeTiming();
        g.start(qel::InterpolationMethod::MinimumCurvature);
        state.counters["passes"] = static_cast<double>(qel::GridInterpolatorTestAccess::state(g).passes);
        state.counters["succeeded"] = g.is_succeeded() ? 1.0 : 0.0;
        benchmark::DoNotOptimize((*target)(500, 500));
    }
}
BENCHMARK(BM_Start)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
