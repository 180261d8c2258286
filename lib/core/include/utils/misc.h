#pragma once
// Axis helpers over point lists and grids, exported with the library.

#include <cstddef>
#include <utility>
#include <vector>

#include "qeexport.h"
#include "qematrix.h"
#include "utils/qepoint.h"

namespace qel {

enum class Axis3DType : int { X = 0, Y = 1, Z = 2 };

// The chosen coordinate of every point, in list order. Point2D has no z:
// asking for Z fails at the first point (an empty list gives an empty result).
template <typename P>
QEL_EXPORT std::vector<double> getAxisValues(const std::vector<P>& points, Axis3DType axis);

// (smallest, largest); the first smallest and the last largest element.
// An empty input has no extremes and gives (NaN, NaN). Instanced for double.
template <typename T>
QEL_EXPORT std::pair<T, T> getMinMax(const std::vector<T>& values);
// Over all elements in storage order; a grid without elements fails in its
// iterators (std::runtime_error). Instanced for double.
template <typename T>
QEL_EXPORT std::pair<T, T> getMinMax(const Matrix<T>& grid);

// Mean of the finite values of (distance, value) pairs; a pair at distance
// below 1e-6 answers at once with its value; +infinity when nothing was taken.
// A positive limit admits up to limit + 1 values (the test precedes the take).
// Instanced for std::vector<std::pair<double, double>>.
template <typename List>
QEL_EXPORT double get_mean(const List& pairs, std::size_t limit);

// count values start + i * step, step = (end - start) / (count - 1).
QEL_EXPORT std::vector<double> generateAxisPoints(double start, double end, std::size_t count);

// The points inside the closed bounding box of the area, in input order.
QEL_EXPORT std::vector<Point3D> filter_points(const std::vector<Point2D>& area,
                                              const std::vector<Point3D>& points);

// The same in place: drops the points outside the box, keeping the order of
// the rest, so a large list is not copied.
QEL_EXPORT void keep_points_in_area(const std::vector<Point2D>& area, std::vector<Point3D>& points);

// out := the points inside the closed rectangle lower (xmin, ymin) .. upper (xmax, ymax).
QEL_EXPORT void filter_copy_points(const std::pair<double, double>& lower,
                                   const std::pair<double, double>& upper,
                                   const std::vector<Point3D>& points, std::vector<Point3D>& out);

}  // namespace qel
