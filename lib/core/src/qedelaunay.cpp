// Incremental Delaunay triangulation (Bowyer-Watson) with point location.
//
// Notation: P the point being inserted; a triangle (v0, v1, v2) turns
// clockwise, so orient(a, b, p) = (b - a) x (p - a) is negative for p on the
// inner side of its directed edge (a, b); edge k of a triangle runs from v[k]
// to v[k + 1] and nb[k] is the triangle across it (-1 on the outer
// rectangle). The cavity of P is the set of triangles whose circumcircle
// strictly holds P; it is replaced by the fan of triangles (a, b, P) over its
// boundary edges (a, b).
//
// Instead of testing every triangle, P is located by a walk from a nearby
// vertex and the cavity is grown from the triangle that holds P through the
// neighbours. Both find the same cavity whenever it is connected, which it
// is in exact arithmetic; the circle test itself is the triangle type's,
// evaluated the same way, so points in general position triangulate exactly
// as with the all-triangles search.

#include "qedelaunay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "qedelaunay_priv.h"

namespace qel {

namespace {

// Three-element insertion sort, step for step what the standard sort does
// on three elements. The point order is not a strict weak order for points
// whose x differ by less than its tolerance, so the standard sort would be
// formally undefined there; this one is not, and it gives the same result.
template <typename T, typename Less>
void sort3(std::array<T, 3>& s, Less less) {
    for (std::size_t i = 1; i < 3; ++i) {
        T value = s[i];
        if (less(value, s[0])) {
            for (std::size_t j = i; j > 0; --j) s[j] = s[j - 1];
            s[0] = value;
        } else {
            std::size_t j = i;
            while (less(value, s[j - 1])) {
                s[j] = s[j - 1];
                --j;
            }
            s[j] = value;
        }
    }
}

// Exact lexicographic order, for ends that the tolerant point order cannot
// tell apart.
template <typename P>
bool exact_less(const P& a, const P& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

// ---------------------------------------------------------------- mesh

constexpr std::int32_t none = -1;
// The enclosing rectangle's corners are vertices 0 to 3.
constexpr std::int32_t corner_count = 4;

struct XY {
    double x;
    double y;
    double distance(double px, double py) const {
        const double dx = x - px;
        const double dy = y - py;
        return std::sqrt(dx * dx + dy * dy);
    }
};

inline double orient(const XY& a, const XY& b, const XY& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

struct Tri {
    std::int32_t v[3];  // v[0] == none: a free slot
    std::int32_t nb[3];
    detail::Circumcircle circle;
};

struct BoundaryEdge {
    std::int32_t a;
    std::int32_t b;
    std::int32_t outer;  // triangle beyond the edge, or none
};

// Multi-level grid over the points' box: at each level, the last vertex
// inserted into each cell. Locating starts from the vertex of the finest
// level whose cell already holds one, which keeps the walk short for any
// insertion order and any point density.
class LocateGrid {
public:
    LocateGrid(double xmin, double xmax, double ymin, double ymax, std::size_t count)
        : xmin_(xmin), ymin_(ymin) {
        while (levels_ < 12 && (std::size_t{1} << (2 * levels_)) < count) ++levels_;
        const double side = static_cast<double>(std::size_t{1} << levels_);
        xscale_ = xmax > xmin ? side / (xmax - xmin) : 0.0;
        yscale_ = ymax > ymin ? side / (ymax - ymin) : 0.0;
        for (unsigned level = 0; level <= levels_; ++level) {
            cells_.emplace_back(std::size_t{1} << (2 * level), none);
        }
    }

    void insert(const XY& p, std::int32_t vertex) {
        const auto [cx, cy] = finest_cell(p);
        for (unsigned level = 0; level <= levels_; ++level) {
            const unsigned shift = levels_ - level;
            cells_[level][((cy >> shift) << level) + (cx >> shift)] = vertex;
        }
    }

    std::int32_t nearby(const XY& p) const {
        const auto [cx, cy] = finest_cell(p);
        for (unsigned level = levels_ + 1; level-- > 0;) {
            const unsigned shift = levels_ - level;
            const std::int32_t v = cells_[level][((cy >> shift) << level) + (cx >> shift)];
            if (v != none) return v;
        }
        return none;
    }

private:
    // Clamped before the conversion, so that no value (NaN included) can
    // make it undefined.
    std::pair<std::size_t, std::size_t> finest_cell(const XY& p) const {
        const double top = static_cast<double>((std::size_t{1} << levels_) - 1);
        auto cell = [top](double t) {
            if (!(t > 0.0)) return std::size_t{0};
            if (t > top) return static_cast<std::size_t>(top);
            return static_cast<std::size_t>(t);
        };
        return {cell((p.x - xmin_) * xscale_), cell((p.y - ymin_) * yscale_)};
    }

    double xmin_;
    double ymin_;
    double xscale_ = 0.0;
    double yscale_ = 0.0;
    unsigned levels_ = 0;
    std::vector<std::vector<std::int32_t>> cells_;
};

class Mesh {
public:
    Mesh(std::vector<XY> vertices, double xmin, double xmax, double ymin, double ymax)
        : xy_(std::move(vertices)),
          vertex_tri_(xy_.size(), none),
          vertex_mark_(xy_.size(), 0),
          start_of_(xy_.size(), 0),
          grid_(xmin, xmax, ymin, ymax, xy_.size()) {
        tris_.reserve(2 * xy_.size() + 8);
        tri_mark_.reserve(2 * xy_.size() + 8);
        // The two halves of the rectangle, (p1, p2, p3) and (p3, p4, p1),
        // share the diagonal p3-p1: edge 2 of each.
        const std::int32_t t0 = add_triangle(0, 1, 2);
        const std::int32_t t1 = add_triangle(2, 3, 0);
        tris_[t0].nb[2] = t1;
        tris_[t1].nb[2] = t0;
    }

    // Inserts vertex p; false when no valid cavity could be made for it
    // (only with non-finite arithmetic), in which case the mesh is unchanged.
    bool insert(std::int32_t p) {
        const std::int32_t seed = locate(xy_[p]);
        if (seed == none) return false;
        // The cavity by the circle test first; should rounding make it
        // unusable, the smallest valid one (the triangles that hold P).
        if (!grow_cavity(seed, p, true) && !grow_cavity(seed, p, false)) return false;
        fill_cavity(p);
        grid_.insert(xy_[p], p);
        return true;
    }

    // Calls f(v0, v1, v2) for every triangle without a rectangle corner.
    template <typename F>
    void for_each_inner(F&& f) const {
        for (const Tri& t : tris_) {
            if (t.v[0] >= corner_count && t.v[1] >= corner_count && t.v[2] >= corner_count) {
                f(t.v[0], t.v[1], t.v[2]);
            }
        }
    }

    std::size_t triangle_slots() const { return tris_.size(); }

private:
    std::int32_t add_triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
        std::int32_t id;
        if (free_.empty()) {
            id = static_cast<std::int32_t>(tris_.size());
            tris_.emplace_back();
            tri_mark_.push_back(0);
        } else {
            id = free_.back();
            free_.pop_back();
        }
        Tri& t = tris_[id];
        t.v[0] = a;
        t.v[1] = b;
        t.v[2] = c;
        t.nb[0] = t.nb[1] = t.nb[2] = none;
        t.circle = detail::circumcircle(xy_[a], xy_[b], xy_[c]);
        vertex_tri_[a] = vertex_tri_[b] = vertex_tri_[c] = id;
        return id;
    }

    bool holds(std::int32_t t, const XY& p) const {
        const Tri& tri = tris_[t];
        return orient(xy_[tri.v[0]], xy_[tri.v[1]], p) <= 0.0 && orient(xy_[tri.v[1]], xy_[tri.v[2]], p) <= 0.0 &&
               orient(xy_[tri.v[2]], xy_[tri.v[0]], p) <= 0.0;
    }

    // Visibility walk: step across an edge that has P strictly outside,
    // trying the edges from a varying start so that the walk cannot circle.
    // The edge just crossed is not tested again. A walk that does not end
    // (or leaves the rectangle, which only non-finite values can make it
    // do) falls back to a scan of all triangles.
    std::int32_t locate(const XY& p) {
        std::int32_t t = none;
        const std::int32_t near = grid_.nearby(p);
        if (near != none) t = vertex_tri_[near];
        if (t == none) t = last_;
        std::int32_t previous = none;
        const std::size_t limit = 4 * tris_.size() + 64;
        for (std::size_t step = 0; step < limit && t != none; ++step) {
            rotation_ = rotation_ * 1103515245U + 12345U;
            const unsigned first = (rotation_ >> 16) % 3;
            std::int32_t next = none;
            bool outside = false;
            for (unsigned j = 0; j < 3; ++j) {
                const unsigned k = (first + j) % 3;
                const Tri& tri = tris_[t];
                if (previous != none && tri.nb[k] == previous) continue;
                if (orient(xy_[tri.v[k]], xy_[tri.v[(k + 1) % 3]], p) > 0.0) {
                    outside = true;
                    next = tri.nb[k];
                    break;
                }
            }
            if (!outside) return t;
            previous = t;
            t = next;
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(tris_.size()); ++i) {
            if (tris_[i].v[0] != none && holds(i, p)) return i;
        }
        return none;
    }

    // Grows the cavity of vertex p from the seed triangle that holds it.
    // A neighbour joins when its circle holds P (only with by_circle) or
    // when the edge between them does not have P strictly on its inner side:
    // a fan triangle over that edge would be flat or turned the wrong way.
    // The second rule never fires in exact arithmetic; under rounding it
    // keeps the cavity star-shaped from P. Checks that the boundary is one
    // simple cycle with every cavity vertex on it (T triangles, T + 2 edges).
    bool grow_cavity(std::int32_t seed, std::int32_t p, bool by_circle) {
        const XY& pt = xy_[p];
        ++stamp_;
        cavity_.clear();
        boundary_.clear();
        cavity_.push_back(seed);
        tri_mark_[seed] = stamp_;
        for (std::size_t i = 0; i < cavity_.size(); ++i) {
            const std::int32_t c = cavity_[i];
            for (unsigned k = 0; k < 3; ++k) {
                const std::int32_t n = tris_[c].nb[k];
                if (n == none || tri_mark_[n] == stamp_) continue;
                const bool joins = (by_circle && detail::circle_holds(tris_[n].circle, pt)) ||
                                   !(orient(xy_[tris_[c].v[k]], xy_[tris_[c].v[(k + 1) % 3]], pt) < 0.0);
                if (joins) {
                    tri_mark_[n] = stamp_;
                    cavity_.push_back(n);
                }
            }
        }
        for (const std::int32_t c : cavity_) {
            for (unsigned k = 0; k < 3; ++k) {
                const std::int32_t n = tris_[c].nb[k];
                if (n != none && tri_mark_[n] == stamp_) continue;
                const std::int32_t a = tris_[c].v[k];
                const std::int32_t b = tris_[c].v[(k + 1) % 3];
                // A neighbour left out was tested across this very edge and
                // found it visible; the outer rectangle's edges are not tested.
                if (n == none && !(orient(xy_[a], xy_[b], pt) < 0.0)) return false;
                if (vertex_mark_[a] == stamp_) return false;  // the boundary touches itself
                vertex_mark_[a] = stamp_;
                start_of_[a] = static_cast<std::int32_t>(boundary_.size());
                boundary_.push_back({a, b, n});
            }
        }
        if (boundary_.size() != cavity_.size() + 2) return false;
        for (const BoundaryEdge& e : boundary_) {
            if (vertex_mark_[e.b] != stamp_) return false;
        }
        return true;
    }

    // Replaces the cavity by the fan (a, b, P) over its boundary, each edge
    // keeping its direction, so the fan turns like the rest of the mesh.
    void fill_cavity(std::int32_t p) {
        for (const std::int32_t c : cavity_) {
            tris_[c].v[0] = none;
            free_.push_back(c);
        }
        made_.clear();
        for (const BoundaryEdge& e : boundary_) {
            const std::int32_t id = add_triangle(e.a, e.b, p);
            tris_[id].nb[0] = e.outer;
            if (e.outer != none) {
                Tri& o = tris_[e.outer];
                for (unsigned k = 0; k < 3; ++k) {
                    if (o.v[k] == e.b && o.v[(k + 1) % 3] == e.a) o.nb[k] = id;
                }
            }
            made_.push_back(id);
        }
        // Edge (b, P) of one fan triangle is edge (P, b) of the one that
        // starts at b.
        for (std::size_t i = 0; i < boundary_.size(); ++i) {
            const std::int32_t next = made_[start_of_[boundary_[i].b]];
            tris_[made_[i]].nb[1] = next;
            tris_[next].nb[2] = made_[i];
        }
        last_ = made_.back();
    }

    std::vector<XY> xy_;
    std::vector<Tri> tris_;
    std::vector<std::uint32_t> tri_mark_;
    std::vector<std::int32_t> free_;
    std::vector<std::int32_t> vertex_tri_;
    std::vector<std::uint32_t> vertex_mark_;
    std::vector<std::int32_t> start_of_;
    // Scratch of one insertion, reused.
    std::vector<std::int32_t> cavity_;
    std::vector<BoundaryEdge> boundary_;
    std::vector<std::int32_t> made_;
    LocateGrid grid_;
    std::int32_t last_ = 0;
    std::uint32_t stamp_ = 0;
    std::uint32_t rotation_ = 1;
};

// Indices of the points to insert, in input order: finite x and y, and not a
// repeat of the x and y of an earlier point (a repeat would only make
// triangles of zero area).
template <typename P>
std::vector<std::size_t> usable_points(const std::vector<P>& points) {
    struct Entry {
        double x;
        double y;
        std::size_t index;
    };
    std::vector<Entry> order;
    order.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // -0.0 and +0.0 compare equal, so they count as one position.
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) order.push_back({points[i].x, points[i].y, i});
    }
    // By position, the earliest copy of a position first.
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.index < b.index;
    });
    std::vector<char> keep(points.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool repeat = i > 0 && order[i].x == order[i - 1].x && order[i].y == order[i - 1].y;
        if (!repeat) keep[order[i].index] = 1;
    }
    std::vector<std::size_t> kept;
    kept.reserve(order.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keep[i]) kept.push_back(i);
    }
    return kept;
}

}  // namespace

