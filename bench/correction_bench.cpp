// The steps of a correction cycle on 1001 x 1001 nodes with a sample in one
// node of a hundred, fused against their literal forms: the target's
// residual restricted to the 501 x 501 grid, the carry of that grid's
// solution added back, and the four border strips, solved and built.
// Thread counts as arguments (0: row order on the calling thread).

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "pass_inputs.h"
#include "qebandsweeper_priv.h"
#include "qeborderstrips_priv.h"
#include "qecoarsecorrection_priv.h"
#include "qestages_priv.h"

namespace {

constexpr std::size_t fine_size = 1001;
constexpr std::size_t coarse_size = 501;

// Shared by the restrict and carry benchmarks. Members initialise in declaration order, so
// `inputs` must precede `sweep`, which is built from it. `coarseExt` has a border of two nodes on
// each side, as `ext` has around the fine grid. The constructor body runs after every member, so
// the boundary update reaches `ext` only after the sweep is built.
struct Cycle {
    halvern_bench::PassInputs inputs{fine_size, false};
    qel::MinCurvSweep sweep = inputs.sweep();
    qel::GridTransfer transfer{qel::Shape(fine_size, fine_size), qel::Shape(coarse_size, coarse_size)};
    qel::Matrix<double> coarse{coarse_size, coarse_size, 0.0};
    qel::Matrix<double> coarseExt{coarse_size + 4, coarse_size + 4, 0.5};
    Cycle() { qel::update_min_curv_boundary(inputs.ext, fine_size, fine_size, 1.0); }
};

// A function-local static, built once on first use. Its matrices, `inputs.ext` included, keep
// their changes across iterations and across benchmarks.
Cycle& cycle() {
    static Cycle c;
    return c;
}

// The lambda holds the sweeper by reference, so the returned RowShares must not outlive it. Each
// benchmark keeps both as locals in one scope.
qel::RowShares shares_of(qel::BandSweeper& sweeper) {
    return [&sweeper](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        sweeper.each_share(rows, body);
    };
}

// Literal form: the residual of every row is first written to a full fine matrix, then restricted
// to the coarse grid in a second step over it.
void BM_RestrictLiteral(benchmark::State& state) {
    Cycle& c = cycle();
    qel::BandSweeper sweeper(fine_size, static_cast<std::size_t>(state.range(0)));
    const qel::RowShares shares = shares_of(sweeper);
    qel::Matrix<double> residual(fine_size, fine_size, 0.0);
    for (auto _ : state) {
        // A share is the half-open row range [first, end); `residual` takes a first row and a row
        // count.
        shares(fine_size, [&](std::size_t first, std::size_t end) { c.sweep.residual(first, end - first, &residual[0]); });
        qel::restrict_residual(residual, c.coarse, shares);
        benchmark::DoNotOptimize(c.coarse[0]);
    }
}
// Argument 0 runs in row order on the calling thread; 4 and 8 are thread counts.
BENCHMARK(BM_RestrictLiteral)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_RestrictFused(benchmark::State& state) {
    Cycle& c = cycle();
    qel::BandSweeper sweeper(fine_size, static_cast<std::size_t>(state.range(0)));
    const qel::RowShares shares = shares_of(sweeper);
    for (auto _ : state) {
        c.transfer.restrict_residual(c.sweep, c.coarse, shares);
        benchmark::DoNotOptimize(c.coarse[0]);
    }
}
BENCHMARK(BM_RestrictFused)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Literal form: the coarse solution is expanded into a full fine matrix, reset to NaN on each
// iteration, then added into `ext` row share by row share.
void BM_CarryLiteral(benchmark::State& state) {
    Cycle& c = cycle();
    qel::BandSweeper sweeper(fine_size, static_cast<std::size_t>(state.range(0)));
    const qel::RowShares shares = shares_of(sweeper);
    qel::Matrix<double> carried(fine_size, fine_size, 0.0);
    for (auto _ : state) {
        carried.fill(std::numeric_limits<double>::quiet_NaN());
        qel::transfer_coarse_estimate(c.coarse, 2, std::numeric_limits<double>::quiet_NaN(), {}, carried, nullptr);
        shares(fine_size, [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                // Fine node (i, j) sits at (i + 2, j + 2) in `ext`, past its two-node border. Each
                // iteration adds only 1e-9 of the carried value, because `ext` is shared and keeps
                // every addition.
                for (std::size_t j = 0; j < fine_size; ++j) c.inputs.ext(i + 2, j + 2) += 1e-9 * carried(i, j);
            }
        });
        benchmark::DoNotOptimize(c.inputs.ext[0]);
    }
}
BENCHMARK(BM_CarryLiteral)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_CarryFused(benchmark::State& state) {
    Cycle& c = cycle();
    qel::BandSweeper sweeper(fine_size, static_cast<std::size_t>(state.range(0)));
    const qel::RowShares shares = shares_of(sweeper);
    for (auto _ : state) benchmark::DoNotOptimize(c.transfer.add_carried(c.coarseExt, c.inputs.ext, shares));
}
BENCHMARK(BM_CarryFused)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The strips on their own inputs: they are probed on zeros.
struct Strips {
    halvern_bench::PassInputs inputs{fine_size, false};
    qel::MinCurvSweep sweep = inputs.sweep();
    // Held by pointer so it can be built in the constructor body, after `ext` is zeroed. A member
    // initialiser would run before the fill.
    std::unique_ptr<qel::BorderStrips> strips;
    Strips() {
        inputs.ext.fill(0.0);
        strips = std::make_unique<qel::BorderStrips>(sweep, inputs.ext, fine_size, fine_size, 1.0);
    }
};

Strips& strips() {
    static Strips s;
    return s;
}

// All four strips solved one after another on the calling thread.
void BM_StripsInTurn(benchmark::State& state) {
    Strips& s = strips();
    for (auto _ : state) benchmark::DoNotOptimize(s.strips->solve_in_turn());
}
BENCHMARK(BM_StripsInTurn)->Unit(benchmark::kMillisecond);

// The same solve spread over the sweeper's row shares: 0 means row order, 2 and 8 are thread
// counts.
void BM_StripsPaired(benchmark::State& state) {
    Strips& s = strips();
    qel::BandSweeper sweeper(fine_size, static_cast<std::size_t>(state.range(0)));
    const qel::RowShares shares = shares_of(sweeper);
    for (auto _ : state) benchmark::DoNotOptimize(s.strips->solve(shares));
}
BENCHMARK(BM_StripsPaired)->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

// Probing and factoring the four strips: factored in turn (0) or at once on
// the pool's threads.
void BM_StripsBuilt(benchmark::State& state) {
    Strips& s = strips();
    const auto threads = static_cast<std::size_t>(state.range(0));
    qel::BandSweeper sweeper(fine_size, threads);
    // With 0 threads an empty RowShares is passed, not the sweeper's, which selects the in-turn
    // factoring.
    const qel::RowShares shares = threads == 0 ? qel::RowShares{} : shares_of(sweeper);
    for (auto _ : state) {
        // Each construction starts from zeros, like the one in `Strips`.
        s.inputs.ext.fill(0.0);
        qel::BorderStrips built(s.sweep, s.inputs.ext, fine_size, fine_size, 1.0, shares);
        benchmark::DoNotOptimize(&built);
    }
}
BENCHMARK(BM_StripsBuilt)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
