// The minimum-curvature iteration: the free stage (passes, stop rule,
// publication, blanking, result check), the interpolator's members that
// gather its inputs and publish its state, and the ring rules of the
// extended matrix. The node equations are in qesweep.cpp, those near faults
// in qenearfault.cpp.
//
// Notation: R rows and C columns of the grid; the extended matrix M holds node
// (i, j) at (ii, jj) = (i + 2, j + 2), W = C + 4 columns; U(a, b) is the cell a
// rows and b columns away from the node under update; r = x spacing / y
// spacing; (xi, eta, z) a data node's sample in cells from the node.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "qegridinterpolator.h"
#include "qebandsweeper_priv.h"
#include "qeborderstrips_priv.h"
#include "qecoarsecorrection_priv.h"
#include "qegridinterpolator_result_priv.h"
#include "qeparkedconstraint_priv.h"
#include "qepassmixer_priv.h"
#include "qesettle_priv.h"
#include "qestages_priv.h"
#include "qesweep_priv.h"
#include "utils/misc.h"
#include "utils/qecores_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

// Nodes a sweep thread needs per pass to outweigh the pass's two wake-ups of
// the pool (35-55 us on 2-4 threads against about 5 ns a node on one,
// bench/sweep_threads_bench): a share of 40 000 nodes takes about four
// times the overhead. 101 x 101 and 201 x 201 grids sweep on one thread,
// 1001 x 1001 on every core.
constexpr std::size_t sweep_nodes_per_thread = 40000;
// A data node or a node near a fault costs about as much as this many plain
// nodes more (a pass over 251 x 251 nodes, 60 % of them data nodes: 13 ns a
// node against 5 ns with 1 %, bench/iteration_bench).
constexpr std::size_t special_node_weight = 3;

// Mixed passes: one in mixing_period is mixed. The plain passes between let
// the fast modes that a short history cannot hold die out on their own
// (10 000 samples and a fault on 1001 x 1002, mixing from pass 16: the
// 501 x 501 grid settled in over 500 passes mixing every pass and in about
// 400 mixing every third, and the whole run took half the time).
constexpr std::size_t mixing_period = 3;

// Cycles of the border strips alone (a cascade grid) before plain passes
// take over: where they help, a few settle the grid (10 000 samples on
// 1001 x 1001: the 251 x 251 grid in 5 after 64 plain passes).
constexpr std::size_t late_strips_cycles = 16;

// Threads of the pass scheduler: 0 (row order on the calling thread) unless
// multi-threaded. Unless a count is asked for, small grids get fewer
// threads, since their passes would mostly wait on the wake-ups; no more
// than the even bands of a pass.
std::size_t sweep_threads(const IterationSettings& settings, std::size_t R, std::size_t C, std::size_t special = 0) {
    if (!settings.multiThreaded) return 0;
    const std::size_t threads =
        settings.threads != 0
            ? settings.threads
            : detail::threads_for_work(detail::usable_cores(), R * C + special_node_weight * special,
                                       sweep_nodes_per_thread);
    const std::size_t bands = (R + band_height - 1) / band_height;
    return std::clamp<std::size_t>(threads, 1, (bands + 1) / 2);
}

}  // namespace

void GridInterpolator::start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                           MatrixPtr& faultAffect, InterpolationMethod method) {
    if (method != InterpolationMethod::MinimumCurvature) {
        QEL_THROW("Only support minimum curvature interpolations method right now.");
    }
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        startTime = std::chrono::system_clock::now();
    }
    running = true;
    update_min_curv_interpolation(grid, constraint, pointInFault, faultAffect, {});
}