// ---------------------------------------------------------------- Triangle

template <typename P>
Triangle<P>::Triangle(const P& a, const P& b, const P& c)
    : points{a, b, c},
      box{P(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})),
          P(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}))},
      ring{a, b, c, a} {
    get_hash();
}

template <typename P>
std::uint64_t Triangle<P>::get_hash() {
    if (hash == 0) {
        std::array<P, 3> s = points;
        sort3(s, [](const P& a, const P& b) { return a < b; });
        hash = s[0].hash2D() ^ (s[1].hash2D() << 1) ^ (s[2].hash2D() << 2);
    }
    return hash;
}

template <typename P>
bool Triangle<P>::inside_circle(const P& p) const {
    return detail::circle_holds(detail::circumcircle(points[0], points[1], points[2]), p);
}

// ---------------------------------------------------------------- Edge

template <typename P>
Edge<P>::Edge(const P& a, const P& b) : points{a, b} {
    get_hash();
}

template <typename P>
std::uint64_t Edge<P>::get_hash() {
    if (hash == 0) {
        const P& e0 = points[0];
        const P& e1 = points[1];
        bool first_is_lo;
        if (e0 < e1) {
            first_is_lo = true;
        } else if (e1 < e0) {
            first_is_lo = false;
        } else {
            first_is_lo = !exact_less(e1, e0);
        }
        const P& lo = first_is_lo ? e0 : e1;
        const P& hi = first_is_lo ? e1 : e0;
        hash = lo.hash() ^ (hi.hash() << 1);
    }
    return hash;
}

