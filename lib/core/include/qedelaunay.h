#pragma once
// Delaunay triangulation of scattered points in the x-y plane, with the
// triangle and edge values it is made of and a summary of a triangulation
// (vertex adjacency, shortest and longest edge).
//
// The triangulation inserts the points one by one into an enclosing
// rectangle (Bowyer-Watson) and removes the rectangle at the end. Only x and
// y take part; z is carried into the triangles unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qeexport.h"
#include "utils/qepoint.h"

namespace qel {

// Instanced for Point3D only.
template <typename P>
class QEL_EXPORT Triangle {
public:
    // The vertices A, B, C in the order given to the constructor.
    std::array<P, 3> points;
    // Two-dimensional identity hash of the vertex set; 0 until computed.
    std::uint64_t hash = 0;
    // Lower corner (smallest x, smallest y) and upper corner (largest x,
    // largest y), both with z = +infinity.
    std::array<P, 2> box;
    // The closed ring A, B, C, A, as the point-in-polygon test takes it.
    std::vector<P> ring;

    Triangle() = default;
    Triangle(const P& a, const P& b, const P& c);
    Triangle(const Triangle&) = default;
    Triangle(Triangle&&) = default;
    Triangle& operator=(const Triangle&) = default;
    Triangle& operator=(Triangle&&) = default;
    ~Triangle() = default;

    // hash2D of the vertices sorted by the point order:
    // h(s0) ^ (h(s1) << 1) ^ (h(s2) << 2). Independent of the vertex order
    // as long as the point order separates the vertices.
    std::uint64_t get_hash();
    // p strictly inside the circumcircle (x and y only, no tolerance). False
    // when the vertices are collinear or any value is NaN.
    bool inside_circle(const P& p) const;
};

// Instanced for Point3D only.
template <typename P>
class QEL_EXPORT Edge {
public:
    // The two ends in the order given.
    std::array<P, 2> points;
    // Three-dimensional identity hash; 0 until computed.
    std::uint64_t hash = 0;

    Edge() = default;
    Edge(const P& a, const P& b);
    Edge(const Edge&) = default;
    Edge(Edge&&) = default;
    Edge& operator=(const Edge&) = default;
    Edge& operator=(Edge&&) = default;
    ~Edge() = default;

    // hash(lo) ^ (hash(hi) << 1), lo the smaller end by the point order (by
    // exact coordinates when that order cannot tell the ends apart), so that
    // both directions of an edge hash alike. z takes part.
    std::uint64_t get_hash();
};

extern template class Triangle<Point3D>;
extern template class Edge<Point3D>;

// Appends the Delaunay triangles of `points` to `triangles` (earlier contents
// stay in front), in ascending order of their hash, ties broken by the vertex
// coordinates. Each triangle lists the two ends of an edge, then the vertex
// of the three that comes last in the input; all turn clockwise (x to the
// right, y upward).
//
// A point that repeats the x and y of an earlier one, or has a NaN or
// infinite x or y, is skipped. With fewer than three points left nothing is
// appended; collinear points give no triangle. Where four or more points lie
// on one circle, which of the equivalent triangulations comes out is decided
// by rounding. Raises nothing of its own.
//
// The enclosing rectangle lies 5 times the larger extent beyond the points;
// a hull triangle whose circumcircle reaches one of its corners (a flat one,
// such as a point close to the middle of a long hull side) is removed with
// the rectangle, so the triangles need not cover the whole convex hull. The
// circle test works in absolute coordinates: points some 1e8 spacings away
// from the origin exhaust its precision, and the result, still free of
// overlaps, may then lack triangles.
template <typename P>
QEL_EXPORT void delaunay_triangulation(std::vector<P> points, std::vector<Triangle<P>>& triangles);

// Clears `links` and fills it with the vertex adjacency of `triangles`: for
// the hash2D of each vertex, the hash2D of the vertices that share a triangle
// with it. Lowers `min_length` and raises `max_length` to the shortest and
// longest planar edge length; the caller seeds both. `triangles` is only read.
template <typename P>
QEL_EXPORT void get_triangle_info(std::vector<Triangle<P>>& triangles,
                                  std::map<std::size_t, std::set<std::size_t>>& links, double& min_length,
                                  double& max_length);

extern template void delaunay_triangulation<Point3D>(std::vector<Point3D>, std::vector<Triangle<Point3D>>&);
extern template void get_triangle_info<Point3D>(std::vector<Triangle<Point3D>>&,
                                                std::map<std::size_t, std::set<std::size_t>>&, double&,
                                                double&);

}  // namespace qel
