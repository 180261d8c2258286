#pragma once
// Planar tests of segments against segments and of points against one fault,
// shared by the fault-impact and constraint stages and the fault index.

#include <algorithm>
#include <cfloat>

#include "qediscontinuity.h"
#include "utils/qegeometry_priv.h"
#include "utils/qepoint.h"

namespace qel {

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

}  // namespace qel
