// The run pipeline: `start` and the coarse first estimate, which runs the
// whole chain once more on a grid the estimate factor times coarser, and the
// blanking of the nodes deep inside a fault.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "qegridinterpolator.h"
#include "qestages_priv.h"
#include "qegridinterpolator_result_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

// The z range of the points bound to the grid's nodes; (NaN, NaN) when no
// node holds a point with a finite z.
std::pair<double, double> bound_range(const Matrix<Point3D>& constraint) {
    return finite_min_max(constraint.begin(), constraint.end(), [](const Point3D& p) {
        return p.has_value() ? p.z : std::numeric_limits<double>::quiet_NaN();
    });
}

// Coarse node count ceil((fineCount - 1) / factor) + 1, in integers so that
// no rounding of a floating-point quotient adds a node.
std::size_t coarse_count(std::size_t fineCount, std::size_t factor) {
    const std::size_t cells = fineCount - 1;
    return cells / factor + (cells % factor != 0 ? 1 : 0) + 1;
}

}  // namespace

std::size_t blank_fault_nodes(Matrix<double>& grid, const Matrix<double>& faultAffect, signed char level) {
    const double threshold = std::ldexp(1.0, level);
    std::size_t blanked = 0;
    for (std::size_t i = 0; i < grid.rows(); ++i) {
        for (std::size_t j = 0; j < grid.columns(); ++j) {
            if (faultAffect(static_cast<long long>(i + 2), static_cast<long long>(j + 2)) >= threshold) {
                grid(static_cast<long long>(i), static_cast<long long>(j)) = std::numeric_limits<double>::infinity();
                ++blanked;
            }
        }
    }
    return blanked;
}

void GridInterpolator::start(InterpolationMethod method) {
    if (!targetMatrixPtr || targetMatrixPtr->size() == 0 || randomPoints.empty()) {
        QEL_THROW("Grid interpolator require completed target matrix and sample points");
    }
    // One row or column, or an extent of 0, gives no finite positive spacing
    // and every stage would compute NaN.
    const auto finite_positive = [](double v) { return v > 0.0 && std::isfinite(v); };
    if (targetMatrixPtr->rows() < 2 || targetMatrixPtr->columns() < 2 || !finite_positive(x_grid_size) ||
        !finite_positive(y_grid_size)) {
        QEL_THROW("Grid interpolator require at least 2 rows and 2 columns with a finite positive grid spacing");
    }
    // The first run rewrites the constraint matrix in grid units and leaves
    // its estimate behind; a second run would mix both into its result.
    if (runStarted.exchange(true)) {
        QEL_THROW("Grid interpolator has already been started; it serves one run");
    }
    // Set while the stages run, however they end.
    struct RunFlag {
        std::atomic<bool>& flag;
        explicit RunFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~RunFlag() { flag = false; }
        RunFlag(const RunFlag&) = delete;
        RunFlag& operator=(const RunFlag&) = delete;
    } runFlag(inRun);

    build_fault_impact_matrix(targetMatrixPtr, pointInFaultMatrixPtr, faultAffectMatrixPtr);
    build_constraint_matrix(targetMatrixPtr, constrainMatrixPtr);

    // The grid honours the points bound to its nodes. Without any there is
    // nothing to grid: a surface of the fill value is no result.
    const auto [boundMin, boundMax] = bound_range(*constrainMatrixPtr);
    if (std::isnan(boundMin)) {
        throw_error(__FILE__, "start", __LINE__,
                    "No usable sample: none with finite x, y and z binds to a grid node outside the faults");
    }
    // The minimum-curvature surface through constant data is that constant.
    // Decided on the bound points, not the samples: samples that share a
    // node, or lie outside the grid, do not all reach it, and iterating from
    // the fill value towards constant data stops long before it gets there.
    if (boundMin == boundMax) {
        finish_constant_surface(boundMin, method);
        ended = true;
        return;
    }

    update_edge_node(targetMatrixPtr, EdgeNodeValueMethod::FillValue);
    detect_estimate_factor();
    scale_estimate();
    // After a transfer from the cascade's own factor the triangulation only
    // has work where a node still holds no data.
    if (estimateMatrixPtr && (!cascadeEstimate || has_no_data_node(*targetMatrixPtr, settings.fillValue))) {
        triangulation_keeping_corners(targetMatrixPtr);
    }
    // The samples' grid coordinates served the estimates; the iteration, the
    // run's peak, has no use for them.
    std::vector<Point3D>().swap(positionPoints);
    positionsPending = false;
    update_nan_node(targetMatrixPtr);
    start_interpolation(targetMatrixPtr, constrainMatrixPtr, pointInFaultMatrixPtr, faultAffectMatrixPtr, method);
    ended = true;
}