// ---------------------------------------------------------------- triangulation

template <typename P>
std::vector<IndexTriangle> delaunay_index_triangles(const std::vector<P>& points) {
    std::vector<IndexTriangle> out;
    if (points.size() < 3) return out;
    const std::vector<std::size_t> kept = usable_points(points);
    if (kept.size() < 3) return out;

    // The extremes over the points kept (repeats do not change them).
    double xmin = points[kept[0]].x, xmax = xmin, ymin = points[kept[0]].y, ymax = ymin;
    for (const std::size_t i : kept) {
        xmin = std::min(xmin, points[i].x);
        xmax = std::max(xmax, points[i].x);
        ymin = std::min(ymin, points[i].y);
        ymax = std::max(ymax, points[i].y);
    }
    // The rectangle lies 5 times the larger extent beyond the points.
    const double d = 5.0 * std::max(xmax - xmin, ymax - ymin);

    std::vector<XY> xy;
    xy.reserve(kept.size() + corner_count);
    xy.push_back({xmin - d, ymin - d});
    xy.push_back({xmin - d, ymax + d});
    xy.push_back({xmax + d, ymax + d});
    xy.push_back({xmax + d, ymin - d});
    for (const std::size_t i : kept) xy.push_back({points[i].x, points[i].y});

    Mesh mesh(std::move(xy), xmin, xmax, ymin, ymax);
    for (std::int32_t v = corner_count; v < static_cast<std::int32_t>(kept.size()) + corner_count; ++v) {
        mesh.insert(v);
    }

    // The output order is worked out on vertex indices, with the hash the
    // triangle type computes (vertices sorted by the point order, hash2D of
    // each). Vertex i of the mesh (past the corners) is input point kept[i].
    const auto used = [&points, &kept](std::int32_t i) -> const P& { return points[kept[i]]; };
    std::vector<std::uint64_t> vertex_hash(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) vertex_hash[i] = points[kept[i]].hash2D();
    struct Made {
        std::uint64_t hash;
        std::array<std::int32_t, 3> v;
    };
    std::vector<Made> made;
    made.reserve(2 * kept.size());
    const auto point_less = [&used](std::int32_t a, std::int32_t b) { return used(a) < used(b); };
    mesh.for_each_inner([&](std::int32_t a, std::int32_t b, std::int32_t c) {
        const std::array<std::int32_t, 3> v{a - corner_count, b - corner_count, c - corner_count};
        std::array<std::int32_t, 3> s = v;
        sort3(s, point_less);
        made.push_back({vertex_hash[s[0]] ^ (vertex_hash[s[1]] << 1) ^ (vertex_hash[s[2]] << 2), v});
    });
    std::sort(made.begin(), made.end(), [&used](const Made& a, const Made& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        return detail::vertices_less(used(a.v[0]), used(a.v[1]), used(a.v[2]), used(b.v[0]), used(b.v[1]),
                                     used(b.v[2]));
    });
    out.reserve(made.size());
    for (const Made& m : made) out.push_back({kept[m.v[0]], kept[m.v[1]], kept[m.v[2]]});
    return out;
}