bool GridInterpolator::update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint,
                                                     MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                                     const std::vector<Point2D>&) {
    if (!grid) QEL_THROW("Target matrix not have been initialized");
    if (!constraint) QEL_THROW("Constraint matrix does not match the grid");
    const bool withFaults = !faults.empty();
    if (withFaults && (!pointInFault || !faultAffect)) QEL_THROW("Fault matrices do not match the grid");
    // The coarse grid of the first estimate is iterated too, with its own
    // geometry and pass limit; only the target is blanked, since the coarse
    // values are carried over as finite numbers.
    const bool targetRun = grid == targetMatrixPtr;
    // The cascade's grids settle to the target's bound although the cycles
    // would mend a rougher start: three to ten times the bound cut the
    // 251 x 251 grid's 339 passes to 16-38, but where the cycles grow and
    // the target goes back to its start (tight clusters, survey tracks),
    // plain passes from that start failed at the pass limit.
    IterationSettings iteration;
    iteration.changeBound = eps_max;
    iteration.mixingDepth = std::exchange(levelMixing, 0);
    // A mixed cascade grid settles to a share of the bound: what error it
    // leaves in the slow modes the finer grid takes over at a sixteenth of
    // the rate, where the stop rule cannot see it.
    iteration.mixedChangeBound = eps_max * cascade_bound_share;
    iteration.passLimit = iteration_limit(*grid);
    iteration.blankLevel = targetRun ? settings.faultEdgeLevel : -1;
    iteration.multiThreaded = settings.useMultiThreads;

    // The sweep takes the energy equations near faults and reads no ghost
    // block; blocks of an earlier run belong to another grid or estimate.
    {
        std::lock_guard<std::mutex> lock(blockMutex);
        mockBlocks.clear();
    }

    // Each publication shows the grid's values, its z range (the target's
    // only) and the pass count in one critical section, so that a report or
    // a grid file written meanwhile on another thread shows one state.
    IterationPublication publication;
    publication.mutex = &resultMutex;
    publication.published = [&](std::size_t passes, const IterationResult* end) {
        if (targetRun) zMinMax = finite_min_max(*grid);
        iterationCount = passes;
        if (end == nullptr) return;
        noDataNodes += end->blanked;
        endTime = std::chrono::system_clock::now();
        resultRejection = end->rejection();
    };
    // A target without faults, large enough for the cascade, corrects its
    // smooth error on coarser grids and its border's in strips; the
    // cascade's own grids only give it a start, so they take the strips
    // alone, and only once plain passes have not settled them. Cells much
    // longer one way than the other couple the nodes mostly
    // along one axis, which grids coarser along both do not follow (cells
    // 4 times wider than high: 2 292 passes in cycles against 587 plain).
    CorrectionGrids coarse;
    const double ratio = geometry_of(*grid).ratio();
    if (!withFaults && cascade_factor(grid->shape()) > 1 && ratio >= 0.5 && ratio <= 2.0) {
        if (targetRun) {
            coarse = correction_grids(geometry_of(*grid), randomPoints, breakLines, run_context());
        } else {
            iteration.stripsFrom = cascade_strips_from;
        }
    }
    // Once the sweep holds what the run needs of the constraint, the matrix
    // waits in compact form until the run ends, and comes back unchanged.
    ParkedConstraint parked;
    IterationResult result;
    try {
        result = iterate_min_curvature(geometry_of(*grid), *grid, *constraint,
                                       withFaults ? pointInFault.get() : nullptr,
                                       withFaults ? faultAffect.get() : nullptr, iteration, run_context(),
                                       publication, std::move(coarse), [&] { parked.park(constraint); });
    } catch (...) {
        parked.restore(constraint);
        throw;
    }
    parked.restore(constraint);

    pointInFault.reset();
    faultAffect.reset();

    succeeded = result.succeeded;
    return succeeded;
}

