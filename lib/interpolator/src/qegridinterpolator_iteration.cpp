// Minimum-curvature iteration of the grid interpolator, with ghost values
// across faults.
//
// Notation: R rows and C columns of the grid; the extended matrix M holds node
// (i, j) at (ii, jj) = (i + 2, j + 2), W = C + 4 columns; U(a, b) is the cell a
// rows and b columns away from the node under update; r = x spacing / y
// spacing; (xi, eta, z) a data node's sample in cells from the node.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "qegridinterpolator.h"
#include "qebandsweeper_priv.h"
#include "qegridinterpolator_result_priv.h"
#include "qesettle_priv.h"
#include "qestages_priv.h"
#include "qesweep_priv.h"
#include "utils/misc.h"
#include "utils/qecores_priv.h"
#include "utils/qereport_priv.h"
#include "qetaskpool_priv.h"

namespace qel {

namespace {

// Nodes a sweep thread needs per pass to outweigh the pass's two wake-ups of
// the pool (35-55 us on 2-4 threads against about 5 ns a node on one,
// bench/sweep_threads_bench): a share of 40 000 nodes takes about four
// times the overhead. 101 x 101 and 201 x 201 grids sweep on one thread,
// 1001 x 1001 on every core.
constexpr std::size_t sweep_nodes_per_thread = 40000;

}  // namespace

void GridInterpolator::start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                           MatrixPtr& faultAffect, InterpolationMethod method) {
    start_interpolation(grid, constraint, pointInFault, faultAffect, method, run_context());
}

void GridInterpolator::start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                           MatrixPtr& faultAffect, InterpolationMethod method,
                                           const RunContext& run) {
    if (method != InterpolationMethod::MinimumCurvature) {
        QEL_THROW("Only support minimum curvature interpolations method right now.");
    }
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        startTime = std::chrono::system_clock::now();
    }
    running = true;
    update_min_curv_interpolation(grid, constraint, pointInFault, faultAffect, run);
}

bool GridInterpolator::update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint,
                                                     MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                                     const std::vector<Point2D>&) {
    return update_min_curv_interpolation(grid, constraint, pointInFault, faultAffect, run_context());
}

