// Edge and gap filling: keep NaN out of the grid before the iteration.
//
// The border lines are walked as flat row-major index ranges (first, end,
// step): row 0, the last row, column 0, the last column. The corners are
// visited twice, and a node filled earlier counts as a value for the nodes
// after it.

#include <algorithm>
#include <cmath>
#include <execution>
#include <functional>
#include <mutex>
#include <string>

#include "qegridinterpolator.h"
#include "qestages_priv.h"

namespace qel {

void fill_edge_nodes(Matrix<double>& m, EdgeNodeValueMethod method, double fill_value) {
    if (m.size() == 0) return;
    const std::size_t row = m.rows();
    const std::size_t col = m.columns();
    double* values = &m[0];

    const auto setEdgeByFillValue = [&](std::size_t k0, std::size_t k1, std::size_t s) {
        for (std::size_t k = k0; k < k1; k += s) {
            if (std::isnan(values[k])) values[k] = fill_value;
        }
    };
    // Mean of the values in the smallest square around the node that holds
    // any. The square stops growing once it covers the whole matrix: a matrix
    // without any value leaves the node NaN instead of searching forever.
    const auto setEdgeByNearestValue = [&](std::size_t k0, std::size_t k1, std::size_t s) {
        const std::size_t widest = std::max(row, col);
        for (std::size_t k = k0; k < k1; k += s) {
            if (!std::isnan(values[k])) continue;
            const std::size_t r = k / col;
            const std::size_t c = k % col;
            for (std::size_t e = 1; e <= widest; ++e) {
                const std::size_t r0 = r > e ? r - e : 0;
                const std::size_t r1 = std::min(r + e, row - 1);
                const std::size_t c0 = c > e ? c - e : 0;
                const std::size_t c1 = std::min(c + e, col - 1);
                double sum = 0.0;
                std::size_t count = 0;
                for (std::size_t rr = r0; rr <= r1; ++rr) {
                    const double* line = values + rr * col;
                    for (std::size_t cc = c0; cc <= c1; ++cc) {
                        if (!std::isnan(line[cc])) {
                            sum += line[cc];
                            ++count;
                        }
                    }
                }
                if (count > 0) {
                    values[k] = sum / static_cast<double>(count);
                    break;
                }
            }
        }
    };

    const std::function<void(std::size_t, std::size_t, std::size_t)> fun =
        method == EdgeNodeValueMethod::FillValue
            ? std::function<void(std::size_t, std::size_t, std::size_t)>(setEdgeByFillValue)
            : std::function<void(std::size_t, std::size_t, std::size_t)>(setEdgeByNearestValue);
    fun(0, col, 1);
    fun((row - 1) * col, row * col, 1);
    fun(0, row * col, col);
    fun(col - 1, row * col, col);
}

std::size_t fill_nan_nodes(Matrix<double>& m, double fill) {
    if (m.size() == 0) return 0;
    const auto count = static_cast<std::size_t>(
        std::count_if(std::execution::par, m.begin(), m.end(), [](double v) { return std::isnan(v); }));
    if (count == 0 || std::isnan(fill)) return 0;
    m.replace(std::numeric_limits<double>::quiet_NaN(), fill);
    return count;
}

void GridInterpolator::update_edge_node(MatrixPtr& grid, EdgeNodeValueMethod method) {
    if (!grid) return;
    const auto lock = publication(*grid);
    fill_edge_nodes(*grid, method, settings.fillValue);
}

void fill_nan_stage(Matrix<double>* grid, double fill, const RunContext& run) {
    if (!grid) return;
    const std::size_t count = fill_nan_nodes(*grid, fill);
    if (count > 0) run.line("Total update nan nodes: " + std::to_string(count));
}

void GridInterpolator::update_nan_node(MatrixPtr& grid) {
    std::unique_lock<std::mutex> lock;
    if (grid) lock = publication(*grid);
    fill_nan_stage(grid.get(), settings.fillValue, run_context());
}

}  // namespace qel
