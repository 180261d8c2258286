// Small queries over the interpolator's samples and grids: the samples
// nearest to a node, the points within a radius of a node, a hash map of
// points (each a free function and the member that gathers its inputs) and
// a test whether a stretch of a matrix holds only values.
//
// Grid coordinates are fractional (column, row); node (c, r) sits at (c, r).

#include <algorithm>
#include <cmath>
#include <execution>
#include <utility>

#include "qegridinterpolator.h"
#include "qequeries_priv.h"
#include "utils/misc.h"
#include "utils/qereport_priv.h"

namespace qel {

std::vector<Point3D> nearest_samples(const std::vector<Point3D>& positions, double lastColumn, double lastRow,
                                     std::size_t column, std::size_t row, std::size_t minimum, std::size_t maximum) {
    const Point3D centerPoint(static_cast<double>(column), static_cast<double>(row));
    const auto c = static_cast<double>(column);
    const auto r = static_cast<double>(row);

    std::vector<Point3D> found;
    double k = 0.0;
    while (found.size() < minimum) {
        k += 1.0;
        const double columnLow = std::max(c - k, 0.0);
        const double columnHigh = std::min(c + k, lastColumn);
        const double rowLow = std::max(r - k, 0.0);
        const double rowHigh = std::min(r + k, lastRow);
        filter_copy_points({columnLow, rowLow}, {columnHigh, rowHigh}, positions, found);
        // Once the window spans the whole grid no further sample can come.
        // Written so that a NaN last column or row (a grid of zero extent)
        // counts as reached and the loop ends.
        if (!(columnLow > 0.0) && !(rowLow > 0.0) && !(columnHigh < lastColumn) && !(rowHigh < lastRow)) break;
    }
    if (found.size() <= maximum) return found;

    std::vector<std::pair<double, Point3D>> pointDistances;
    pointDistances.reserve(found.size());
    // The centre's infinite z adds nothing: the distance is planar.
    for (const Point3D& p : found) pointDistances.emplace_back(centerPoint.distance(p), p);
    std::sort(pointDistances.begin(), pointDistances.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    pointDistances.resize(maximum);
    std::vector<Point3D> nearest;
    nearest.reserve(maximum);
    for (const auto& [distance, p] : pointDistances) nearest.push_back(p);
    return nearest;
}

std::vector<Point3D> GridInterpolator::get_nearest_samples(std::size_t column, std::size_t row, std::size_t minimum,
                                                           std::size_t maximum) {
    const double lastColumn = (xMinMax.second - xMinMax.first) / x_grid_size;
    const double lastRow = (yMinMax.second - yMinMax.first) / y_grid_size;
    return nearest_samples(sample_positions(), lastColumn, lastRow, column, row, minimum, maximum);
}

std::vector<Point3D> range_samples(std::size_t column, std::size_t row, double columnSpacing, double rowSpacing,
                                   const std::vector<Point3D>& points, double radius) {
    // The centre and the default radius come from the points' extent.
    // Reported as the member's error, which this query is.
    if (points.empty()) throw_error(__FILE__, "get_range_samples", __LINE__, "Point list is empty.");
    const auto [xMin, xMax] = getMinMax(getAxisValues(points, Axis3DType::X));
    const auto [yMin, yMax] = getMinMax(getAxisValues(points, Axis3DType::Y));
    const double searchRadius = radius > 0.0 ? radius : std::max(xMax - xMin, yMax - yMin) / 8.0;
    const Point3D centerPoint(xMin + static_cast<double>(column) * columnSpacing,
                              yMin + static_cast<double>(row) * rowSpacing);
    std::vector<Point3D> inRange;
    for (const Point3D& p : points) {
        if (centerPoint.distance2D(p) <= searchRadius) inRange.push_back(p);
    }
    return inRange;
}

std::vector<Point3D> GridInterpolator::get_range_samples(std::size_t column, std::size_t row, double columnSpacing,
                                                         double rowSpacing, const std::vector<Point3D>& points,
                                                         double radius) {
    return range_samples(column, row, columnSpacing, rowSpacing, points, radius);
}

std::map<std::size_t, Point3D> points_by_hash(const std::vector<Point3D>& points) {
    std::map<std::size_t, Point3D> map;
    for (const Point3D& p : points) map[p.hash2D()] = p;
    return map;
}

std::map<std::size_t, Point3D> GridInterpolator::points_hash_map(const std::vector<Point3D>& points) {
    return points_by_hash(points);
}

bool all_filled(std::shared_ptr<Matrix<double>> matrix, std::size_t first, std::size_t last) {
    if (!matrix) QEL_THROW("Matrix is not set.");
    if (first > matrix->size() || last > matrix->size()) QEL_THROW("Out of target range.");
    if (first > last) QEL_THROW("First position is above the last.");
    // A matrix without elements has no iterators; its only range is empty.
    if (first == last) return true;
    const auto begin = matrix->cbegin();
    return std::all_of(std::execution::par, begin + static_cast<long long>(first),
                       begin + static_cast<long long>(last), [](double v) { return std::isfinite(v); });
}

}  // namespace qel
