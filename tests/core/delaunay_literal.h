#pragma once
// The triangulation in its plain all-triangles form: every insertion tests
// the circumcircle of every current triangle. It is the reference that the
// library's located, neighbour-walking form is compared with (tests) and
// measured against (benchmarks). Its cost grows with the square of the
// point count.
//
// Same rules as the library: edges and triangles are identified by their
// exact vertices, a point repeating the x and y of an earlier one (or with a
// non-finite x or y) is skipped, and the result is appended in ascending
// triangle hash, ties broken by vertex coordinates.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "qedelaunay.h"
#include "qedelaunay_priv.h"
#include "utils/qepoint.h"

namespace halvern_test {

using XYKey = std::pair<double, double>;

inline XYKey xy_key(const qel::Point3D& p) { return {p.x, p.y}; }

// The vertex set of a triangle, independent of the vertex order.
inline std::array<XYKey, 3> triangle_key(const qel::Triangle<qel::Point3D>& t) {
    std::array<XYKey, 3> k{xy_key(t.points[0]), xy_key(t.points[1]), xy_key(t.points[2])};
    std::sort(k.begin(), k.end());
    return k;
}

inline void literal_delaunay_triangulation(std::vector<qel::Point3D> points,
                                           std::vector<qel::Triangle<qel::Point3D>>& triangles) {
    using Triangle = qel::Triangle<qel::Point3D>;
    if (points.size() < 3) return;

    std::vector<qel::Point3D> used;
    std::set<XYKey> seen;
    for (const qel::Point3D& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (seen.insert(xy_key(p)).second) used.push_back(p);
    }
    if (used.size() < 3) return;

    double xmin = used[0].x, xmax = used[0].x, ymin = used[0].y, ymax = used[0].y;
    for (const qel::Point3D& p : used) {
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    const double d = 5.0 * std::max(xmax - xmin, ymax - ymin);
    const qel::Point3D p1(xmin - d, ymin - d), p2(xmin - d, ymax + d), p3(xmax + d, ymax + d),
        p4(xmax + d, ymin - d);

    std::vector<Triangle> current{Triangle(p1, p2, p3), Triangle(p3, p4, p1)};
    std::set<std::array<XYKey, 3>> present{triangle_key(current[0]), triangle_key(current[1])};

    std::vector<std::size_t> bad;
    for (const qel::Point3D& p : used) {
        bad.clear();
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (current[i].inside_circle(p)) bad.push_back(i);
        }
        // Cavity boundary: an edge seen twice lies between two bad triangles.
        std::map<std::pair<XYKey, XYKey>, std::pair<qel::Point3D, qel::Point3D>> polygon;
        for (const std::size_t i : bad) {
            const auto& v = current[i].points;
            for (int k = 0; k < 3; ++k) {
                const qel::Point3D& a = v[k];
                const qel::Point3D& b = v[(k + 1) % 3];
                const XYKey ka = xy_key(a);
                const XYKey kb = xy_key(b);
                const auto key = std::make_pair(std::min(ka, kb), std::max(ka, kb));
                const auto found = polygon.find(key);
                if (found != polygon.end()) {
                    polygon.erase(found);
                } else {
                    polygon.emplace(key, std::make_pair(a, b));
                }
            }
        }
        // Descending indices, so that swapping with the last element never
        // moves a bad triangle that is still to be removed.
        for (auto i = bad.rbegin(); i != bad.rend(); ++i) {
            present.erase(triangle_key(current[*i]));
            std::swap(current[*i], current.back());
            current.pop_back();
        }
        for (const auto& [key, edge] : polygon) {
            Triangle t(edge.first, edge.second, p);
            if (present.insert(triangle_key(t)).second) current.push_back(std::move(t));
        }
    }

    const std::set<XYKey> corners{xy_key(p1), xy_key(p2), xy_key(p3), xy_key(p4)};
    std::vector<Triangle> kept;
    for (Triangle& t : current) {
        const bool touches = corners.count(xy_key(t.points[0])) || corners.count(xy_key(t.points[1])) ||
                             corners.count(xy_key(t.points[2]));
        if (!touches) kept.push_back(std::move(t));
    }
    std::sort(kept.begin(), kept.end(), qel::detail::triangle_output_less<qel::Point3D>);
    for (Triangle& t : kept) triangles.push_back(std::move(t));
}

}  // namespace halvern_test
