#pragma once
// The bucket index over the fault segments, boxes and rings.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qediscontinuity.h"
#include "qesegment_priv.h"
#include "utils/qepoint.h"

namespace qel {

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