bool GridInterpolator::update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint,
                                                     MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                                     const RunContext& run) {
    if (!grid) QEL_THROW("Target matrix not have been initialized");
    const std::size_t R = grid->rows();
    const std::size_t C = grid->columns();
    const Shape shape(R, C);
    if (R == 0 || C == 0) QEL_THROW("Grid matrix has no nodes");
    if (!constraint || constraint->shape() != shape) QEL_THROW("Constraint matrix does not match the grid");
    const bool withFaults = !faults.empty();
    if (withFaults && (!pointInFault || pointInFault->shape() != shape || !faultAffect ||
                       faultAffect->shape() != Shape(R + 4, C + 4))) {
        QEL_THROW("Fault matrices do not match the grid");
    }
    // The coarse grid of the first estimate is iterated too, with its own
    // geometry and pass limit; only the target is blanked, since the coarse
    // values are carried over as finite numbers.
    const bool targetRun = grid == targetMatrixPtr;
    const GridGeometry geometry = geometry_of(*grid);
    const double ratio = geometry.ratio();
    const std::size_t limit = iteration_limit(*grid);

    run.line(current_time_text("%F %X") + " Start interpolations:");
    run.line(std::string(39, '='));

    auto updateMatrixPtr = std::make_shared<Matrix<double>>(R + 4, C + 4, 0.0);
    // The side of each node's sample (bit 0: s = +1, bit 1: t = +1); the
    // sweep derives the data-node coefficients from (xi, eta) itself, so no
    // per-node coefficient matrix is held.
    std::vector<unsigned char> sides(R * C, 0);

    // Data-node inputs, once per run; the constraint elements change from
    // world offsets to (xi, eta, z) in cells.
    Matrix<Point3D>& cm = *constraint;
    for (std::size_t flat = 0; flat < R * C; ++flat) {
        const auto n = static_cast<long long>(flat);
        const Point3D cp = cm[n];
        if (cp.isNan()) continue;
        sides[flat] = static_cast<unsigned char>((cp.x > 0 ? 1 : 0) | (cp.y > 0 ? 2 : 0));
        const double xi = std::fabs(cp.x / geometry.dx);
        const double eta = std::fabs(cp.y / geometry.dy);
        cm[n] = Point3D(xi, eta, cp.z);
    }

    // The range of the data the grid honours, for the result check.
    const std::pair<double, double> dataRange = finite_min_max(cm.begin(), cm.end(), [](const Point3D& p) {
        return p.isNan() ? std::numeric_limits<double>::quiet_NaN() : p.z;
    });

    Matrix<double>& ext = *updateMatrixPtr;
    const std::size_t W = C + 4;
    for (std::size_t i = 0; i < R; ++i) {
        std::copy_n(&(*grid)[static_cast<long long>(i * C)], C, &ext[static_cast<long long>((i + 2) * W + 2)]);
    }

    double e = 0.0;
    std::size_t passes = 0;
    std::vector<std::size_t> threadRowIndex;
    for (std::size_t row = 0; row < R; row += band_height) threadRowIndex.push_back(row);

    // The sweep takes the energy equations near faults and reads no ghost
    // block; blocks of an earlier run belong to another grid or estimate.
    {
        std::lock_guard<std::mutex> lock(blockMutex);
        mockBlocks.clear();
    }
    std::vector<NearFaultNode> near;
    if (withFaults) {
        // The near-fault equations read the sides as +-1 matrices, held only
        // while they are set up.
        Matrix<double> s(R, C, 0.0);
        Matrix<double> t(R, C, 0.0);
        for (std::size_t flat = 0; flat < R * C; ++flat) {
            const auto n = static_cast<long long>(flat);
            if (cm[n].isNan()) continue;
            s[n] = (sides[flat] & 1) != 0 ? 1.0 : -1.0;
            t[n] = (sides[flat] & 2) != 0 ? 1.0 : -1.0;
        }
        near = near_fault_nodes(*pointInFault, faultAffect.get(), cm, s, t, ratio, MinCurvCoefficients(ratio).kappa);
    }
    MinCurvSweep sweep(ext, ratio, cm, sides, near);
    near = {};
    sides = {};
    // Without faults no node is near one and the sweep is the plain one.
    const SweepFunction iterationWorker = [&sweep](std::size_t first, std::size_t count, const Shape&) {
        return sweep.sweep(first, count);
    };

    std::unique_ptr<TaskPool> pool;
    std::unique_ptr<BandSweeper> sweeper;
    if (run.multiThreaded) {
        // Unless a count is asked for, small grids get fewer threads, since
        // their passes would mostly wait on the wake-ups.
        std::size_t threads = run.iterationThreads != 0
                                  ? run.iterationThreads
                                  : detail::threads_for_work(detail::usable_cores(), R * C, sweep_nodes_per_thread);
        threads = std::clamp<std::size_t>(threads, 1, (threadRowIndex.size() + 1) / 2);
        pool = std::make_unique<TaskPool>(threads);
        sweeper = std::make_unique<BandSweeper>(*pool, band_height);
    }

    // One publication: the grid's values, its z range (the target's only)
    // and the pass count, in one critical section, so that a report or a
    // grid file written meanwhile on another thread shows one state.
    const auto copy_out = [&] {
        for (std::size_t i = 0; i < R; ++i) {
            std::copy_n(&ext[static_cast<long long>((i + 2) * W + 2)], C, &(*grid)[static_cast<long long>(i * C)]);
        }
        if (targetRun) zMinMax = finite_min_max(*grid);
        iterationCount = passes;
    };
    const auto publish = [&] {
        {
            std::lock_guard<std::mutex> lock(resultMutex);
            copy_out();
        }
        run.line("Iterating: " + std::to_string(passes));
    };

    publish();
    // The run ends when the grid has settled (the last change and the change
    // still to come within eps_max), at the pass limit, when it is stopped,
    // or after a NaN change. A change at the rounding level of the data's
    // values is as settled as doubles allow, so a residual of 0 iterates
    // until then.
    const double scale = std::max(std::fabs(dataRange.first), std::fabs(dataRange.second));
    SettleRule rule(eps_max, std::isfinite(scale) ? std::ldexp(scale, -40) : 0.0);
    bool settled = false;
    const auto keep_running = [&run] { return run.running == nullptr || run.running->load(); };
    while (passes < limit && keep_running() && !settled && !std::isnan(e)) {
        update_min_curv_boundary(updateMatrixPtr, C, R, ratio);
        if (passes == 0) publish();
        e = sweeper ? sweeper->pass(threadRowIndex, iterationWorker, shape) : iterationWorker(0, R, shape);
        settled = rule.settled_after(e);
        if (passes % 100 == 0) publish();
        ++passes;
    }

    run.line(std::string(39, '='));
    run.line(current_time_text("%F %X") + " Completed interpolations:\n");
    // 2^level as a double: every level has a threshold, and one above the
    // largest fault-affect value blanks nothing.
    const bool blanking = targetRun && withFaults && fault_edge_level >= 0;
    const double threshold = std::ldexp(1.0, fault_edge_level);
    const auto blanked = [&](std::size_t i, std::size_t j) {
        return blanking && (*faultAffect)[static_cast<long long>((i + 2) * W + j + 2)] >= threshold;
    };
    // Whatever the pass count, a grid with a node that is not finite, or far
    // outside the data, is not a result. Blanked nodes are no values.
    ResultCheck check;
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) {
            if (!blanked(i, j)) check.add(ext[static_cast<long long>((i + 2) * W + j + 2)], dataRange);
        }
    }
    {
        // The last publication also blanks the nodes deep inside a fault.
        std::lock_guard<std::mutex> lock(resultMutex);
        copy_out();
        if (blanking) noDataNodes += blank_fault_nodes(*grid, *faultAffect, fault_edge_level);
        endTime = std::chrono::system_clock::now();
        resultRejection = check.reason(dataRange);
        // A NaN change shows as nodes that are not finite.
        if (!settled && !std::isnan(e)) {
            const std::string unsettled = unsettled_reason(passes, passes >= limit, rule);
            resultRejection = resultRejection.empty()
                                  ? unsettled
                                  : unsettled + ";" + resultRejection.substr(std::string("Result rejected:").size());
        }
    }

    pointInFault.reset();
    faultAffect.reset();

    succeeded = settled && check.sound();
    return succeeded;
}

void GridInterpolator::update_min_curv_boundary(MatrixPtr& extended, std::size_t C, std::size_t R, double r) {
    if (!extended || extended->rows() != R + 4 || extended->columns() != C + 4) {
        QEL_THROW("Extended matrix values not matching");
    }
    double* base = &(*extended)[0];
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