IterationResult iterate_min_curvature(const GridGeometry& geometry, Matrix<double>& grid,
                                      Matrix<Point3D>& constraint, const Matrix<double>* pointInFault,
                                      const Matrix<double>* faultAffect, const IterationSettings& settings,
                                      const RunContext& run, const IterationPublication& publication,
                                      CorrectionGrids coarse, const std::function<void()>& constraintTaken) {
    const std::size_t R = grid.rows();
    const std::size_t C = grid.columns();
    const Shape shape(R, C);
    if (R == 0 || C == 0) QEL_THROW("Grid matrix has no nodes");
    if (constraint.shape() != shape) QEL_THROW("Constraint matrix does not match the grid");
    const bool withFaults = pointInFault != nullptr || faultAffect != nullptr;
    if (withFaults && (!pointInFault || pointInFault->shape() != shape || !faultAffect ||
                       faultAffect->shape() != Shape(R + 4, C + 4))) {
        QEL_THROW("Fault matrices do not match the grid");
    }
    const double ratio = geometry.ratio();

    run.line(current_time_text("%F %X") + " Start interpolations:");
    run.line(std::string(39, '='));

    Matrix<double> ext(R + 4, C + 4, 0.0);
    const std::size_t W = C + 4;
    MinCurvSweep sweep = min_curv_sweep(ext, geometry, constraint, pointInFault, faultAffect);
    IterationResult result;
    // The range of the data the grid honours, for the result check.
    result.dataRange = finite_min_max(constraint.begin(), constraint.end(), [](const Point3D& p) {
        return p.isNan() ? std::numeric_limits<double>::quiet_NaN() : p.z;
    });
    // The constraint may go from here on: it is not read again.
    if (constraintTaken) constraintTaken();

    BandSweeper sweeper(R, sweep_threads(settings, R, C, sweep.data_nodes() + sweep.near_fault_count()));
    const RowShares shares = [&sweeper](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        sweeper.each_share(rows, body);
    };
    // The cycles' strips are probed while the matrix holds zeros. The
    // coarse grids come first: each one's constraint, while it is built,
    // would otherwise add to the strips' factors (24 and 36 MB on 2001 x
    // 2001).
    std::unique_ptr<BorderStrips> strips;
    std::unique_ptr<CoarseCorrection> correction;
    if (!coarse.empty()) {
        correction = std::make_unique<CoarseCorrection>(
            geometry, std::move(coarse),
            [&settings](std::size_t rows, std::size_t columns, std::size_t special) {
                return sweep_threads(settings, rows, columns, special);
            });
        strips = std::make_unique<BorderStrips>(sweep, ext, R, C, ratio, shares);
    }

    const auto load_start = [&] {
        for (std::size_t i = 0; i < R; ++i) {
            std::copy_n(&grid[static_cast<long long>(i * C)], C, &ext[static_cast<long long>((i + 2) * W + 2)]);
        }
    };
    load_start();

    // 2^level as a double: every level has a threshold, and one above the
    // largest fault-affect value blanks nothing.
    const bool blanking = withFaults && settings.blankLevel >= 0;
    const double threshold = std::ldexp(1.0, settings.blankLevel);
    const auto publish = [&](const IterationResult* end) {
        std::unique_lock<std::mutex> lock;
        if (publication.mutex != nullptr) lock = std::unique_lock<std::mutex>(*publication.mutex);
        for (std::size_t i = 0; i < R; ++i) {
            std::copy_n(&ext[static_cast<long long>((i + 2) * W + 2)], C, &grid[static_cast<long long>(i * C)]);
        }
        if (publication.published) publication.published(result.passes, end);
        // The last publication also blanks the nodes deep inside a fault.
        if (end != nullptr && blanking) blank_fault_nodes(grid, *faultAffect, settings.blankLevel);
    };
    // While the cycles run, `grid` keeps the start (or the last state
    // published before them), to go back to if they grow the error.
    const auto progress = [&] {
        if (!strips) publish(nullptr);
        run.line("Iterating: " + std::to_string(result.passes));
    };

    std::size_t& passes = result.passes;
    double& e = result.lastChange;
    progress();
    // The run ends when the grid has settled (the last change and the change
    // still to come within the bound), at the pass limit, when it is stopped,
    // or after a NaN change. A change at the rounding level of the data's
    // values is as settled as doubles allow, so a residual of 0 iterates
    // until then.
    const double scale = std::max(std::fabs(result.dataRange.first), std::fabs(result.dataRange.second));
    const double floor = std::isfinite(scale) ? std::ldexp(scale, -40) : 0.0;
    SettleRule rule(settings.changeBound, floor);
    const auto keep_running = [&run] { return run.running == nullptr || run.running->load(); };
    std::unique_ptr<PassMixer> mixer;
    // Mixing starts once plain passes have shown that they settle slowly,
    // and not before the stop rule trusts its rate.
    const std::size_t mixingStart = std::max(settings.mixingStart, SettleRule::first_estimate);
    // A cycle contracts the error by a similar factor in every mode, so
    // three of them show its rate.
    SettleRule cycles(settings.changeBound, floor, 3, 1);
    double cycleChange = 0.0;
    CycleGuard guard;
    std::size_t stripCycles = 0;
    const bool lateStrips = settings.stripsFrom > 0 && !correction && !withFaults &&
                            std::min(R, C) >= 2 * BorderStrips::width;
    while (passes < settings.passLimit && keep_running() && !result.settled && !std::isnan(e)) {
        update_min_curv_boundary(ext, C, R, ratio);
        if (passes == 0) progress();
        if (lateStrips && passes == settings.stripsFrom && !mixer) {
            strips = std::make_unique<BorderStrips>(sweep, ext, R, C, ratio, shares);
        }
        if (settings.mixingDepth > 0 && passes == mixingStart && !strips) {
            mixer = std::make_unique<PassMixer>(R, C, settings.mixingDepth);
            if (settings.mixedChangeBound > 0.0) rule.tighten(settings.mixedChangeBound);
        }
        // Every mixing_period-th pass is mixed with the ones before it.
        const std::size_t phase = mixer ? (passes - mixingStart) % mixing_period : 0;
        if (mixer && phase == 0) mixer->keep(ext, shares);
        e = sweeper.pass(sweep);
        const double step = mixer && phase == mixing_period - 1 ? mixer->mix(ext, shares) : e;
        if (!strips) {
            result.settled = rule.settled_after(combine_change(e, step));
        } else {
            cycleChange += e;
            if ((passes + 1) % correction_period == 0) {
                const double b = strips->solve(shares);
                update_min_curv_boundary(ext, C, R, ratio);
                const double c = correction ? correction->apply(sweep, ext, shares) : 0.0;
                const double change = cycleChange + b + c;
                result.settled = cycles.settled_after(change);
                // Where the data leave wide areas empty, the coarse grids can
                // misjudge their soft modes as they do the border's, and the
                // cycles grow them (300 000 samples in a few tight clusters
                // on 1001 x 1001); then the run goes back to its start and
                // takes plain passes from there; so it does after a NaN
                // change of the strips or the correction.
                const bool growing = guard.growing(change);
                // Cycles that have stopped shrinking it leave the grid to
                // plain passes from where it stands; within the bound that
                // is the solves' rounding, which the cycles' rule judges.
                const bool stalled = guard.stalled() && change > settings.changeBound;
                // Strips alone help where the slow error lies along the
                // border; where it lies inside (wide areas without data,
                // tight clusters), they do not, and plain passes go on from
                // where the cycles left the grid.
                const bool stripsSpent = !correction && ++stripCycles == late_strips_cycles;
                if (!result.settled && (growing || stalled || stripsSpent)) {
                    if (growing) load_start();
                    correction.reset();
                    strips.reset();
                    // Plain passes settle on a rule of their own; after
                    // stalled cycles the slow error is what is left, which
                    // the rate of a few passes would not yet show.
                    rule = SettleRule(settings.changeBound, floor,
                                      stalled ? SettleRule::longest_window : SettleRule::first_estimate);
                }
                cycleChange = 0.0;
            }
        }
        if (passes % 100 == 0) progress();
        ++passes;
    }
    // A NaN change shows as nodes that are not finite.
    if (!result.settled && !std::isnan(e)) {
        result.unsettled = unsettled_reason(passes, passes >= settings.passLimit, strips ? cycles : rule);
    }

    run.line(std::string(39, '='));
    run.line(current_time_text("%F %X") + " Completed interpolations:\n");
    // Whatever the pass count, a grid with a node that is not finite, or far
    // outside the data, is not a result. Blanked nodes are no values.
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) {
            if (blanking && (*faultAffect)[static_cast<long long>((i + 2) * W + j + 2)] >= threshold) {
                ++result.blanked;
            } else {
                result.check.add(ext[static_cast<long long>((i + 2) * W + j + 2)], result.dataRange);
            }
        }
    }
    result.succeeded = result.settled && result.check.sound();
    publish(&result);
    return result;
}

