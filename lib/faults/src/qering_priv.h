#pragma once

// The first closed ring of a polyline: the earliest vertex i that has a later
// twin (tolerant equality of the point type), and its first twin j > i.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "utils/qepoint.h"

namespace qel::detail {

// Indices (i, j) of the ring's first and last vertex, or nothing when no
// vertex recurs. Linear in the vertex count for any polyline whose vertices
// do not crowd by the thousand within a few tolerances: vertices are filed
// in hashed cells wider than the tolerance, a vertex is compared only with
// the vertices of the one or two cells per axis its twins can lie in, and
// the exact equality still decides every candidate.
template <typename P>
std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<P>& points);

extern template std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<Point2D>&);
extern template std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<Point3D>&);

}  // namespace qel::detail