template <typename P>
void append_triangles(const std::vector<P>& points, const std::vector<IndexTriangle>& indices,
                      std::vector<Triangle<P>>& triangles) {
    triangles.reserve(triangles.size() + indices.size());
    for (const IndexTriangle& t : indices) triangles.emplace_back(points[t[0]], points[t[1]], points[t[2]]);
}

template <typename P>
void delaunay_triangulation(std::vector<P> points, std::vector<Triangle<P>>& triangles) {
    append_triangles(points, delaunay_index_triangles(points), triangles);
}

// ---------------------------------------------------------------- summary

template <typename P>
void get_triangle_info(std::vector<Triangle<P>>& triangles, std::map<std::size_t, std::set<std::size_t>>& links,
                       double& min_length, double& max_length) {
    links.clear();
    for (const Triangle<P>& t : triangles) {
        const P& a = t.points[0];
        const P& b = t.points[1];
        const P& c = t.points[2];
        const double ab = a.distance2D(b);
        const double bc = b.distance2D(c);
        const double ca = c.distance2D(a);
        // The first extreme in this order, as the list forms of min and max
        // choose it (it matters only for NaN lengths).
        min_length = std::min({ab, bc, ca, min_length});
        max_length = std::max({ab, bc, ca, max_length});
        const std::size_t keys[3] = {a.hash2D(), b.hash2D(), c.hash2D()};
        for (const std::size_t k : keys) {
            std::set<std::size_t>& joined = links[k];
            for (const std::size_t w : keys) {
                if (w != k) joined.insert(w);
            }
        }
    }
}

template class Triangle<Point3D>;
template class Edge<Point3D>;
template void delaunay_triangulation<Point3D>(std::vector<Point3D>, std::vector<Triangle<Point3D>>&);
template std::vector<IndexTriangle> delaunay_index_triangles<Point3D>(const std::vector<Point3D>&);
template void append_triangles<Point3D>(const std::vector<Point3D>&, const std::vector<IndexTriangle>&,
                                        std::vector<Triangle<Point3D>>&);
template void get_triangle_info<Point3D>(std::vector<Triangle<Point3D>>&,
                                         std::map<std::size_t, std::set<std::size_t>>&, double&, double&);

}  // namespace qel
