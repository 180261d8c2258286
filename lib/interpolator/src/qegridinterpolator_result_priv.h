#pragma once
// Soundness rules of the interpolator's numbers: ranges over finite values
// only, and the test that tells a finished grid from garbage.

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace qel {

// (min, max) of the finite values in [first, last); (NaN, NaN) when there is
// none. NaN and infinities would defeat a range taken by comparisons.
template <typename It, typename Value>
std::pair<double, double> finite_min_max(It first, It last, Value value) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (; first != last; ++first) {
        const double v = value(*first);
        if (!std::isfinite(v)) continue;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (lo > hi) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return {lo, hi};
}

template <typename Range>
std::pair<double, double> finite_min_max(const Range& values) {
    return finite_min_max(values.begin(), values.end(), [](double v) { return v; });
}

// Counts of the nodes that make a finished grid garbage: a node that is not
// finite, or one beyond the data range [lo, hi] by more than hi - lo.
struct ResultCheck {
    std::size_t nonFinite = 0;
    std::size_t outOfRange = 0;

    // dataRange of NaN (no data) checks finiteness only.
    void add(double v, std::pair<double, double> dataRange) {
        if (!std::isfinite(v)) {
            ++nonFinite;
            return;
        }
        const auto [lo, hi] = dataRange;
        const double spread = hi - lo;
        if (v < lo - spread || v > hi + spread) ++outOfRange;
    }
    bool sound() const { return nonFinite == 0 && outOfRange == 0; }
    // Why the grid is not a result; empty when it is sound.
    std::string reason(std::pair<double, double> dataRange) const;
};

}  // namespace qel
