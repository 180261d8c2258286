#pragma once
// Internal to the library: the circumcircle test and the output order of the
// triangulation, shared by the triangle type and the incremental
// triangulation (which caches each triangle's circle); and the triangulation
// as vertex indices, for callers that triangulate one set of positions with
// several sets of z values.
//
// Notation: A, B, C the vertices, D twice the signed area term, (ux, uy) the
// circumcentre, r the radius measured to A.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "qedelaunay.h"

namespace qel {

// A triangle as the indices of its vertices A, B, C in the input points.
using IndexTriangle = std::array<std::size_t, 3>;

// The triangles delaunay_triangulation gives for `points`, in its order and
// with its vertex order, as indices into `points`. Only x and y decide them,
// so they stay the triangulation of the same positions whatever their z.
template <typename P>
std::vector<IndexTriangle> delaunay_index_triangles(const std::vector<P>& points);

// Appends the triangle of each index triple over `points`.
template <typename P>
void append_triangles(const std::vector<P>& points, const std::vector<IndexTriangle>& indices,
                      std::vector<Triangle<P>>& triangles);

}  // namespace qel

namespace qel::detail {

struct Circumcircle {
    double ux = 0.0;
    double uy = 0.0;
    double r = 0.0;
    // False for collinear vertices (D = 0): no circle, nothing is inside.
    bool valid = false;
};

// Centre from the closed-form solution of |U - A| = |U - B| = |U - C|:
//   D  = 2 (Ax (By - Cy) + Bx (Cy - Ay) + Cx (Ay - By))
//   ux = (|A|^2 (By - Cy) + |B|^2 (Cy - Ay) + |C|^2 (Ay - By)) / D
//   uy = (|A|^2 (Cx - Bx) + |B|^2 (Ax - Cx) + |C|^2 (Bx - Ax)) / D
// The radius is always measured to A, so a triangle's test depends on which
// vertex comes first; the cache and the triangle type evaluate the same
// expressions in the same order and so decide alike.
template <typename P>
Circumcircle circumcircle(const P& a, const P& b, const P& c) {
    Circumcircle out;
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (d == 0.0) return out;
    const double a2 = a.x * a.x + a.y * a.y;
    const double b2 = b.x * b.x + b.y * b.y;
    const double c2 = c.x * c.x + c.y * c.y;
    out.ux = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
    out.uy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
    out.r = a.distance(out.ux, out.uy);
    out.valid = true;
    return out;
}

// Strictly inside, without tolerance; a NaN anywhere gives false.
template <typename P>
bool circle_holds(const Circumcircle& circle, const P& p) {
    return circle.valid && circle.r > p.distance(circle.ux, circle.uy);
}

// The tie of the output order: distinct triangles with one hash by their
// vertex coordinates, each triangle's vertices taken in ascending (x, y) so
// that the tie does not depend on the vertex order.
template <typename P>
bool vertices_less(const P& a0, const P& a1, const P& a2, const P& b0, const P& b1, const P& b2) {
    using Key = std::array<std::pair<double, double>, 3>;
    Key a{{{a0.x, a0.y}, {a1.x, a1.y}, {a2.x, a2.y}}};
    Key b{{{b0.x, b0.y}, {b1.x, b1.y}, {b2.x, b2.y}}};
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a < b;
}

// Output order of the triangulation: ascending hash, then the tie above. The
// hash is cached by the constructor, so it is read here, not recomputed.
template <typename P>
bool triangle_output_less(const Triangle<P>& a, const Triangle<P>& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    return vertices_less(a.points[0], a.points[1], a.points[2], b.points[0], b.points[1], b.points[2]);
}

}  // namespace qel::detail