void GridInterpolator::update_min_curv_boundary(MatrixPtr& extended, std::size_t C, std::size_t R, double r) {
    if (!extended) QEL_THROW("Extended matrix values not matching");
    qel::update_min_curv_boundary(*extended, C, R, r);
}

void update_min_curv_boundary(Matrix<double>& extended, std::size_t C, std::size_t R, double r) {
    if (extended.rows() != R + 4 || extended.columns() != C + 4) QEL_THROW("Extended matrix values not matching");
    double* base = &extended[0];
    const std::size_t W = C + 4;
    const auto M = [base, W](std::size_t a, std::size_t b) -> double& { return base[a * W + b]; };

    // Inner ring: straight continuation of the border nodes.
    for (std::size_t ii = 2; ii <= R + 1; ++ii) {
        M(ii, 1) = 2 * M(ii, 2) - M(ii, 3);
        M(ii, C + 2) = 2 * M(ii, C + 1) - M(ii, C);
    }
    for (std::size_t jj = 2; jj <= C + 2; ++jj) {
        M(1, jj) = 2 * M(2, jj) - M(3, jj);
        M(R + 2, jj) = 2 * M(R + 1, jj) - M(R, jj);
    }
    M(1, 1) = M(1, 3) + M(3, 1) - M(3, 3);
    M(1, C + 2) = M(3, C + 2) + M(1, C) - M(3, C);
    M(R + 2, 1) = M(R + 2, 3) + M(R, 1) - M(R, 3);
    M(R + 2, C + 2) = M(R, C + 2) + M(R + 2, C) - M(R, C);

    // Outer ring: zero normal curvature change across the border.
    const double alpha1 = r * r;
    const double alpha2 = -2 * (1 + r * r);
    const auto p_ij = [&](std::size_t ii, std::size_t a) {
        return alpha1 * (M(ii + 1, a + 1) - M(ii + 1, a - 1) + M(ii - 1, a + 1) - M(ii - 1, a - 1)) +
               alpha2 * (M(ii, a + 1) - M(ii, a - 1));
    };
    for (std::size_t ii = 2; ii <= R + 1; ++ii) {
        M(ii, 0) = M(ii, 4) + p_ij(ii, 2);
        M(ii, C + 3) = M(ii, C - 1) - p_ij(ii, C + 1);
    }
    const double beta1 = 1 / (r * r);
    const double beta2 = -2 * (1 + 1 / (r * r));
    const auto q_ij = [&](std::size_t jj, std::size_t a) {
        return beta1 * (M(a + 1, jj + 1) - M(a - 1, jj + 1) + M(a + 1, jj - 1) - M(a - 1, jj - 1)) +
               beta2 * (M(a + 1, jj) - M(a - 1, jj));
    };
    for (std::size_t jj = 2; jj <= C + 1; ++jj) {
        M(0, jj) = M(4, jj) + q_ij(jj, 2);
        M(R + 3, jj) = M(R - 1, jj) - q_ij(jj, R + 1);
    }
}

}  // namespace qel
