#pragma once
// The formulas of the triangulation estimate, shared by the stage and its
// tests: which triangle answers for which grid node, the value it gives the
// node, and a corner's estimate from its linked samples.

#include <cstddef>
#include <cstdint>
#include <utility>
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

// The z triangle t gives node (row i, column j) at grid coordinates (j, i):
// the mean (get_mean) of the three values carried from a vertex through the
// node to the opposite edge, weighted by the node's distances to the
// vertices; `fill` where that is infinite. `scratch` holds the three
// (distance, z) pairs, reused from node to node.
double triangle_node_value(const Triangle<Point3D>& t, std::size_t i, std::size_t j, double fill,
                           std::vector<std::pair<double, double>>& scratch);

// A grid corner's estimate from the samples that share a triangle with it:
// the plain mean of their Gaussian-attenuated z (gaussian_interpolation_z_value
// over the grid's rows and columns with the corner weight), keeping only
// values above 1e-6, so negative surfaces give nothing.
class CornerEstimate {
public:
    CornerEstimate(const Point3D& corner, std::size_t rows, std::size_t columns, std::size_t weight)
        : corner(corner), rows(rows), columns(columns), weight(weight) {}
    void add(Point3D& sample);
    bool empty() const { return count == 0; }
    double value() const { return sum / static_cast<double>(count); }

private:
    Point3D corner;
    std::size_t rows, columns, weight;
    double sum = 0.0;
    std::size_t count = 0;
};

}  // namespace qel
