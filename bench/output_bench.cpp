// The output grid object over a 2001 x 2001 result: filled row by row as the
// tool does, and column by column as it did (matrix and grid then read and
// written across their rows).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "mapdoc/grid.h"
#include "output.h"
#include "qematrix.h"

namespace {

constexpr int kOutputNodes = 2001;

std::shared_ptr<qel::Matrix<double>> outputResult() {
    auto m = std::make_shared<qel::Matrix<double>>(kOutputNodes, kOutputNodes);
    for (std::size_t k = 0; k < m->size(); ++k) (*m)[static_cast<long long>(k)] = std::sin(0.001 * static_cast<double>(k));
    return m;
}

void BM_CreateGridRowByRow(benchmark::State& state) {
    const auto m = outputResult();
    for (auto _ : state) {
        auto grid = halvern::createGrid(0.0, 0.0, m, kOutputNodes, kOutputNodes, 5.0, 5.0, -2.0, 2.0, {});
        benchmark::DoNotOptimize(grid->value(7, 7));
    }
    state.SetItemsProcessed(state.iterations() * kOutputNodes * kOutputNodes);
}

void BM_CreateGridColumnByColumn(benchmark::State& state) {
    const auto m = outputResult();
    for (auto _ : state) {
        auto grid = std::make_unique<mapdoc::Grid>();
        grid->create(kOutputNodes, kOutputNodes, 0.0, 0.0, 5.0, 5.0);
        for (int i = 0; i < kOutputNodes; ++i) {
            for (int j = 0; j < kOutputNodes; ++j) {
                double v = (*m)(j, i);
                if (!std::isfinite(v) || !(v >= -2.0 && v <= 2.0)) v = mapdoc::Grid::kBlank;
                grid->setValue(i, j, v);
            }
        }
        benchmark::DoNotOptimize(grid->value(7, 7));
    }
    state.SetItemsProcessed(state.iterations() * kOutputNodes * kOutputNodes);
}

BENCHMARK(BM_CreateGridRowByRow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateGridColumnByColumn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
