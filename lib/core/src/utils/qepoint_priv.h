#pragma once
// Internal to the library: stream output of points and the small numeric
// helpers that the point operations, the geometry and the solver share.
// Nothing here is exported.

#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "utils/qepoint.h"

namespace qel {

// Both write exactly str(), without a line end.
inline std::ostream& operator<<(std::ostream& os, const Point2D& p) { return os << p.str(); }
inline std::ostream& operator<<(std::ostream& os, const Point3D& p) { return os << p.str(); }

// v in the closed interval of a and b, in either order.
inline bool is_between(double v, double a, double b) { return (v >= a && v <= b) || (v <= a && v >= b); }

inline double default_epsilon() { return std::numeric_limits<double>::epsilon(); }

inline bool is_equal(double a, double b, double eps) { return std::fabs(a - b) <= std::fabs(eps); }
inline bool is_equal(double a, double b) { return is_equal(a, b, default_epsilon()); }

// (slope, intercept) of y = slope * x + intercept through a and b; a line
// that is vertical within 1e-6 gives (+infinity, +infinity).
inline std::pair<double, double> line_slope_intercept(const Point3D& a, const Point3D& b) {
    if (std::fabs(b.x - a.x) > detail::point_tolerance) {
        const double slope = (b.y - a.y) / (b.x - a.x);
        return {slope, a.y - slope * a.x};
    }
    return {detail::point_inf, detail::point_inf};
}

// Crossing of y = k1 * x + c1 and y = k2 * x + c2 (l = (k, c)); the caller
// rules out parallel lines.
inline Point2D line_intersection(const std::pair<double, double>& l1, const std::pair<double, double>& l2) {
    const double x = (l2.second - l1.second) / (l1.first - l2.first);
    return {x, l1.first * x + l1.second};
}

inline bool is_nan_value(const double& v) { return std::isnan(v); }
inline bool is_nan_point(const Point3D& p) { return p.isNan(); }

}  // namespace qel
