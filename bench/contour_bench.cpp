// Contour tracing on a 1001 x 1001 grid: 200 levels of a smooth surface of
// hills and pits, without and with faults, and with the default smoothing
// (one point inserted per segment). Setting up the grid is not timed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mapdoc/contour.h"

namespace {

struct Surface {
    std::vector<double> values;
    mapdoc::NodeLattice lattice;
    std::vector<double> levels;
};

const Surface& surface() {
    // Built on the first call only and kept for the program's life, so every benchmark traces the
    // same surface and none of them times its set-up; the fixed seed makes it the same from run to
    // run too.
    static const Surface s = [] {
        Surface out;
        constexpr int n = 1001;
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> centre(0.0, 1000.0), amp(-400.0, 600.0), width(80.0, 300.0);
        struct Bump {
            double cx, cy, a, w;
        };
        std::vector<Bump> bumps;
        for (int k = 0; k < 12; ++k) bumps.push_back({centre(rng), centre(rng), amp(rng), width(rng)});
        out.values.resize(static_cast<std::size_t>(n) * n);
        double lo = INFINITY, hi = -INFINITY;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                double z = 0.0;
                for (const Bump& b : bumps) {
                    // Each bump adds a Gaussian of height a centred on (cx, cy) in node units; a
                    // positive a makes a hill, a negative one a pit.
                    z += b.a * std::exp(-((i - b.cx) * (i - b.cx) + (j - b.cy) * (j - b.cy)) / (b.w * b.w));
                }
                out.values[static_cast<std::size_t>(j) * n + i] = z;
                lo = std::min(lo, z);
                hi = std::max(hi, z);
            }
        }
        out.lattice.values = out.values.data();
        out.lattice.xCount = out.lattice.yCount = n;
        // 200 levels evenly spaced between lo and hi with both ends left out: with lo -400 and hi
        // 600 the first is -400 + 1000/201, about -395.02.
        for (int k = 1; k <= 200; ++k) out.levels.push_back(lo + (hi - lo) * k / 201.0);
        return out;
    }();
    return s;
}

std::vector<mapdoc::Curve> faults() {
    std::vector<mapdoc::Curve> out(3);
    // Three curves of 201 points; the first two run from -5 to 1005 along one axis, past the node
    // indices 0 to 1000 at both ends.
    for (int k = 0; k <= 200; ++k) {
        const double t = k / 200.0;
        out[0].addPoint(-5 + 1010 * t, 130 + 700 * t + 40 * std::sin(t * 9));
        out[1].addPoint(480.3 + 60 * std::sin(t * 5), -5 + 1010 * t);
        out[2].addPoint(100.7 + 800 * t, 900.2 - 300 * t * t);
    }
    return out;
}

void run(benchmark::State& state, const std::vector<mapdoc::Curve>& faultCurves, int insertTimes) {
    const Surface& s = surface();
    mapdoc::ContourTraceOptions options;
    options.insertTimes = insertTimes;
    std::size_t points = 0;
    for (auto _ : state) {
        const auto lines = mapdoc::traceContours(s.lattice, s.levels, faultCurves, options);
        // Reset on each iteration so that the counter reports the points of one trace, not the sum
        // over all of them.
        points = 0;
        for (const auto& l : lines) points += l.points.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["points"] = static_cast<double>(points);
}

void BM_Contours1001x1001_200Levels(benchmark::State& state) { run(state, {}, 0); }
BENCHMARK(BM_Contours1001x1001_200Levels)->Unit(benchmark::kMillisecond);

void BM_Contours1001x1001_200Levels_Faults(benchmark::State& state) { run(state, faults(), 0); }
BENCHMARK(BM_Contours1001x1001_200Levels_Faults)->Unit(benchmark::kMillisecond);

void BM_Contours1001x1001_200Levels_InsertOne(benchmark::State& state) { run(state, faults(), 1); }
BENCHMARK(BM_Contours1001x1001_200Levels_InsertOne)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
