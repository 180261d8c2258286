#pragma once
// The pass scheduler of the minimum-curvature iteration: one pass of the
// sweep over every row, as bands of rows on a task pool (even bands first,
// then odd ones) or as all rows in row order on the calling thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "qesweep_priv.h"
#include "qetaskpool_priv.h"

namespace qel {

// The larger of two changes; a NaN change wins over everything, so that a NaN
// anywhere makes the pass change NaN whatever the visiting order.
inline double combine_change(double a, double b) {
    if (a != a) return a;
    if (b != b) return b;
    return b > a ? b : a;
}

class BandSweeper {
public:
    // Passes over `rows` grid rows: with `threads` 0 all rows in row order on
    // the calling thread; otherwise bands of band_height rows on a pool of
    // that many threads, the caller included, taken once for every pass
    // (that of an ended sweeper of as many threads, where one is left).
    BandSweeper(std::size_t rows, std::size_t threads);
    // Leaves the pool to the next sweeper.
    ~BandSweeper();
    BandSweeper(BandSweeper&&) = default;
    BandSweeper& operator=(BandSweeper&&) = delete;
    // One pass of `sweep`; returns the pass change.
    double pass(MinCurvSweep& sweep);
    // Bands of a pass; 0 in row order.
    std::size_t bands() const { return starts.size(); }
    // Runs body(first, end) over contiguous shares of [0, count), one per
    // thread of the pool (all on the calling thread without one).
    void each_share(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body);

private:
    std::size_t rows;
    std::vector<std::size_t> starts;  // band n holds rows [starts[n], starts[n] + band_height)
    std::unique_ptr<TaskPool> pool;
    std::vector<double> changes;
};

}  // namespace qel
