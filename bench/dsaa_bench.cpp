// Writing a grid as DSAA text: the library's formatting (data_info) and the
// whole file (dump_result, to a temporary folder) against the plain printf
// "%f" formatting, on N x N nodes of a smooth surface with values of a few
// hundred to a few thousand, as gridded depths have.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "interpolator/printf_grid_text.h"
#include "qegridinterpolator.h"

namespace {

std::shared_ptr<qel::Matrix<double>> surface(std::size_t n) {
    auto m = std::make_shared<qel::Matrix<double>>(n, n);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c)
            (*m)(static_cast<long long>(r), static_cast<long long>(c)) =
                1500.0 + 800.0 * std::sin(0.013 * static_cast<double>(r)) * std::cos(0.011 * static_cast<double>(c)) -
                0.37 * static_cast<double>(c);
    return m;
}

std::unique_ptr<qel::GridInterpolator> interpolator(std::size_t n) {
    const std::vector<qel::Point3D> samples{{0, 0, 1}, {10, 0, 2}, {0, 10, 1.5}, {10, 10, 2}};
    const std::vector<qel::Point2D> area{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    return std::make_unique<qel::GridInterpolator>(samples, area, surface(n), std::vector<qel::BreakLine>{},
                                                   std::vector<qel::Fault>{});
}

void BM_GridTextPrintf(benchmark::State& state) {
    const auto m = surface(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(halvern_test::printf_grid_text(*m));
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(m->size()));
}
BENCHMARK(BM_GridTextPrintf)->Arg(1001)->Unit(benchmark::kMillisecond);

void BM_GridTextLibrary(benchmark::State& state) {
    const auto g = interpolator(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(g->data_info(nullptr));
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(BM_GridTextLibrary)->Arg(1001)->Unit(benchmark::kMillisecond);

void BM_DumpResult(benchmark::State& state) {
    const auto g = interpolator(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "halvern_dsaa_bench.grd";
    for (auto _ : state) g->dump_result(path.c_str(), nullptr);
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(BM_DumpResult)->Arg(1001)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
