#pragma once
// Internal helpers shared by the interpolator's stages.

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "qediscontinuity.h"
#include "utils/misc_priv.h"
#include "utils/qepoint.h"

namespace qel {

// Task count of a stage's fan-out: hardware threads * 1.5, truncated, at least 1.
std::size_t task_count(unsigned hardwareThreads);
// Range [first, end) of task i of `tasks` over [0, n); the last takes the rest.
std::pair<std::size_t, std::size_t> task_range(std::size_t n, std::size_t tasks, std::size_t i);

// Runs body(task, first, end) over the `tasks` ranges of [0, n), one
// launch-async task each, waits for all of them in start order and returns
// the sum of their results; the first exception leaves once every task has
// finished.
template <typename Body>
std::size_t fan_out(std::size_t n, std::size_t tasks, Body body) {
    std::vector<std::future<std::size_t>> futures;
    futures.reserve(tasks);
    for (std::size_t t = 0; t < tasks; ++t) {
        const auto [first, end] = task_range(n, tasks, t);
        futures.push_back(std::async(std::launch::async, [&body, t, first = first, end = end] {
            return static_cast<std::size_t>(body(t, first, end));
        }));
    }
    std::size_t total = 0;
    std::exception_ptr error;
    for (auto& f : futures) {
        try {
            total += f.get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
    return total;
}

// Side of b relative to the line p -> a: +1 left, -1 right, 0 within the
// machine epsilon of the cross product (collinear).
inline int cross_sign(const Point2D& p, const Point2D& a, const Point2D& b) {
    return sign_tol((a.x - p.x) * (b.y - p.y) - (b.x - p.x) * (a.y - p.y), DBL_EPSILON);
}

// Whether segment p-q crosses or touches segment a-b; an end lying on the
// other segment and collinear overlaps count. A NaN coordinate never crosses.
inline bool intersects(const Point2D& p, const Point2D& q, const Point2D& a, const Point2D& b) {
    if (!(std::max(p.x, q.x) >= std::min(a.x, b.x) && std::max(a.x, b.x) >= std::min(p.x, q.x) &&
          std::max(p.y, q.y) >= std::min(a.y, b.y) && std::max(a.y, b.y) >= std::min(p.y, q.y))) {
        return false;
    }
    return cross_sign(p, q, a) * cross_sign(p, q, b) < 1 && cross_sign(a, b, p) * cross_sign(a, b, q) < 1;
}

// A fault without a finite vertex has no box; every fault test skips it.
inline bool fault_has_box(const Fault& f) { return f.box.size() == 5; }

// In or on the fault: inside its box, and on its polyline or in its ring.
inline bool in_or_on_fault(const Point2D& p, const Fault& f) {
    return in_polygon_box(p, f.box) && (on_polyline(p, f.points) || in_polygon(p, f.polygon));
}

// Uniform buckets over the faults' extent so that the stages test a point or
// a short link only against the faults and segments near it. Every query
// gives exactly the answer of the plain scan over all faults: the buckets
// only drop candidates that cannot pass the exact test, and that test is
// always applied. Bucket numbers are clamped, so points outside the extent
// fall into the border buckets. Holds a reference to the fault list.
class FaultIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit FaultIndex(const std::vector<Fault>& faults);

    // The lowest list position of a fault (with a box) that has p in or on
    // it, or npos.
    std::size_t first_fault_at(const Point2D& p) const;
    // in_polygon(p, faults[f].polygon).
    bool in_ring(const Point2D& p, std::size_t f) const;
    // Calls visit(fault, k) for segments points[k]-points[k+1] of faults with
    // a box, at least every one whose box meets [xlo, xhi] x [ylo, yhi]; a
    // segment may come more than once. Stops and returns true when visit does.
    template <typename Visit>
    bool any_segment(double xlo, double ylo, double xhi, double yhi, Visit&& visit) const {
        const std::size_t bx0 = cell(xlo, x0, invX, nx), bx1 = cell(xhi, x0, invX, nx);
        const std::size_t by0 = cell(ylo, y0, invY, ny), by1 = cell(yhi, y0, invY, ny);
        for (std::size_t by = by0; by <= by1; ++by) {
            for (std::size_t bx = bx0; bx <= bx1; ++bx) {
                const std::size_t b = by * nx + bx;
                for (std::size_t e = segStart[b]; e < segStart[b + 1]; ++e) {
                    if (visit(static_cast<std::size_t>(segs[e].fault), static_cast<std::size_t>(segs[e].index))) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

private:
    struct Segment {
        std::uint32_t fault;
        std::uint32_t index;
    };
    // Ring edges by horizontal band; bands == 0 means the plain test.
    struct Ring {
        double y0 = 0.0;
        double inv = 0.0;
        std::size_t bands = 0;
        std::vector<std::size_t> start;
        std::vector<std::uint32_t> edges;
    };

    // Monotone in v, so that a box [lo, hi] always covers the bucket of any
    // value inside it; NaN goes to bucket 0.
    static std::size_t cell(double v, double origin, double inv, std::size_t n) {
        const double t = (v - origin) * inv;
        if (!(t > 0.0)) return 0;
        if (t >= static_cast<double>(n)) return n - 1;
        return static_cast<std::size_t>(t);
    }

    const std::vector<Fault>& faults;
    double x0 = 0.0, y0 = 0.0, invX = 0.0, invY = 0.0, bw = 0.0, bh = 0.0;
    std::size_t nx = 1, ny = 1;
    std::vector<std::size_t> segStart;
    std::vector<Segment> segs;
    std::vector<std::size_t> boxStart;
    std::vector<std::uint32_t> boxes;
    std::vector<Ring> rings;
};

}  // namespace qel
