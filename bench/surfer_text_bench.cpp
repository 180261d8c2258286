// Writing the map's grid as a Surfer text grid (.grd): the library's own
// writer against GDAL's driver, which give the same bytes, on a grid of
// N x (N + 1) nodes of a smooth surface such as the tool writes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "../mapdoc/src/formats_priv.h"

namespace {

mapdoc::Grid surface(int n) {
    mapdoc::Grid grid;
    grid.create(n, n + 1, 0.0, 0.0, 10.0, 9.99);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i < n; ++i)
            grid.setValue(i, j, 1500.0 + 800.0 * std::sin(0.013 * i) * std::cos(0.011 * j) - 0.37 * i);
    return grid;
}

void write(benchmark::State& state, bool own) {
    const mapdoc::Grid grid = surface(static_cast<int>(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() / "halvern_surfer_text_bench.grd").string();
    for (auto _ : state) {
        if (own) {
            mapdoc::detail::writeRaster(grid, mapdoc::detail::RasterFormat::SurferText, path);
        } else {
            mapdoc::detail::writeRasterWithGdal(grid, mapdoc::detail::RasterFormat::SurferText, path);
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * grid.xCount() * grid.yCount());
}

void BM_SurferTextOwn(benchmark::State& state) { write(state, true); }
void BM_SurferTextGdal(benchmark::State& state) { write(state, false); }

// The library's writer with its rows formatted on range(1) threads (1: the
// plain row after row).
void BM_SurferTextThreads(benchmark::State& state) {
    const mapdoc::Grid grid = surface(static_cast<int>(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() / "halvern_surfer_text_bench.grd").string();
    const auto threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) mapdoc::detail::writeSurferText(grid, path, threads);
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<long long>(state.iterations()) * grid.xCount() * grid.yCount());
}

BENCHMARK(BM_SurferTextOwn)->Arg(1001)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurferTextThreads)
    ->Args({1001, 1})
    ->Args({1001, 4})
    ->Args({1001, 8})
    ->Args({2001, 1})
    ->Args({2001, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SurferTextGdal)->Arg(1001)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
