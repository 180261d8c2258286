#pragma once
// Internal helper of the triangulation estimate: which triangle answers for
// which grid node.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qedelaunay.h"
#include "utils/qepoint.h"

namespace qel {

// Marks in a claim buffer: a node still looking for its triangle, and a node
// that needs none (it holds data).
inline constexpr std::uint32_t claim_open = UINT32_MAX;
inline constexpr std::uint32_t claim_skip = UINT32_MAX - 1;

// For the grid rows [first, end) of a grid with `columns` columns, node
// (row i, column j) at grid coordinates (j, i): every node marked claim_open
// in `claims` (row-major over those rows) takes the index of the first
// triangle in list order whose closed box holds it (in_box) and whose ring
// holds it or passes through it (in_polygon); nodes that no triangle holds
// stay claim_open. The same answer as scanning the list for every node, but
// each triangle only visits the nodes near its own rows and edges, so the
// cost grows with nodes plus triangle perimeters, not nodes times triangles.
void claim_triangle_nodes(const std::vector<Triangle<Point3D>>& triangles, std::size_t first, std::size_t end,
                          std::size_t columns, std::vector<std::uint32_t>& claims);

}  // namespace qel
