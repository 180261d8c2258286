/*
 * Extracts one coordinate axis from point lists, takes ranges and averages of values, builds
 * evenly spaced axes and keeps the 3D points that fall inside a rectangle. The area filters share
 * one closed bounding-box test, which in_area_box builds from the area's x and y extremes through
 * getAxisValues and getMinMax. filter_copy_points takes its box directly as lower and upper
 * corners.
 */
#include "utils/misc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "utils/qereport_priv.h"

namespace qel {

// Any axis other than Y and Z yields x. Asking a Point2D list for Z throws through QEL_THROW; the
// type check is made at compile time, so Point3D never reaches the throw.
template <typename P>
std::vector<double> getAxisValues(const std::vector<P>& points, Axis3DType axis) {
    std::vector<double> values;
    values.reserve(points.size());
    for (const P& p : points) {
        switch (axis) {
            case Axis3DType::Y:
                values.push_back(p.y);
                break;
            case Axis3DType::Z:
                if constexpr (std::is_same_v<P, Point3D>) {
                    values.push_back(p.z);
                } else {
                    QEL_THROW("PointList not contains z axis values.");
                }
                break;
            default:
                values.push_back(p.x);
                break;
        }
    }
    return values;
}

template QEL_EXPORT std::vector<double> getAxisValues<Point2D>(const std::vector<Point2D>&, Axis3DType);
template QEL_EXPORT std::vector<double> getAxisValues<Point3D>(const std::vector<Point3D>&, Axis3DType);

template <typename T>
std::pair<T, T> getMinMax(const std::vector<T>& values) {
    // An empty list gives (NaN, NaN) instead of dereferencing end(). The box test relies on this,
    // since every comparison with NaN is false.
    if (values.empty()) {
        const T nan = std::numeric_limits<T>::quiet_NaN();
        return {nan, nan};
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return {*lo, *hi};
}

template <typename T>
std::pair<T, T> getMinMax(const Matrix<T>& grid) {
    const auto [lo, hi] = std::minmax_element(grid.begin(), grid.end());
    return {*lo, *hi};
}

template QEL_EXPORT std::pair<double, double> getMinMax<double>(const std::vector<double>&);
template QEL_EXPORT std::pair<double, double> getMinMax<double>(const Matrix<double>&);

// The pairs are (distance, value). A pair at a distance below 1e-6 returns its value at once,
// without averaging. Non-finite values are skipped and do not count as used, and a limit of 0
// means no limit. If no finite value is counted, the result is +infinity.
template <typename List>
double get_mean(const List& pairs, std::size_t limit) {
    double sum = 0.0;
    double n = 0.0;
    std::size_t used = 0;
    for (const auto& [d, v] : pairs) {
        if (limit != 0 && used > limit) break;
        if (std::fabs(d) < 1e-6) return v;
        if (!std::isfinite(v)) continue;
        sum += v;
        n += 1.0;
        ++used;
    }
    if (std::fabs(n) < 1e-6) return std::numeric_limits<double>::infinity();
    return sum / n;
}

template QEL_EXPORT double get_mean<std::vector<std::pair<double, double>>>(
    const std::vector<std::pair<double, double>>&, std::size_t);

std::vector<double> generateAxisPoints(double start, double end, std::size_t count) {
    // count - 1 wraps for count 0; the loop then makes nothing anyway.
    const double step = (end - start) / static_cast<double>(static_cast<std::uint64_t>(count - 1));
    std::vector<double> axis;
    axis.reserve(count);
    // Evenly spaced from start to end, both included. For example, start 0, end 10 and count 5
    // give step 2.5 and the values 0, 2.5, 5, 7.5, 10.
    for (std::size_t i = 0; i < count; ++i) axis.push_back(start + static_cast<double>(i) * step);
    return axis;
}

namespace {

// Whether a point lies in the closed bounding box of the area.
auto in_area_box(const std::vector<Point2D>& area) {
    // Pairs, not structured bindings: clang 14 cannot capture those.
    const std::pair<double, double> x = getMinMax(getAxisValues(area, Axis3DType::X));
    const std::pair<double, double> y = getMinMax(getAxisValues(area, Axis3DType::Y));
    // With an empty area all four bounds are NaN, so this test rejects every point.
    return [x, y](const Point3D& p) { return x.first <= p.x && p.x <= x.second && y.first <= p.y && p.y <= y.second; };
}

}  // namespace

// Copies the points inside the area's box and keeps their input order; keep_points_in_area gives
// the same result in place.
std::vector<Point3D> filter_points(const std::vector<Point2D>& area, const std::vector<Point3D>& points) {
    const auto inside = in_area_box(area);
    std::vector<Point3D> filteredPoints;
    filteredPoints.reserve(points.size());
    for (const Point3D& p : points) {
        if (inside(p)) filteredPoints.push_back(p);
    }
    return filteredPoints;
}

void keep_points_in_area(const std::vector<Point2D>& area, std::vector<Point3D>& points) {
    const auto inside = in_area_box(area);
    std::erase_if(points, [&](const Point3D& p) { return !inside(p); });
}

// lower and upper are (x, y) corners of a closed box. out is cleared first, so it holds only this
// call's matches, and it stays empty when a lower coordinate exceeds the upper one.
void filter_copy_points(const std::pair<double, double>& lower, const std::pair<double, double>& upper,
                        const std::vector<Point3D>& points, std::vector<Point3D>& out) {
    out.clear();
    for (const Point3D& p : points) {
        if (lower.first <= p.x && p.x <= upper.first && lower.second <= p.y && p.y <= upper.second) {
            out.push_back(p);
        }
    }
}

}  // namespace qel