void GridInterpolator::finish_constant_surface(double z, InterpolationMethod method) {
    if (method != InterpolationMethod::MinimumCurvature) {
        // Reported as the iteration stage's own check.
        throw_error<std::invalid_argument>(__FILE__, "start_interpolation", __LINE__,
                    "Only support minimum curvature interpolations method right now.");
    }
    {
        std::lock_guard<std::mutex> lock(resultMutex);
        startTime = std::chrono::system_clock::now();
        targetMatrixPtr->fill(z);
        // Nodes deep enough inside a fault are blanked as after an iteration.
        if (!faults.empty() && settings.faultEdgeLevel >= 0 && faultAffectMatrixPtr) {
            noDataNodes += blank_fault_nodes(*targetMatrixPtr, *faultAffectMatrixPtr, settings.faultEdgeLevel);
        }
        zMinMax = {z, z};
        iterationCount = 0;
        endTime = std::chrono::system_clock::now();
    }
    pointInFaultMatrixPtr.reset();
    faultAffectMatrixPtr.reset();
    succeeded = true;
}

bool discard_runaway_estimate(Matrix<double>& coarse, const Matrix<Point3D>& constraint) {
    const std::pair<double, double> dataRange = bound_range(constraint);
    ResultCheck check;
    for (const double v : coarse) check.add(v, dataRange);
    if (check.sound()) return false;
    coarse.fill(std::numeric_limits<double>::quiet_NaN());
    return true;
}

std::size_t cascade_factor(const Shape& grid) {
    const std::size_t cells = std::min(grid.rows, grid.columns) - 1;
    return cells >= cascade_min_cells ? 2 : 0;
}

CorrectionGrids correction_grids(const GridGeometry& target, const std::vector<Point3D>& samples,
                                 const std::vector<BreakLine>& breakLines, const RunContext& run) {
    CorrectionGrids coarse;
    const std::pair<double, double> x{target.xMin, target.xMin + target.dx * static_cast<double>(target.columns - 1)};
    const std::pair<double, double> y{target.yMin, target.yMin + target.dy * static_cast<double>(target.rows - 1)};
    Shape shape(target.rows, target.columns);
    while (std::min(shape.rows, shape.columns) - 1 >= 2 * correction_min_cells) {
        shape = Shape(coarse_count(shape.rows, 2), coarse_count(shape.columns, 2));
        coarse.geometries.push_back(GridGeometry::spanning(x, y, shape.rows, shape.columns));
    }
    coarse.constraint = [&samples, breakLines, run](const GridGeometry& geometry) {
        return bound_points(geometry, samples, breakLines, run);
    };
    return coarse;
}

void GridInterpolator::scale_estimate() {
    push_stage_line("scale_estimate");
    // An explicit factor of 1 asks for no coarse stage; where the nodes per
    // sample give no factor, large grids still take the cascade's.
    if (settings.estimateFactor == 0) {
        settings.estimateFactor = cascade_factor(targetMatrixPtr->shape());
        cascadeEstimate = settings.estimateFactor > 1;
    }
    const std::size_t f = settings.estimateFactor;
    if (f <= 1) return;
    push_progress("Estimate factor: " + std::to_string(f));

    // The coarse grids have their own geometry (spacing range / (count - 1),
    // at most f times the finer one's) and iteration limit, which every
    // stage below derives from the grid it is given; the interpolator's
    // members keep describing the target, and its pass limit stays the
    // caller's.
    try {
        estimateMatrixPtr = coarse_solution(targetMatrixPtr->shape(), f, !cascadeEstimate);
        interpolate_estimate_2_target();
    } catch (...) {
        rederive_target_params();
        throw;
    }
    rederive_target_params();
}

