// Exact plane predicates.
//
// orientation() first evaluates the cross product in doubles and trusts its
// sign when it exceeds the bound on the rounding error, (3 + 16 eps) eps
// times the sum of the two products' magnitudes (eps = 2^-53). Otherwise it
// expands the cross product into the six exact products
//   bx cy - bx ay - ax cy - by cx + by ax + ay cx
// (the ax ay terms cancel), splits each into an exact pair with fma, and
// sums the twelve terms into a non-overlapping expansion, whose sign is the
// sign of its largest non-zero component.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "mapdoc/contour.h"

namespace mapdoc {

namespace {

constexpr double kEps = 0x1p-53;
constexpr double kFilterBound = (3.0 + 16.0 * kEps) * kEps;

// a + b = s + e exactly (Knuth's two-sum).
inline void twoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    e = (a - av) + (b - bv);
}

// Adds b to the non-overlapping expansion e[0..n) (smallest first), giving
// one of n + 1 components (grow-expansion).
inline std::size_t growExpansion(double* e, std::size_t n, double b) {
    double q = b;
    for (std::size_t i = 0; i < n; ++i) {
        double s, err;
        twoSum(q, e[i], s, err);
        e[i] = err;
        q = s;
    }
    e[n] = q;
    return n + 1;
}

int exactOrientation(Point a, Point b, Point c) {
    const std::array<std::array<double, 2>, 6> products{{
        {b.x, c.y},
        {-b.x, a.y},
        {-a.x, c.y},
        {-b.y, c.x},
        {b.y, a.x},
        {a.y, c.x},
    }};
    std::array<double, 13> e{};
    std::size_t n = 0;
    for (const auto& [u, v] : products) {
        const double p = u * v;
        const double err = std::fma(u, v, -p);
        n = growExpansion(e.data(), n, err);
        n = growExpansion(e.data(), n, p);
    }
    for (std::size_t i = n; i-- > 0;) {
        if (e[i] > 0.0) return 1;
        if (e[i] < 0.0) return -1;
    }
    return 0;
}

inline bool inBox(Point p, Point a, Point b) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

}  // namespace

int orientation(Point a, Point b, Point c) {
    const double left = (b.x - a.x) * (c.y - a.y);
    const double right = (b.y - a.y) * (c.x - a.x);
    const double det = left - right;
    const double bound = kFilterBound * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (det < -bound) return -1;
    if (left == 0.0 && right == 0.0 && (b.x - a.x == 0.0 || c.y - a.y == 0.0) && (b.y - a.y == 0.0 || c.x - a.x == 0.0)) {
        // Both products are exactly zero only when a factor is; a rounded
        // difference is zero only when its operands are equal.
        return 0;
    }
    return exactOrientation(a, b, c);
}

bool segmentsTouch(Point a, Point b, Point c, Point d) {
    // Boxes first: cheap, exact, and most pairs fail it.
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) {
        return false;
    }
    const int o1 = orientation(a, b, c);
    const int o2 = orientation(a, b, d);
    const int o3 = orientation(c, d, a);
    const int o4 = orientation(c, d, b);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    // A zero orientation puts the point on the other segment's line; inside
    // that segment's box it is on the segment.
    return (o1 == 0 && inBox(c, a, b)) || (o2 == 0 && inBox(d, a, b)) || (o3 == 0 && inBox(a, c, d)) ||
           (o4 == 0 && inBox(b, c, d));
}

bool segmentTouchesBox(Point a, Point b, const Rect& box) {
    if (box.empty()) return false;
    const auto inside = [&](Point p) {
        return p.x >= box.left && p.x <= box.right && p.y >= box.bottom && p.y <= box.top;
    };
    if (inside(a) || inside(b)) return true;
    const Point c0{box.left, box.bottom}, c1{box.right, box.bottom}, c2{box.right, box.top}, c3{box.left, box.top};
    return segmentsTouch(a, b, c0, c1) || segmentsTouch(a, b, c1, c2) || segmentsTouch(a, b, c2, c3) ||
           segmentsTouch(a, b, c3, c0);
}

}  // namespace mapdoc
