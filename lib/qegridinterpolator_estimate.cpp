// First estimate of the nodes without data: the coarse-grid factor, the
// transfer of a coarse solution into the target, and the triangulation
// estimate.
//
// Notation: f is the coarse factor; coarse node (ey, ex) sits at fine node
// (ey * f, ex * f); fx = j mod f and fy = i mod f are a fine node's offsets
// inside its coarse cell.

#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "qegridinterpolator.h"
#include "qegridinterpolator_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

// A node holds no data when it is NaN or within 1e-6 of the fill value.
inline bool no_data(double v, double fill) { return std::isnan(v) || std::fabs(v - fill) < 1e-6; }

// Runs body(first, end) over the row ranges of the fan-out rule, one
// launch-async task each, and waits for them in start order; a task's
// exception leaves here once every task has finished.
template <typename Body>
void for_row_ranges(std::size_t rows, Body body) {
    const std::size_t tasks = task_count(std::thread::hardware_concurrency());
    std::vector<std::future<std::size_t>> futures;
    futures.reserve(tasks);
    for (std::size_t t = 0; t < tasks; ++t) {
        const auto [first, end] = task_range(rows, tasks, t);
        futures.push_back(std::async(std::launch::async, body, first, end));
    }
    for (auto& f : futures) f.wait();
    for (auto& f : futures) f.get();
}

}  // namespace

std::size_t GridInterpolator::detect_estimate_factor() {
    if (estimate_factor != 0 || randomPoints.empty()) return estimate_factor;
    // Nodes per sample scaled by 0.015: about one sample per 67 nodes makes
    // the coarse grid worth its cost.
    const double v = ((xMinMax.second - xMinMax.first) / x_grid_size) *
                     ((yMinMax.second - yMinMax.first) / y_grid_size) * 0.015 /
                     static_cast<double>(randomPoints.size());
    const double root = std::ceil(std::sqrt(v));
    // A non-finite or absurd ratio (a degenerate grid) detects nothing.
    if (!(root > 1.0) || !(root < 1e9)) return estimate_factor;
    estimate_factor = static_cast<std::size_t>(root);
    return estimate_factor;
}

void GridInterpolator::interpolate_estimate_2_target() {
    push_stage_line("interpolate_estimate_2_target");
    const std::size_t f = estimate_factor;
    if (f == 0 || !estimateMatrixPtr || !targetMatrixPtr || targetMatrixPtr->size() == 0) return;
    const Shape tShape = targetMatrixPtr->shape();
    const Shape eShape = estimateMatrixPtr->shape();
    // Fine node (i, j) reads coarse node (i / f, j / f); the coarse grid must
    // reach the last fine row and column.
    if ((tShape.rows - 1) / f >= eShape.rows || (tShape.columns - 1) / f >= eShape.columns) {
        QEL_THROW("Estimate matrix does not cover the target matrix");
    }
    const double fd = static_cast<double>(f);
    const double fill = fill_value;
    const Matrix<double>& e = *estimateMatrixPtr;
    Matrix<double>& t = *targetMatrixPtr;

    // Each task writes only its own target rows and reads the coarse matrix.
    const auto estimateToTargetWorker = [&](std::size_t first, std::size_t end) -> std::size_t {
        for (std::size_t i = first; i < end; ++i) {
            const std::size_t ey = i / f;
            const double wy = static_cast<double>(i % f) / fd;
            for (std::size_t j = 0; j < tShape.columns; ++j) {
                double& node = t(static_cast<long long>(i), static_cast<long long>(j));
                if (!no_data(node, fill)) continue;
                const std::size_t ex = j / f;
                const double wx = static_cast<double>(j % f) / fd;
                const auto er = static_cast<long long>(ey);
                const auto ec = static_cast<long long>(ex);
                const double v = e(er, ec);
                if (ex + 1 < eShape.columns && ey + 1 < eShape.rows) {
                    const double bottom = v + (e(er, ec + 1) - v) * wx;
                    const double top = e(er + 1, ec) + (e(er + 1, ec + 1) - e(er + 1, ec)) * wx;
                    node = bottom + (top - bottom) * wy;
                } else {
                    node = v;
                }
            }
        }
        return end - first;
    };
    for_row_ranges(tShape.rows, estimateToTargetWorker);
}

void GridInterpolator::estimate_gradients_surface_2(InitTargetMatrixMethod) {}

}  // namespace qel
