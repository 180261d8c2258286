// Point text forms, hashes and the z interpolation.
//
// Notation in the interpolation: P is the point the operation runs on, a and
// b the ends of the segment it is interpolated on, |Pa| the planar distance
// from P to a.

#include "utils/qepoint.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>

#include "utils/qepoint_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

static_assert(sizeof(std::size_t) == 8, "the point hashes are 64-bit");

constexpr std::uint64_t fnv_offset_basis = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = fnv_offset_basis;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= fnv_prime;
    }
    return h;
}

// FNV-1a over the eight bytes of v, least significant first whatever the
// host's byte order; -0.0 hashes as +0.0 so that equal values hash equal.
std::uint64_t hash_double(double v) {
    if (v == 0.0) v = 0.0;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    std::uint64_t h = fnv_offset_basis;
    for (int k = 0; k < 8; ++k) {
        h ^= (bits >> (8 * k)) & 0xffU;
        h *= fnv_prime;
    }
    return h;
}

// Streams in the classic locale, so that a host program's global locale
// cannot change the texts (digit grouping, decimal comma).
std::ostringstream fixed_stream(int decimals) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals);
    return out;
}

}  // namespace

Point2D::Point2D(const char* text) : x(0.0), y(0.0) {
    if (text == nullptr) return;
    const std::vector<std::string> fields = str_split(text, ",");
    if (fields.empty()) return;
    if (fields.size() == 1) {
        x = detail::point_nan;
        y = detail::point_nan;
        return;
    }
    // std::stod's own exceptions leave as they are: callers that read files
    // pass them on.
    x = std::stod(fields[0]);
    y = std::stod(fields[1]);
}

Point3D::Point3D(const char* text) : Point2D(), z(detail::point_nan) {
    if (text == nullptr) return;
    double slots[3] = {detail::point_nan, detail::point_nan, detail::point_nan};
    const std::string_view rest_of_text(text);
    std::size_t i = 0;
    std::size_t pos = 0;
    try {
        // At most three values are read; anything after the third is
        // ignored, and a value of any length is converted whole.
        while (pos < rest_of_text.size() && i < 3) {
            const std::size_t comma = rest_of_text.find(',', pos);
            if (comma == std::string_view::npos) {
                // The last value counts only after a comma: a lone value is
                // no point.
                if (i > 0) slots[i] = std::stod(std::string(rest_of_text.substr(pos)));
                break;
            }
            slots[i++] = std::stod(std::string(rest_of_text.substr(pos, comma - pos)));
            pos = comma + 1;
        }
    } catch (const std::invalid_argument&) {
        // An unreadable value (an empty field included) makes the whole
        // point missing; the sample reader drops such points.
        return;
    }
    x = slots[0];
    y = slots[1];
    z = slots[2];
}

std::size_t Point2D::hash() const {
    std::ostringstream out = fixed_stream(6);
    // + 0.0 turns -0.0 into +0.0: the sign of a zero must not change the text.
    out << x + 0.0 << "," << y + 0.0;
    return fnv1a(out.str());
}

bool Point2D::in_line(const Point2D& a, const Point2D& b, bool within) const {
    if (within && !(is_between(x, a.x, b.x) && is_between(y, a.y, b.y))) return false;
    // Twice the area of the triangle a, P, b; not a distance.
    const double cross = (x - a.x) * (b.y - y) - (y - a.y) * (b.x - x);
    return std::fabs(cross) < detail::point_tolerance;
}

std::string Point2D::str() const {
    std::ostringstream out = fixed_stream(4);
    out << "(" << x << ", " << y << ")";
    return out.str();
}

std::size_t Point3D::hash() const { return hash_double(x) ^ (hash_double(y) << 1) ^ (hash_double(z) << 2); }

std::size_t Point3D::hash2D() const { return hash_double(x) ^ (hash_double(y) << 1); }

std::string Point3D::str() const {
    std::ostringstream out = fixed_stream(4);
    out << "(" << x << ", " << y << ", " << z << ")";
    return out.str();
}

double Point3D::linear_interpolation_z_value(const Point3D& a, const Point3D& b) {
    // All three lengths are planar, so that z is linear in the position along
    // the line, on the segment and beyond either end.
    const double ab = a.distance2D(b);
    const double pa = distance2D(a);
    const double pb = distance2D(b);
    constexpr double ratio_limit = 1e-4;
    // More than 1e4 segment lengths away from an end (or a segment of length
    // 0 with P apart from it): no value, and z stays as it is.
    if (ab / pa < ratio_limit) return detail::point_inf;
    if (ab / pb < ratio_limit) return detail::point_inf;
    double r;
    if (in_line(a, b, true)) {
        r = a.z + (b.z - a.z) * pa / ab;
    } else if (in_line(a, b, false)) {
        if (pa > pb) {
            r = b.z - (a.z - b.z) * pb / ab;  // beyond b
        } else {
            r = a.z + (a.z - b.z) * pa / ab;  // beyond a
        }
    } else {
        r = detail::point_inf;
    }
    z = r;
    return r;
}

double Point3D::point_interpolate(const Point3D& a, const Point3D& b, const Point3D& c) {
    const std::pair<double, double> p12_ls = line_slope_intercept(a, b);
    const std::pair<double, double> pp3_ls = line_slope_intercept(*this, c);
    const double k1 = p12_ls.first;
    const double c1 = p12_ls.second;
    const double k2 = pp3_ls.first;
    const double c2 = pp3_ls.second;
    if (std::fabs(k1 - k2) < detail::point_tolerance) return detail::point_inf;  // parallel
    const double ab_dx = std::fabs(a.x - b.x);
    const double pc_dx = std::fabs(c.x - x);
    Point3D crossing;
    if (std::isfinite(k1) && std::isfinite(k2)) {
        crossing = Point3D(line_intersection(p12_ls, pp3_ls));
    } else if (ab_dx < detail::point_tolerance && pc_dx > detail::point_tolerance) {
        crossing = Point3D(a.x, k2 * a.x + c2);  // only a-b is vertical
    } else if (ab_dx > detail::point_tolerance && pc_dx < detail::point_tolerance) {
        crossing = Point3D(c.x, k1 * c.x + c1);  // only P-c is vertical
    } else {
        // Both vertical: their slopes differ by NaN, which the parallel test
        // above lets through.
        return detail::point_inf;
    }
    crossing.linear_interpolation_z_value(a, b);
    return linear_interpolation_z_value(crossing, c);
}

double Point3D::gaussian_interpolation_z_value(double d, double zv, std::size_t a, std::size_t b,
                                               std::size_t n) {
    if (std::isnan(zv)) return detail::point_inf;
    // a^2 + b^2 in unsigned 64-bit arithmetic, as the grid sizes are counts.
    const auto a64 = static_cast<std::uint64_t>(a);
    const auto b64 = static_cast<std::uint64_t>(b);
    const double diagonal = std::sqrt(static_cast<double>(a64 * a64 + b64 * b64));
    return zv * std::exp(d * d / (-diagonal * static_cast<double>(n)));
}

}  // namespace qel
