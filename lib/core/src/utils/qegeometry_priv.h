#pragma once
// Internal planar tests of points against boxes, polylines and polygons.
// They read x and y only and run in the interpolator's inner loops, so they
// are inline.

#include <cmath>
#include <limits>
#include <vector>

#include "utils/qepoint.h"

namespace qel {

// 0 inside the dead zone |v| < tol, else the sign of v (+1 for v = 0 when tol = 0).
inline int sign_tol(double v, double tol) {
    if (tol > std::fabs(v)) return 0;
    return v < 0 ? -1 : 1;
}

inline bool in_box(const Point2D& p, const Point2D& lower, const Point2D& upper) {
    return lower.x <= p.x && p.x <= upper.x && lower.y <= p.y && p.y <= upper.y;
}

// A 5-vertex list is read as the closed box ring (vertex 0 lower, vertex 2
// upper corner); anything else by the extremes of its vertices.
inline bool in_polygon_box(const Point2D& p, const std::vector<Point2D>& polygon) {
    if (polygon.size() == 5) return in_box(p, polygon[0], polygon[2]);
    if (polygon.empty()) return false;
    double xmin = polygon[0].x, xmax = polygon[0].x, ymin = polygon[0].y, ymax = polygon[0].y;
    for (const Point2D& v : polygon) {
        if (v.x < xmin) xmin = v.x;
        if (!(v.x < xmax)) xmax = v.x;
        if (v.y < ymin) ymin = v.y;
        if (!(v.y < ymax)) ymax = v.y;
    }
    return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax;
}

inline bool on_polyline(const Point2D& p, const std::vector<Point2D>& polyline) {
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        if (p.in_line(polyline[i], polyline[i + 1], true)) return true;
    }
    return false;
}

// Whether the ray from p towards +x crosses the edge p1-p2: the ends lie on
// different sides of p's height (a side counts as above from EPS on), and the
// crossing lies at least EPS to the right of p.
inline bool ray_crosses_edge(const Point2D& p, const Point2D& p1, const Point2D& p2) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const bool a = sign_tol(p1.y - p.y, eps) > 0;
    const bool b = sign_tol(p2.y - p.y, eps) > 0;
    if (a == b) return false;
    // x of the point minus the x at which the edge passes its height.
    const double d = p.x - (p.y - p1.y) * (p1.x - p2.x) / (p1.y - p2.y) - p1.x;
    return sign_tol(d, eps) < 0;
}

// Ray casting towards +x over the listed edges only: a closed ring repeats
// its first vertex at its end. A point on an edge counts as inside.
template <typename P>
bool in_polygon(const Point2D& p, const std::vector<P>& polygon) {
    const std::size_t n = polygon.size();
    if (n <= 1) return false;
    if (n == 2) return p.in_line(polygon[0], polygon[1], true);
    bool inside = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const Point2D& p1 = polygon[i];
        const Point2D& p2 = polygon[i + 1];
        if (p.in_line(p1, p2, true)) return true;
        if (ray_crosses_edge(p, p1, p2)) inside = !inside;
    }
    return inside;
}

}  // namespace qel
