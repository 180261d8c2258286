#pragma once
// The sample queries as functions of their explicit inputs: the samples
// nearest to a node, the points within a radius of a node and the points
// keyed by their planar hash. The interpolator's query members gather the
// target's samples and geometry and call these.

#include <cstddef>
#include <map>
#include <vector>

#include "utils/qepoint.h"

namespace qel {

// The samples nearest to node (column, row), from `positions` (the samples
// in grid coordinates, node (c, r) at (c, r)): a window of k cells around the
// node, k = 1, 2, ..., clipped to columns 0 ... lastColumn and rows 0 ...
// lastRow, grows until it holds `minimum` samples or spans the grid (a NaN
// last column or row counts as spanned); the samples in it in list order,
// or, when more than `maximum`, the `maximum` nearest, nearest first.
std::vector<Point3D> nearest_samples(const std::vector<Point3D>& positions, double lastColumn, double lastRow,
                                     std::size_t column, std::size_t row, std::size_t minimum, std::size_t maximum);

// The points within `radius` (planar, bound included) of the place of node
// (column, row) on a grid with the given spacings whose origin is the
// points' lowest x and y; a radius not above 0 takes an eighth of the
// points' wider extent. Fails with std::invalid_argument without points.
std::vector<Point3D> range_samples(std::size_t column, std::size_t row, double columnSpacing, double rowSpacing,
                                   const std::vector<Point3D>& points, double radius);

// The points keyed by hash2D; of points with the same key the last wins.
std::map<std::size_t, Point3D> points_by_hash(const std::vector<Point3D>& points);

}  // namespace qel
