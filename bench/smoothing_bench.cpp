// One fault-aware smoothing pass on a 1001 x 1001 grid with 5 000 fault
// segments: through the segment quadtree (tree built in each pass, as the
// tool runs it), and through a plain scan of every segment for every link.
// The scan is far too slow for the whole grid, so both also run on a band of
// the grid's rows; compare time_per_node.
//
// Argument: the number of rows (y nodes) of the grid; the band keeps the
// grid's x extent and its faults.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "mapdoc/document.h"
#include "mapdoc/grid.h"
#include "smoothing.h"

namespace {

constexpr int kNodes = 1001;
constexpr double kExtent = 1000.0;  // unit spacing

// 100 faults of 50 segments each: 80 open walks of about 5 units a step and
// 20 closed outlines of radius 10 to 40.
std::shared_ptr<mapdoc::Document> faults() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, kExtent), step(-5, 5), r(10, 40);
    auto doc = std::make_shared<mapdoc::Document>();
    auto add = [&](mapdoc::Curve c) {
        c.updateExtent();
        doc->setElementLayer(doc->addElement(std::make_unique<mapdoc::Curve>(std::move(c))), "断层");
    };
    for (int k = 0; k < 80; ++k) {
        mapdoc::Curve c;
        double px = u(rng), py = u(rng);
        const double dx = step(rng), dy = step(rng);
        for (int v = 0; v <= 50; ++v) {
            c.addPoint(px, py);
            px += dx + step(rng) * 0.3;
            py += dy + step(rng) * 0.3;
        }
        add(std::move(c));
    }
    for (int k = 0; k < 20; ++k) {
        mapdoc::Curve c;
        const double cx = u(rng), cy = u(rng), radius = r(rng);
        for (int v = 0; v < 50; ++v) {
            const double a = 2 * std::numbers::pi * v / 50;
            c.addPoint(cx + radius * std::cos(a), cy + radius * 0.6 * std::sin(a));
        }
        c.addPoint(c.x.front(), c.y.front());
        add(std::move(c));
    }
    return doc;
}

mapdoc::Grid grid(int rows) {
    mapdoc::Grid g;
    g.create(kNodes, rows, 0.0, 0.0, 1.0, 1.0);
    for (int i = 0; i < kNodes; ++i)
        for (int j = 0; j < rows; ++j) g.setValue(i, j, std::sin(i / 50.0) * std::cos(j / 70.0) * 100.0);
    g.zMin = -100.0;
    g.zMax = 100.0;
    return g;
}

void report(benchmark::State& state, const mapdoc::Grid& g) {
    const double nodes = static_cast<double>(g.xCount() - 2) * (g.yCount() - 2);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * nodes));
    // Seconds per inner node (printed with an SI prefix: u = microseconds).
    state.counters["time_per_node"] =
        benchmark::Counter(nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SmoothingPassTree(benchmark::State& state) {
    const auto doc = faults();
    const mapdoc::Grid start = grid(static_cast<int>(state.range(0)));
    mapdoc::Grid g = start;
    for (auto _ : state) {
        halvern::smooth_grid_across_faults(doc, g, 1.0);
        benchmark::DoNotOptimize(g.values().data());
    }
    state.SetLabel("quadtree");
    report(state, start);
}

void BM_SmoothingPassScan(benchmark::State& state) {
    const auto doc = faults();
    const std::vector<halvern::LineSegment> segments = halvern::fault_segments(*doc);
    const mapdoc::Grid start = grid(static_cast<int>(state.range(0)));
    mapdoc::Grid g = start;
    for (auto _ : state) {
        halvern::smooth_grid_nodes(g, 1.0, [&segments](const halvern::LineSegment& link) {
            for (const halvern::LineSegment& s : segments)
                if (halvern::segments_intersect(link, s)) return true;
            return false;
        });
        benchmark::DoNotOptimize(g.values().data());
    }
    state.SetLabel("scan of all segments");
    report(state, start);
}

// The tree alone: built from the 5 000 segments of the layer.
void BM_TreeBuild(benchmark::State& state) {
    const std::vector<halvern::LineSegment> segments = halvern::fault_segments(*faults());
    for (auto _ : state) {
        halvern::SegmentQuadTree tree(-kExtent, -kExtent, 3 * kExtent, 3 * kExtent, 10);
        for (const halvern::LineSegment& s : segments) tree.insert(s);
        benchmark::DoNotOptimize(&tree);
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * segments.size()));
}

BENCHMARK(BM_SmoothingPassTree)->Arg(kNodes)->Arg(21)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmoothingPassScan)->Arg(21)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
