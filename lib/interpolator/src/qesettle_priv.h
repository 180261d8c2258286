#pragma once
// When the minimum-curvature iteration has settled: the largest change of a
// pass is within the bound, and so is the change still to come.
//
// Notation: d_k is the largest change of pass k (max norm of x_{k+1} - x_k),
// rho the factor by which the largest change shrinks per pass.
//
// The passes are a fixed linear map, so the changes obey d_{k+1} = A d_k and,
// once the slowest mode leads, shrink by rho a pass. What is left to change
// after pass k is the sum of the changes to come, by the triangle inequality
// at most d_k (rho + rho^2 + ...) = d_k rho / (1 - rho). A small step alone
// says little: at rho = 0.999 a step of 1e-4 leaves about 0.1 to come.
//
// rho is measured, not assumed: over a window of the last w passes it is
// (d_k / d_{k-w})^(1 / w), and the estimate takes the largest over windows of
// 4, 8, ... 256 passes that lie in the second half of the run (the first
// half holds the quick decay of the fast modes, which says nothing of the
// slow ones). The largest is the safe side: a change that happens to dip in
// the last pass lowers every window alike, one that dipped w passes ago only
// that window. rho at or above 1 means the changes are not yet shrinking and
// nothing is estimated.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace qel {

class SettleRule {
public:
    // Passes before the rate is trusted, and the longest window.
    static constexpr std::size_t first_estimate = 16;
    static constexpr std::size_t longest_window = 256;

    // `bound`: the largest change allowed now and to come (residual times
    // the data range). `floor`: a change that small is rounding, so the grid
    // is as settled as doubles allow. `trustFrom` steps before the rate is
    // trusted, and the shortest window: a step that contracts fast and
    // evenly (a cycle of the coarse-grid correction) needs fewer.
    SettleRule(double bound, double floor, std::size_t trustFrom = first_estimate, std::size_t shortestWindow = 4)
        : bound(bound), floor(floor), trustFrom(trustFrom), shortestWindow(shortestWindow) {}

    // Records the largest change of one more pass; true when the run may stop.
    bool settled_after(double change) {
        last = change;
        changes.push_back(change);
        if (changes.size() > longest_window + 1) changes.erase(changes.begin());
        ++passes;
        rho = rate();
        if (!(change <= bound)) return false;  // NaN included
        if (change <= floor) return true;
        if (passes < trustFrom || !(rho < 1.0)) return false;
        return remaining() <= bound;
    }

    // The estimated change still to come after the last pass: +infinity
    // while the changes are not shrinking (or too few passes were made).
    double remaining() const {
        if (last <= floor) return last;
        if (passes < trustFrom || !(rho < 1.0)) return std::numeric_limits<double>::infinity();
        return last * rho / (1.0 - rho);
    }
    // From now on the changes must be within `smaller` (when it is).
    void tighten(double smaller) { bound = std::min(bound, smaller); }
    double last_change() const { return last; }
    double contraction() const { return rho; }
    double limit() const { return bound; }

private:
    double rate() const {
        double worst = 0.0;
        const std::size_t n = changes.size();
        for (std::size_t w = shortestWindow; w <= longest_window && 2 * w <= passes && w < n; w *= 2) {
            const double older = changes[n - 1 - w];
            const double newer = changes[n - 1];
            if (!(older > 0.0)) return std::numeric_limits<double>::infinity();
            worst = std::max(worst, std::pow(newer / older, 1.0 / static_cast<double>(w)));
        }
        return worst > 0.0 ? worst : std::numeric_limits<double>::infinity();
    }

    double bound;
    double floor;
    std::size_t trustFrom;
    std::size_t shortestWindow;
    std::vector<double> changes;  // the last longest_window + 1 changes
    std::size_t passes = 0;
    double last = std::numeric_limits<double>::infinity();
    double rho = std::numeric_limits<double>::infinity();
};

// The "Result rejected:" text of a run that ended before it settled: after
// how many passes (at the pass limit, or stopped), the estimated change still
// to come and the bound.
inline std::string unsettled_reason(std::size_t passes, bool atLimit, const SettleRule& rule) {
    std::ostringstream out;
    out << "Result rejected: not settled after " << passes << " passes ("
        << (atLimit ? "the pass limit" : "stopped") << "): ";
    const double remaining = rule.remaining();
    if (std::isfinite(remaining)) {
        out << "estimated remaining change " << remaining;
    } else {
        out << "largest change " << rule.last_change() << ", not yet shrinking";
    }
    out << ", bound " << rule.limit();
    return out.str();
}

// Whether the cycles of the corrected iteration grow the error: a cycle
// whose change is NaN, or (from the fourth on, after the start's transient)
// more than twice the least change so far. Rounding at the solves' noise
// level, near the end of a very tight run, stays well within that.
class CycleGuard {
public:
    // Records one more cycle's change; true when it grows the error.
    bool growing(double change) {
        const bool grows = std::isnan(change) || (++cycles > 3 && change > 2.0 * least);
        if (change < least) least = change;
        recent[cycles % (stall_span + 1)] = change;
        return grows;
    }

    // Whether the cycles, without growing, no longer shrink the error: from
    // the twelfth on, the last change above 0.98 of the one stall_span
    // cycles before. Where they work a cycle shrinks it by about 0.65 (0.03
    // over eight); on clustered samples at a tight bound they shrink it
    // slowly, but still faster than plain passes would. Where the coarse
    // grids and the strips undo each other along the border, it stays
    // (10 000 samples on 2001 x 2001 over an area inside the samples'
    // extent: some 4 m a cycle for 5 000 cycles, to the pass limit).
    bool stalled() const {
        if (cycles < 12) return false;
        // Cycle k sits at k mod (stall_span + 1), so k - stall_span at k + 1.
        const double before = recent[(cycles + 1) % (stall_span + 1)];
        return recent[cycles % (stall_span + 1)] > 0.98 * before;
    }

private:
    static constexpr std::size_t stall_span = 8;
    std::size_t cycles = 0;
    double least = std::numeric_limits<double>::infinity();
    double recent[stall_span + 1] = {};  // the changes of the last stall_span + 1 cycles, by cycle modulo
};

}  // namespace qel
