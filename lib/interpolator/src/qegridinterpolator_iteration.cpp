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
#include "qesweep_priv.h"
#include "utils/misc.h"
#include "utils/qereport_priv.h"
#include "qetaskpool_priv.h"

namespace qel {

void GridInterpolator::start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                           MatrixPtr& faultAffect, InterpolationMethod method) {
    if (method != InterpolationMethod::MinimumCurvature) {
        throw_error(__FILE__, "start_interpolation", __LINE__,
                    "Only support minimum curvature interpolations method right now.");
    }
    startTime = std::chrono::system_clock::now();
    running = true;
    update_min_curv_interpolation(grid, constraint, pointInFault, faultAffect, {});
}

bool GridInterpolator::update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint,
                                                     MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                                     const std::vector<Point2D>&) {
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
    // The coarse grid of the first estimate is iterated too; only the target
    // is blanked, since the coarse values are carried over as finite numbers.
    const bool targetRun = grid == targetMatrixPtr;

    {
        std::lock_guard<std::mutex> lock(messageMutex);
        progressMessages.push_back(current_time_text("%F %X") + " Start interpolations:");
        progressMessages.push_back(std::string(39, '='));
    }

    auto updateMatrixPtr = std::make_shared<Matrix<double>>(R + 4, C + 4);
    updateMatrixPtr->zeros();
    auto interpolationParamsPtr = std::make_shared<Matrix<MCI_APoints>>(R, C);
    interpolationParamsPtr->emptys();
    auto sPtr = std::make_shared<Matrix<double>>(R, C);
    sPtr->zeros();
    auto tPtr = std::make_shared<Matrix<double>>(R, C);
    tPtr->zeros();
    const MinCurvCoefficients coefficients(gridRatio);

    // Data-node inputs, once per run; the constraint elements change from
    // world offsets to (xi, eta, z) in cells.
    Matrix<Point3D>& cm = *constraint;
    for (std::size_t flat = 0; flat < R * C; ++flat) {
        const auto n = static_cast<long long>(flat);
        const Point3D cp = cm[n];
        if (cp.isNan()) continue;
        (*sPtr)[n] = cp.x > 0 ? 1.0 : -1.0;
        (*tPtr)[n] = cp.y > 0 ? 1.0 : -1.0;
        const double xi = std::fabs(cp.x / x_grid_size);
        const double eta = std::fabs(cp.y / y_grid_size);
        cm[n] = Point3D(xi, eta, cp.z);
        (*interpolationParamsPtr)[n] = data_point_coefficients(coefficients, xi, eta);
    }

    Matrix<double>& ext = *updateMatrixPtr;
    const std::size_t W = C + 4;
    for (std::size_t i = 0; i < R; ++i) {
        std::copy_n(&(*grid)[static_cast<long long>(i * C)], C, &ext[static_cast<long long>((i + 2) * W + 2)]);
    }

    double e = 0.0;
    iterationCount = 0;
    std::vector<std::size_t> threadRowIndex;
    for (std::size_t row = 0; row < R; row += band_height) threadRowIndex.push_back(row);

    // Ghost blocks of an earlier run belong to another grid or another first
    // estimate; every run starts from the fixed rules.
    {
        std::lock_guard<std::mutex> lock(blockMutex);
        mockBlocks.clear();
    }
    MinCurvSweep sweep(ext, gridRatio, fill_value, cm, *interpolationParamsPtr, *sPtr, *tPtr,
                       withFaults ? pointInFault.get() : nullptr);
    // Without faults no node has a mask and the sweep is the plain one; with
    // faults the same sweep serves the masked nodes from their ghost blocks.
    const SweepFunction iterationWorker = [&sweep](std::size_t first, std::size_t count, const Shape&) {
        return sweep.sweep(first, count);
    };

    std::unique_ptr<TaskPool> pool;
    std::unique_ptr<BandSweeper> sweeper;
    if (use_multi_threads) {
        std::size_t threads = iterationThreads != 0 ? iterationThreads : std::thread::hardware_concurrency();
        threads = std::clamp<std::size_t>(threads, 1, (threadRowIndex.size() + 1) / 2);
        pool = std::make_unique<TaskPool>(threads);
        sweeper = std::make_unique<BandSweeper>(*pool, band_height);
    }

    const auto copy_to_target_matrix = [this, &grid, R, C, W](const Matrix<double>& m) {
        std::lock_guard<std::mutex> lock(resultMutex);
        for (std::size_t i = 0; i < R; ++i) {
            std::copy_n(&m[static_cast<long long>((i + 2) * W + 2)], C, &(*grid)[static_cast<long long>(i * C)]);
        }
    };
    const auto publish = [&](bool withLine) {
        copy_to_target_matrix(ext);
        zMinMax = getMinMax(*grid);
        if (withLine) push_progress("Iterating: " + std::to_string(iterationCount));
    };

    publish(true);
    // At least one pass whenever the limit allows it, so that a residual of 0
    // iterates until nothing changes. A NaN pass change ends the loop.
    while (iterationCount < max_iteration && running && (iterationCount == 0 || e > eps_max)) {
        update_min_curv_boundary(updateMatrixPtr, C, R, gridRatio);
        if (iterationCount == 0) publish(true);
        e = sweeper ? sweeper->pass(threadRowIndex, iterationWorker, shape) : iterationWorker(0, R, shape);
        if (iterationCount % 100 == 0) publish(true);
        ++iterationCount;
    }

    {
        std::lock_guard<std::mutex> lock(messageMutex);
        progressMessages.push_back(std::string(39, '='));
        progressMessages.push_back(current_time_text("%F %X") + " Completed interpolations:\n");
    }
    publish(false);

    if (targetRun && withFaults && fault_edge_level >= 0) {
        // 2^level as a double: every level has a threshold, and one above the
        // largest fault-affect value blanks nothing.
        const double threshold = std::ldexp(1.0, fault_edge_level);
        const Matrix<double>& affect = *faultAffect;
        std::lock_guard<std::mutex> lock(resultMutex);
        for (std::size_t i = 0; i < R; ++i) {
            for (std::size_t j = 0; j < C; ++j) {
                if (affect[static_cast<long long>((i + 2) * W + j + 2)] >= threshold) {
                    grid->put(i, j, std::numeric_limits<double>::infinity());
                    ++noDataNodes;
                }
            }
        }
    }
    endTime = std::chrono::system_clock::now();

    {
        std::lock_guard<std::mutex> lock(blockMutex);
        sweep.for_each_block([this](std::size_t pos, const GridInterpolatorBlock<double>& block) {
            mockBlocks.insert_or_assign(pos, block);
        });
    }
    pointInFault.reset();
    faultAffect.reset();

    succeeded = iterationCount < max_iteration && !std::isnan(e);
    return succeeded;
}

void GridInterpolator::update_min_curv_boundary(MatrixPtr& extended, std::size_t C, std::size_t R, double r) {
    if (!extended || extended->rows() != R + 4 || extended->columns() != C + 4) {
        throw_error(__FILE__, "update_min_curv_boundary", __LINE__, "Extended matrix values not matching");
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
