#pragma once
// The band scheduler of the minimum-curvature iteration: one pass over the
// grid as bands of rows on a task pool, even bands first, then odd ones.

#include <cstddef>
#include <functional>
#include <vector>

#include "qematrix.h"
#include "qetaskpool_priv.h"

namespace qel {

// Sweep function of one pass: (first grid row, row count, grid shape) to the
// largest node change in rows [first, min(first + count, rows)).
using SweepFunction = std::function<double(std::size_t, std::size_t, const Shape&)>;

// The larger of two changes; a NaN change wins over everything, so that a NaN
// anywhere makes the pass change NaN whatever the visiting order.
inline double combine_change(double a, double b) {
    if (a != a) return a;
    if (b != b) return b;
    return b > a ? b : a;
}

// Runs the sweep function over bands of `height` rows on a pool, in two
// halves: every even-numbered band at once, then every odd-numbered one.
class BandSweeper {
public:
    BandSweeper(TaskPool& pool, std::size_t height) : pool(pool), height(height) {}
    // Band n starts at row starts[n]; returns the pass change.
    double pass(const std::vector<std::size_t>& starts, const SweepFunction& worker, const Shape& shape);

private:
    TaskPool& pool;
    std::size_t height;
    std::vector<double> changes;
};

}  // namespace qel
