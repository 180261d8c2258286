#pragma once
// The library's point values. NaN marks a coordinate that was never given;
// +infinity in z marks a point without a value or a z that cannot be
// computed. Comparisons are tolerant: coordinates within 1e-6 count as equal.
//
// The comparisons, distances, arithmetic and NaN tests stay inline here: the
// interpolator calls them in its inner loops.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "qeexport.h"

namespace qel {

namespace detail {

// Absolute tolerance for coordinate equality and for the x step of ordering.
inline constexpr double point_tolerance = 1e-6;
// The x tie of Point3D ordering is taken only within the machine epsilon.
inline constexpr double point_epsilon = std::numeric_limits<double>::epsilon();
// The quiet NaN with payload 1, the value std::nan("1") gives; spelled out
// so that default construction stays a constant.
inline constexpr double point_nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000001});
inline constexpr double point_inf = std::numeric_limits<double>::infinity();

}  // namespace detail

struct QEL_EXPORT Point2D {
    double x;
    double y;

    constexpr Point2D() : x(detail::point_nan), y(detail::point_nan) {}
    constexpr Point2D(double x_, double y_) : x(x_), y(y_) {}
    constexpr Point2D(const std::pair<double, double>& p) : x(p.first), y(p.second) {}
    // Comma-separated text; empty fields are dropped. No field gives (0, 0),
    // one field gives (NaN, NaN), otherwise the first two fields are x and y.
    // Throws std::invalid_argument for a field without a number and
    // std::out_of_range for a number outside the range of double. A null
    // text reads as the empty text.
    explicit Point2D(const char* text);

    Point2D(const Point2D&) = default;
    Point2D(Point2D&&) = default;
    Point2D& operator=(const Point2D&) = default;
    Point2D& operator=(Point2D&&) = default;

    bool operator==(const Point2D& o) const {
        return std::fabs(x - o.x) < detail::point_tolerance && std::fabs(y - o.y) < detail::point_tolerance;
    }
    // x beyond the tolerance, an x tie within the tolerance broken by y.
    bool operator<(const Point2D& o) const {
        return o.x - detail::point_tolerance > x || (std::fabs(x - o.x) < detail::point_tolerance && o.y > y);
    }

    // Dot product.
    double operator*(const Point2D& o) const { return x * o.x + y * o.y; }
    // Cross product (z of the three-dimensional cross product).
    double operator^(const Point2D& o) const { return x * o.y - o.x * y; }
    Point2D operator+(const Point2D& o) const { return {x + o.x, y + o.y}; }
    Point2D operator-(const Point2D& o) const { return {x - o.x, y - o.y}; }

    double distance(double px, double py) const {
        const double dx = x - px;
        const double dy = y - py;
        return std::sqrt(dx * dx + dy * dy);
    }
    double distance(const Point2D& o) const { return distance(o.x, o.y); }
    double distance(const std::pair<double, double>& p) const { return distance(p.first, p.second); }
    double distance2D(const Point2D& o) const { return distance(o.x, o.y); }

    bool has_value() const { return !std::isnan(x) && !std::isnan(y); }
    bool isNan() const { return std::isnan(x) || std::isnan(y); }

    // 64-bit FNV-1a over the text "x,y" with 6 decimals.
    std::size_t hash() const;
    std::size_t hash2D() const { return hash(); }

    // On the line through a and b (the cross product of the offsets to a and
    // to b below 1e-6), and with `within` also inside the segment's closed box.
    bool in_line(const Point2D& a, const Point2D& b, bool within) const;

    // "(x, y)" in fixed-point notation with 4 decimals.
    std::string str() const;
};

struct QEL_EXPORT Point3D : Point2D {
    double z;

    constexpr Point3D() : Point2D(), z(detail::point_nan) {}
    constexpr Point3D(double x_, double y_) : Point2D(x_, y_), z(detail::point_inf) {}
    constexpr Point3D(double x_, double y_, double z_) : Point2D(x_, y_), z(z_) {}
    constexpr Point3D(const Point2D& p) : Point2D(p), z(detail::point_inf) {}
    constexpr Point3D(const Point2D& p, double z_) : Point2D(p), z(z_) {}
    // Up to three comma-separated values into x, y, z (all NaN at the start).
    // A text without a comma gives all NaN; a value without a number (an
    // empty field included) turns the whole point into NaN; a number outside
    // the range of double throws std::out_of_range. Only the first three
    // values are read; what follows the third is ignored. A null text reads
    // as the empty text.
    explicit Point3D(const char* text);

    Point3D(const Point3D&) = default;
    Point3D(Point3D&&) = default;
    Point3D& operator=(const Point3D&) = default;
    Point3D& operator=(Point3D&&) = default;

    // Against a plain Point2D the planar rules apply.
    using Point2D::operator==;
    using Point2D::operator<;
    using Point2D::distance;
    using Point2D::distance2D;

    bool operator==(const Point3D& o) const {
        return std::fabs(x - o.x) < detail::point_tolerance && std::fabs(y - o.y) < detail::point_tolerance &&
               std::fabs(z - o.z) < detail::point_tolerance;
    }
    // x beyond the tolerance; an x tie only within the machine epsilon,
    // broken by y. z is not compared. Points whose x differ by more than
    // the epsilon but not by more than the tolerance are unordered.
    bool operator<(const Point3D& o) const {
        return o.x - detail::point_tolerance > x || (std::fabs(x - o.x) <= detail::point_epsilon && o.y > y);
    }

    // A z difference that is NaN or infinite counts as 0, so a point without
    // a value measures planar distance.
    double distance(const Point3D& o) const {
        const double dx = x - o.x;
        const double dy = y - o.y;
        double dz = z - o.z;
        if (!std::isfinite(dz)) dz = 0.0;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    double distance2D(const Point3D& o) const { return Point2D::distance(o.x, o.y); }

    // An infinite z counts as a value.
    bool has_value() const { return !std::isnan(x) && !std::isnan(y) && !std::isnan(z); }
    bool isNan() const { return std::isnan(x) || std::isnan(y) || std::isnan(z); }

    // H(x) ^ (H(y) << 1) ^ (H(z) << 2), H the 64-bit FNV-1a of a double's
    // bytes with -0.0 taken as +0.0.
    std::size_t hash() const;
    // The same without the z term.
    std::size_t hash2D() const;

    // "(x, y, z)" in fixed-point notation with 4 decimals.
    std::string str() const;

    // z of this point on the line through a and b, linear in the planar
    // distance from a; stored into z and returned. +infinity when the point
    // is off the line or more than 1e4 segment lengths away (z then left
    // unchanged in the latter case).
    double linear_interpolation_z_value(const Point3D& a, const Point3D& b);
    // z where the line a-b meets the line from this point to c, carried on
    // along that line to this point; stored into z and returned. +infinity
    // for parallel lines (z unchanged).
    double point_interpolate(const Point3D& a, const Point3D& b, const Point3D& c);
    // zv * exp(-d^2 / (sqrt(a^2 + b^2) * n)): the weight falls off with the
    // squared distance over the diagonal of an a by b grid times n.
    // +infinity for a NaN value. Reads nothing of the point.
    double gaussian_interpolation_z_value(double d, double zv, std::size_t a, std::size_t b, std::size_t n);
};

}  // namespace qel