// The whole pipeline on the grid f times coarser than one of shape `fine`,
// itself started from the next coarser grid while it is large enough: the
// slow, smooth part of the error is settled where a pass is cheap, and each
// finer grid only has to settle what its coarser one cannot hold.
GridInterpolator::MatrixPtr GridInterpolator::coarse_solution(const Shape& fine, std::size_t f, bool specified) {
    const Shape shape(coarse_count(fine.rows, f), coarse_count(fine.columns, f));
    auto coarse = std::make_shared<Matrix<double>>(shape, 0.0);
    MatrixPtr pointInFault;
    MatrixPtr faultAffect;
    ConstraintPtr constraint;
    build_fault_impact_matrix(coarse, pointInFault, faultAffect);
    build_constraint_matrix(coarse, constraint);
    update_edge_node(coarse, EdgeNodeValueMethod::FillValue);
    const std::size_t next = cascade_factor(shape);
    // The coarse grid of the specified factor always takes the
    // triangulation estimate; the cascade's grids only where a node holds no
    // data (on the coarsest one the samples then bind to every node, and on
    // the finer ones the transfer fills every node but by chance).
    bool triangulate = specified;
    if (next > 1) {
        push_stage_line("scale_estimate");
        push_progress("Estimate factor: " + std::to_string(next));
        const MatrixPtr coarser = coarse_solution(shape, next, false);
        push_stage_line("interpolate_estimate_2_target");
        const TransferCut cut{&faults, geometry_of(*coarse), geometry_of(*coarser)};
        transfer_coarse_estimate(*coarser, next, settings.fillValue, run_context(), *coarse, &cut);
        triangulate = false;
    }
    triangulate = triangulate || has_no_data_node(*coarse, settings.fillValue);
    if (triangulate) triangulation_keeping_corners(coarse);
    update_nan_node(coarse);
    // A coarse grid is not the target, so its iteration blanks nothing: the
    // transfer needs finite coarse values. Grids of the cascade, and the grid
    // of the specified factor when it starts from one, mix their passes; a
    // specified coarse grid too small for the cascade iterates plain.
    levelMixing = specified && next <= 1 ? 0 : cascade_mixing_depth;
    start_interpolation(coarse, constraint, pointInFault, faultAffect, InterpolationMethod::MinimumCurvature);
    discard_runaway_estimate(*coarse, *constraint);
    return coarse;
}

// The triangulation estimate gives the grid's corners the mean of their
// neighbours' attenuated values, so that its triangles reach the corners.
// A corner that holds data (a sample's z, or the coarse solution carried
// over) keeps it: the estimate pulls towards 0 and would leave the iteration
// a spike of up to the data range to carry back over thousands of passes
// (10 000 samples on 2001 x 2001: 16 passes with the corners kept, more than
// 2 000 without).
void GridInterpolator::triangulation_keeping_corners(MatrixPtr& grid) {
    Matrix<double>& m = *grid;
    // Where every node holds data (a coarser solution filled the grid) the
    // estimate only moves the corners, which hold data and are put back:
    // the stage changes nothing, and its triangulation is skipped (10 000
    // samples on 1001 x 1002: 15 ms).
    if (!has_no_data_node(m, settings.fillValue)) {
        push_stage_line("estimate_gradients_surface");
        if (grid == targetMatrixPtr) {
            const auto lock = publication(m);
            zMinMax = finite_min_max(m);
        }
        return;
    }
    const auto lastRow = static_cast<long long>(m.rows()) - 1;
    const auto lastColumn = static_cast<long long>(m.columns()) - 1;
    const std::pair<long long, long long> corners[4] = {{0, 0}, {lastRow, 0}, {lastRow, lastColumn}, {0, lastColumn}};
    double held[4];
    for (int k = 0; k < 4; ++k) held[k] = m(corners[k].first, corners[k].second);
    estimate_gradients_surface(grid);
    const auto lock = publication(m);
    for (int k = 0; k < 4; ++k) {
        const bool data = !std::isnan(held[k]) && !(std::fabs(held[k] - settings.fillValue) < 1e-6);
        if (data) m(corners[k].first, corners[k].second) = held[k];
    }
}

// After a coarse stage the target's parameters are derived once more from
// the area, as a publication; the pass limit stays the caller's.
void GridInterpolator::rederive_target_params() {
    std::lock_guard<std::mutex> lock(resultMutex);
    const std::size_t passLimit = settings.maxIteration;
    generate_grid_params(targetMatrixPtr);
    settings.maxIteration = passLimit;
}

}  // namespace qel
