#include "qedelaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/delaunay_literal.h"
#include "qedelaunay_priv.h"
#include "test_support.h"

namespace {

using qel::Point3D;
using Triangle = qel::Triangle<Point3D>;
using Edge = qel::Edge<Point3D>;
using Links = std::map<std::size_t, std::set<std::size_t>>;

using halvern_test::kInf;
using halvern_test::kNaN;

std::vector<Triangle> triangulate(const std::vector<Point3D>& points) {
    std::vector<Triangle> out;
    qel::delaunay_triangulation(points, out);
    return out;
}

// Exact equality of coordinates (NaN matching NaN), for z carried through.
using halvern_test::same;
bool same_point(const Point3D& a, const Point3D& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }

std::string text(const Triangle& t) { return t.points[0].str() + " " + t.points[1].str() + " " + t.points[2].str(); }

testing::AssertionResult same_triangles(const std::vector<Triangle>& got, const std::vector<Triangle>& want) {
    if (got.size() != want.size()) {
        return testing::AssertionFailure() << got.size() << " triangles, expected " << want.size();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool equal = got[i].hash == want[i].hash && same_point(got[i].points[0], want[i].points[0]) &&
                           same_point(got[i].points[1], want[i].points[1]) &&
                           same_point(got[i].points[2], want[i].points[2]);
        if (!equal) {
            return testing::AssertionFailure() << "triangle " << i << ": " << text(got[i]) << ", expected "
                                               << text(want[i]);
        }
    }
    return testing::AssertionSuccess();
}

// (b - a) x (c - a): negative for a clockwise turn.
long double orient(const Point3D& a, const Point3D& b, const Point3D& c) {
    return (static_cast<long double>(b.x) - a.x) * (static_cast<long double>(c.y) - a.y) -
           (static_cast<long double>(b.y) - a.y) * (static_cast<long double>(c.x) - a.x);
}

std::vector<Point3D> random_points(std::uint64_t seed, std::size_t n, bool clustered) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1000.0);
    std::normal_distribution<double> spread(0.0, 30.0);
    std::uniform_int_distribution<int> cluster(0, 4);
    std::vector<Point3D> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (clustered) {
            const double cx = 150.0 + 175.0 * cluster(rng);
            points.emplace_back(cx + spread(rng), cx + spread(rng), uniform(rng));
        } else {
            points.emplace_back(uniform(rng), uniform(rng), uniform(rng));
        }
    }
    return points;
}

// A valid, complete triangulation of the points: every point is a vertex,
// every triangle turns clockwise with non-zero area, each directed edge
// occurs once and an edge without its reverse lies on the convex hull, the
// areas add up to the hull's area, and no point lies inside a circumcircle
// beyond rounding.
// With `complete` false only the first kind of fault is looked for: the
// triangles turn clockwise, no directed edge occurs twice and their area does
// not exceed the hull's.
testing::AssertionResult valid_delaunay(const std::vector<Point3D>& points, const std::vector<Triangle>& tris,
                                        bool complete = true) {
    using Key = halvern_test::XYKey;
    std::set<Key> vertices;
    for (const Triangle& t : tris) {
        for (const Point3D& p : t.points) vertices.insert(halvern_test::xy_key(p));
    }
    for (const Point3D& p : points) {
        if (complete && !vertices.count(halvern_test::xy_key(p))) {
            return testing::AssertionFailure() << p.str() << " unused";
        }
    }

    // Convex hull, counter-clockwise, collinear points dropped.
    std::vector<Point3D> sorted(points);
    std::sort(sorted.begin(), sorted.end(),
              [](const Point3D& a, const Point3D& b) { return std::make_pair(a.x, a.y) < std::make_pair(b.x, b.y); });
    std::vector<Point3D> hull(2 * sorted.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        while (k >= 2 && orient(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
        hull[k++] = sorted[i];
    }
    for (std::size_t i = sorted.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && orient(hull[k - 2], hull[k - 1], sorted[i]) <= 0) --k;
        hull[k++] = sorted[i];
    }
    hull.resize(k - 1);
    long double hull_area = 0;
    for (std::size_t i = 0; i < hull.size(); ++i) hull_area += orient(hull[0], hull[i], hull[(i + 1) % hull.size()]);
    hull_area /= 2;

    long double area = 0;
    std::set<std::pair<Key, Key>> directed;
    for (const Triangle& t : tris) {
        const long double o = orient(t.points[0], t.points[1], t.points[2]);
        if (!(o < 0)) return testing::AssertionFailure() << text(t) << " does not turn clockwise";
        area -= o / 2;
        for (int e = 0; e < 3; ++e) {
            const auto edge = std::make_pair(halvern_test::xy_key(t.points[e]), halvern_test::xy_key(t.points[(e + 1) % 3]));
            if (!directed.insert(edge).second) return testing::AssertionFailure() << "overlap at " << text(t);
        }
    }
    const long double scale = std::max<long double>(1, hull_area);
    if (!complete) {
        if (area > hull_area * (1 + 1e-9L)) return testing::AssertionFailure() << "area beyond the hull's";
        // Points of a fine raster over the box lie strictly inside at most
        // one triangle.
        const long double x0 = sorted.front().x, x1 = sorted.back().x;
        long double y0 = points[0].y, y1 = points[0].y;
        for (const Point3D& p : points) {
            y0 = std::min<long double>(y0, p.y);
            y1 = std::max<long double>(y1, p.y);
        }
        for (int i = 0; i < 61; ++i) {
            for (int j = 0; j < 61; ++j) {
                const Point3D q(static_cast<double>(x0 + (x1 - x0) * (j + 0.5L) / 61),
                                static_cast<double>(y0 + (y1 - y0) * (i + 0.5L) / 61));
                int holders = 0;
                for (const Triangle& t : tris) {
                    holders += orient(t.points[0], t.points[1], q) < 0 && orient(t.points[1], t.points[2], q) < 0 &&
                               orient(t.points[2], t.points[0], q) < 0;
                }
                if (holders > 1) return testing::AssertionFailure() << q.str() << " in " << holders << " triangles";
            }
        }
        return testing::AssertionSuccess();
    }
    if (std::fabs(static_cast<double>(area - hull_area)) > 1e-9 * static_cast<double>(scale)) {
        return testing::AssertionFailure() << "area " << static_cast<double>(area) << ", hull "
                                           << static_cast<double>(hull_area);
    }
    for (const auto& [a, b] : directed) {
        if (directed.count({b, a})) continue;
        const Point3D pa(a.first, a.second), pb(b.first, b.second);
        bool on_hull = false;
        for (std::size_t i = 0; i < hull.size() && !on_hull; ++i) {
            const Point3D& h0 = hull[i];
            const Point3D& h1 = hull[(i + 1) % hull.size()];
            const long double len = std::hypot(static_cast<double>(h1.x - h0.x), static_cast<double>(h1.y - h0.y));
            on_hull = std::fabs(static_cast<double>(orient(h0, h1, pa))) <= 1e-9 * len * len &&
                      std::fabs(static_cast<double>(orient(h0, h1, pb))) <= 1e-9 * len * len;
        }
        if (!on_hull) return testing::AssertionFailure() << "open edge " << pa.str() << " " << pb.str();
    }

    for (const Triangle& t : tris) {
        // Counter-clockwise order a, c, b for the usual sign of the test.
        const Point3D& a = t.points[0];
        const Point3D& b = t.points[2];
        const Point3D& c = t.points[1];
        for (const Point3D& d : points) {
            const long double adx = a.x - static_cast<long double>(d.x), ady = a.y - static_cast<long double>(d.y);
            const long double bdx = b.x - static_cast<long double>(d.x), bdy = b.y - static_cast<long double>(d.y);
            const long double cdx = c.x - static_cast<long double>(d.x), cdy = c.y - static_cast<long double>(d.y);
            const long double al = adx * adx + ady * ady, bl = bdx * bdx + bdy * bdy, cl = cdx * cdx + cdy * cdy;
            const long double det = adx * (bdy * cl - cdy * bl) - ady * (bdx * cl - cdx * bl) + al * (bdx * cdy - bdy * cdx);
            const long double bound = std::fabs(adx) * (std::fabs(bdy) * cl + std::fabs(cdy) * bl) +
                                      std::fabs(ady) * (std::fabs(bdx) * cl + std::fabs(cdx) * bl) +
                                      al * (std::fabs(bdx * cdy) + std::fabs(bdy * cdx));
            if (det > 1e-12L * bound) return testing::AssertionFailure() << d.str() << " inside the circle of " << text(t);
        }
    }
    return testing::AssertionSuccess();
}

// ---------------------------------------------------------------- Triangle and Edge

TEST(DelaunayTriangle, ConstructorFillsBoxRingAndHash) {
    const Point3D a(2, 0, 7), b(0, 3, 8), c(1, -1, 9);
    const Triangle t(a, b, c);
    EXPECT_TRUE(same_point(t.points[0], a) && same_point(t.points[1], b) && same_point(t.points[2], c));
    // Box: smallest and largest x and y, z the no-value mark.
    EXPECT_TRUE(same_point(t.box[0], Point3D(0, -1, kInf)));
    EXPECT_TRUE(same_point(t.box[1], Point3D(2, 3, kInf)));
    ASSERT_EQ(t.ring.size(), 4U);
    EXPECT_TRUE(same_point(t.ring[0], a) && same_point(t.ring[3], a) && same_point(t.ring[1], b) &&
                same_point(t.ring[2], c));
    // Sorted by the point order: b (x 0), c (x 1), a (x 2).
    EXPECT_EQ(t.hash, b.hash2D() ^ (c.hash2D() << 1) ^ (a.hash2D() << 2));

    const Triangle empty;
    EXPECT_EQ(empty.hash, 0U);
    EXPECT_TRUE(empty.ring.empty());
    EXPECT_TRUE(std::isnan(empty.points[0].x) && std::isnan(empty.box[1].z));
}

TEST(DelaunayTriangle, HashIgnoresVertexOrderAndZ) {
    const Point3D a(0, 0, 1), b(1, 0, 2), c(0, 1, 3);
    const std::uint64_t h = Triangle(a, b, c).hash;
    EXPECT_EQ(Triangle(c, a, b).hash, h);
    EXPECT_EQ(Triangle(b, a, c).hash, h);
    EXPECT_EQ(Triangle(Point3D(0, 0, -5), b, c).hash, h);
    EXPECT_NE(Triangle(a, b, Point3D(0, 2, 3)).hash, h);
}

TEST(DelaunayTriangle, InsideCircle) {
    // The right triangle (0,0), (2,0), (0,2) has its circumcentre at (1, 1),
    // radius sqrt(2).
    const Triangle t(Point3D(0, 0), Point3D(2, 0), Point3D(0, 2));
    const Triangle flat(Point3D(0, 0), Point3D(1, 1), Point3D(2, 2));
    const struct {
        const Triangle& tri;
        Point3D p;
        bool inside;
        const char* why;
    } rows[] = {
        {t, Point3D(1, 1), true, "the centre"},
        {t, Point3D(1.9, 1.9), true, "inside the circle, outside the triangle"},
        {t, Point3D(2, 2), false, "on the circle: the test is strict"},
        {t, Point3D(0, 0), false, "a vertex lies on the circle"},
        {t, Point3D(3, 3), false, "outside"},
        {t, Point3D(kNaN, 1), false, "NaN compares false"},
        {flat, Point3D(1, 1), false, "collinear vertices have no circle, even on the segment"},
        {flat, Point3D(0.5, 0.5), false, "collinear vertices have no circle"},
        {flat, Point3D(5, -3), false, "collinear vertices have no circle"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.tri.inside_circle(row.p), row.inside) << row.why;
}

TEST(DelaunayEdge, HashIsDirectionFreeAndThreeDimensional) {
    const Point3D a(0, 0, 1), b(1, 2, 3);
    const Edge e(a, b);
    EXPECT_EQ(e.hash, a.hash() ^ (b.hash() << 1));
    EXPECT_EQ(Edge(b, a).hash, e.hash);
    EXPECT_NE(Edge(Point3D(0, 0, 5), b).hash, e.hash) << "z takes part in the edge hash";
    // Ends 5e-7 apart in x: the point order cannot tell them apart, the
    // exact coordinates still do, so both directions hash alike.
    const Point3D c(0, 1), d(5e-7, 0);
    ASSERT_FALSE(c < d || d < c);
    EXPECT_EQ(Edge(c, d).hash, Edge(d, c).hash);
    EXPECT_EQ(Edge().hash, 0U);
}

// ---------------------------------------------------------------- small inputs

struct SmallCase {
    const char* name;
    std::vector<Point3D> points;
    // Expected triangles in output order, each with its vertices in order.
    std::vector<std::array<Point3D, 3>> want;
};

TEST(DelaunayTriangulation, SmallInputs) {
    const Point3D o(0, 0, 1), r(2, 0, 2), u(0, 1, 3);
    const SmallCase cases[] = {
        {"no point", {}, {}},
        {"one point", {o}, {}},
        {"two points", {o, r}, {}},
        // Edge ends then the inserted point, turning clockwise like the
        // enclosing rectangle: the last input point comes third.
        {"three points", {o, r, u}, {{r, o, u}}},
        {"three points, other input order", {u, o, r}, {{o, u, r}}},
        {"one position only", {Point3D(3, 3, 1), Point3D(3, 3, 2), Point3D(3, 3, 3)}, {}},
        {"collinear", {Point3D(0, 0), Point3D(1, 1), Point3D(2, 2), Point3D(3, 3)}, {}},
        // (0,1) lies on the circle of the first three and does not split it.
        {"2 x 1 rectangle",
         {Point3D(0, 0), Point3D(2, 0), Point3D(2, 1), Point3D(0, 1)},
         {{Point3D(2, 0), Point3D(0, 0), Point3D(2, 1)}, {Point3D(2, 1), Point3D(0, 0), Point3D(0, 1)}}},
        // xmin = ymin and xmax = ymax: two sides of the enclosing rectangle
        // hash alike as edges, which must not close the first cavity early.
        {"unit square",
         {Point3D(0, 0), Point3D(1, 0), Point3D(1, 1), Point3D(0, 1)},
         {{Point3D(1, 0), Point3D(0, 0), Point3D(1, 1)}, {Point3D(1, 1), Point3D(0, 0), Point3D(0, 1)}}},
        // Repeats of an earlier x and y are skipped (whatever their z):
        // otherwise they could make triangles of zero area.
        {"repeated points",
         {Point3D(0, 0, 1), Point3D(1, 0), Point3D(0, 0, 5), Point3D(1, 1), Point3D(1, 0), Point3D(0, 1),
          Point3D(-0.0, 0)},
         {{Point3D(1, 0), Point3D(0, 0, 1), Point3D(1, 1)}, {Point3D(1, 1), Point3D(0, 0, 1), Point3D(0, 1)}}},
        {"non-finite coordinates skipped",
         {Point3D(kNaN, 0), o, Point3D(kInf, 1), r, Point3D(0, -kInf), u},
         {{r, o, u}}},
    };
    for (const SmallCase& c : cases) {
        std::vector<Triangle> want;
        for (const auto& v : c.want) want.emplace_back(v[0], v[1], v[2]);
        std::sort(want.begin(), want.end(), qel::detail::triangle_output_less<Point3D>);
        const std::vector<Triangle> got = triangulate(c.points);
        EXPECT_TRUE(same_triangles(got, want)) << c.name;
        std::vector<Triangle> literal;
        halvern_test::literal_delaunay_triangulation(c.points, literal);
        EXPECT_TRUE(same_triangles(got, literal)) << c.name << ": the all-triangles form";
    }
}

TEST(DelaunayTriangulation, AppendsBehindEarlierTrianglesInHashOrder) {
    const Triangle earlier(Point3D(9, 9), Point3D(9, 8), Point3D(8, 9));
    std::vector<Triangle> out{earlier};
    const std::vector<Point3D> points = random_points(11, 200, false);
    const std::vector<Point3D> copy = points;
    qel::delaunay_triangulation(points, out);
    ASSERT_GT(out.size(), 2U);
    EXPECT_TRUE(same_point(out[0].points[0], earlier.points[0]) && out[0].hash == earlier.hash);
    for (std::size_t i = 2; i < out.size(); ++i) EXPECT_LT(out[i - 1].hash, out[i].hash);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(same_point(points[i], copy[i]));
}

// ---------------------------------------------------------------- against the all-triangles form

TEST(DelaunayTriangulation, MatchesAllTrianglesFormOnRandomPoints) {
    struct Row {
        std::uint64_t seed;
        std::size_t n;
        bool clustered;
    };
    const Row rows[] = {{1, 3000, false}, {2, 2500, false}, {3, 3000, false},
                        {4, 2000, true},  {5, 3000, true},  {6, 40, false}};
    for (const Row& row : rows) {
        const std::vector<Point3D> points = random_points(row.seed, row.n, row.clustered);
        std::vector<Triangle> literal;
        halvern_test::literal_delaunay_triangulation(points, literal);
        const std::vector<Triangle> fast = triangulate(points);
        EXPECT_TRUE(same_triangles(fast, literal)) << "seed " << row.seed;
        // Euler: a complete triangulation of n points with h on the hull has
        // 2n - 2 - h triangles, so nearly 2n; a broken cavity loses many.
        EXPECT_GT(fast.size(), 2 * row.n - 2 * std::sqrt(static_cast<double>(row.n)) - 60) << "seed " << row.seed;

        // Each triangle: the vertex that comes last in the input is third,
        // and the turn is clockwise.
        std::map<halvern_test::XYKey, std::size_t> index;
        for (std::size_t i = 0; i < points.size(); ++i) index.emplace(halvern_test::xy_key(points[i]), i);
        for (const Triangle& t : fast) {
            const std::size_t i0 = index.at(halvern_test::xy_key(t.points[0]));
            const std::size_t i1 = index.at(halvern_test::xy_key(t.points[1]));
            const std::size_t i2 = index.at(halvern_test::xy_key(t.points[2]));
            EXPECT_TRUE(i2 > i0 && i2 > i1) << text(t);
            EXPECT_LT(orient(t.points[0], t.points[1], t.points[2]), 0) << text(t);
        }
    }
}

TEST(DelaunayTriangulation, MatchesAllTrianglesFormWithRepeats) {
    // Every fifth point repeats an earlier position with another z.
    std::vector<Point3D> points = random_points(21, 1500, false);
    for (std::size_t i = 5; i < points.size(); i += 5) points[i] = Point3D(points[i / 3].x, points[i / 3].y, -1);
    std::vector<Triangle> literal;
    halvern_test::literal_delaunay_triangulation(points, literal);
    EXPECT_TRUE(same_triangles(triangulate(points), literal));
}

// ---------------------------------------------------------------- lattices

struct Lattice {
    const char* name;
    int columns;
    int rows;
    double spacing;
    double offset;
    bool shuffled;
    // Appended after the lattice, as the interpolator appends grid corners.
    bool corners_last;
};

std::vector<Point3D> lattice_points(const Lattice& l) {
    std::vector<Point3D> points;
    for (int i = 0; i < l.rows; ++i) {
        for (int j = 0; j < l.columns; ++j) {
            const bool corner = (i == 0 || i == l.rows - 1) && (j == 0 || j == l.columns - 1);
            if (l.corners_last && corner) continue;
            points.emplace_back(l.offset + j * l.spacing, l.offset + i * l.spacing, i + j);
        }
    }
    if (l.shuffled) std::shuffle(points.begin(), points.end(), std::mt19937_64(l.columns * 1000 + l.rows));
    if (l.corners_last) {
        const double x1 = l.offset + (l.columns - 1) * l.spacing, y1 = l.offset + (l.rows - 1) * l.spacing;
        for (const Point3D& c : {Point3D(l.offset, l.offset), Point3D(l.offset, y1), Point3D(x1, y1),
                                 Point3D(x1, l.offset)}) {
            points.push_back(c);
        }
    }
    return points;
}

TEST(DelaunayTriangulation, LatticesGiveCompleteTriangulations) {
    // Lattices are full of co-circular quadruples, where rounding decides
    // the circle test; the result must still be a complete triangulation.
    const Lattice lattices[] = {
        {"3 x 3", 3, 3, 1.0, 0.0, false, false},
        {"square 12 x 12, row order", 12, 12, 1.0, 0.0, false, false},
        {"square 20 x 20, shuffled", 20, 20, 1.0, 0.0, true, false},
        {"25 x 12, shuffled", 25, 12, 1.0, 0.0, true, false},
        {"7 x 31", 7, 31, 1.0, 0.0, false, false},
        {"spacing 0.1 at 100, shuffled", 18, 18, 0.1, 100.0, true, false},
        {"spacing 1/3, row order", 15, 15, 1.0 / 3.0, -2.0, false, false},
        {"square grid, corners appended last", 16, 16, 1.0, 0.0, true, true},
        {"thin 2 x 40", 2, 40, 1.0, 0.0, false, false},
    };
    for (const Lattice& l : lattices) {
        const std::vector<Point3D> points = lattice_points(l);
        const std::vector<Triangle> tris = triangulate(points);
        EXPECT_EQ(tris.size(), 2U * (l.columns - 1) * (l.rows - 1)) << l.name;
        EXPECT_TRUE(valid_delaunay(points, tris)) << l.name;
    }
}

TEST(DelaunayIndexTriangles, SameTrianglesWhateverTheZ) {
    // One triangulation serves a set of positions with other z values: the
    // index triangles must not change with z (NaN and infinite included),
    // and over each z they give delaunay_triangulation's triangles.
    struct Set {
        const char* name;
        std::vector<Point3D> points;
    };
    std::vector<Point3D> repeats = random_points(31, 400, false);
    for (std::size_t i = 4; i < repeats.size(); i += 4) repeats[i] = Point3D(repeats[i / 2].x, repeats[i / 2].y, 7);
    // x closer than the point order's tolerance: the z of such points must
    // not decide their order.
    std::vector<Point3D> ties;
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 10; ++k) ties.emplace_back(j + 1e-13 * k, k + 0.3 * j, k);
    }
    const Set sets[] = {
        {"random", random_points(17, 600, false)},
        {"clustered", random_points(18, 600, true)},
        {"repeated positions", repeats},
        {"lattice with corners appended", lattice_points({"", 12, 9, 1.0, 0.0, true, true})},
        {"x ties within the tolerance", ties},
    };
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> uz(-1e3, 1e3);
    for (const Set& set : sets) {
        const std::vector<qel::IndexTriangle> reference = qel::delaunay_index_triangles(set.points);
        EXPECT_GT(reference.size(), set.points.size()) << set.name;
        for (const double special : {0.0, kNaN, kInf}) {
            std::vector<Point3D> other = set.points;
            for (std::size_t k = 0; k < other.size(); ++k) other[k].z = k % 3 == 0 ? special : uz(rng);
            EXPECT_EQ(qel::delaunay_index_triangles(other), reference) << set.name;
            std::vector<Triangle> fromIndices;
            qel::append_triangles(other, reference, fromIndices);
            EXPECT_TRUE(same_triangles(fromIndices, triangulate(other))) << set.name;
        }
    }
}

TEST(DelaunayTriangulation, RandomPointsWithGridCornersCoverTheSquare) {
    // The interpolator's use: samples in grid coordinates with the four grid
    // corners appended, on a square grid (x and y extents equal). The samples
    // keep one unit from the sides (see the next test for why).
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uniform(1.0, 29.0);
    std::vector<Point3D> points;
    for (int i = 0; i < 400; ++i) points.emplace_back(uniform(rng), uniform(rng), 1.0);
    for (const Point3D& c : {Point3D(0, 0, 1), Point3D(0, 30, 1), Point3D(30, 30, 1), Point3D(30, 0, 1)}) {
        points.push_back(c);
    }
    EXPECT_TRUE(valid_delaunay(points, triangulate(points)));
}

TEST(DelaunayTriangulation, HullTriangleWhoseCircleReachesTheRectangleIsLost) {
    // The enclosing rectangle lies 5 extents beyond the points. The circle of
    // (0,0), (10,0), (5,0.1) has radius 125.05 about (5, -124.95) and holds
    // the rectangle's corner (-50, -50), so that triangle is not Delaunay
    // among points and corners and goes with the rectangle: three triangles,
    // none on the bottom side.
    const std::vector<Point3D> points{Point3D(0, 0), Point3D(10, 0), Point3D(10, 10), Point3D(0, 10),
                                      Point3D(5, 0.1)};
    const std::vector<Triangle> tris = triangulate(points);
    ASSERT_EQ(tris.size(), 3U);
    for (const Triangle& t : tris) {
        int on_bottom = 0;
        for (const Point3D& p : t.points) on_bottom += p.y == 0;
        EXPECT_LT(on_bottom, 2) << text(t);
    }
    std::vector<Triangle> literal;
    halvern_test::literal_delaunay_triangulation(points, literal);
    EXPECT_TRUE(same_triangles(tris, literal));
}

TEST(DelaunayTriangulation, NearlyDegenerateInputsStayValid) {
    // Inputs where rounding decides many tests; each must still give a
    // complete triangulation.
    std::vector<std::pair<const char*, std::vector<Point3D>>> cases;
    {
        std::vector<Point3D> circle;
        for (int i = 0; i < 97; ++i) {
            const double a = 2 * 3.14159265358979323846 * i / 97;
            circle.emplace_back(std::cos(a), std::sin(a));
        }
        cases.emplace_back("points on one circle", circle);
    }
    {
        std::vector<Point3D> line;
        for (int i = 0; i < 50; ++i) line.emplace_back(i * 0.37, i * 0.37 * 0.5);
        line.emplace_back(3.0, 7.0);
        cases.emplace_back("collinear points and one beside them", line);
    }
    {
        // Columns 1e-7 apart: closer than the point order's tolerance, so it
        // cannot order the vertices of a triangle.
        std::vector<Point3D> narrow;
        for (int i = 0; i < 12; ++i) {
            for (int j = 0; j < 12; ++j) narrow.emplace_back(j * 1e-7, i * 1.0);
        }
        std::shuffle(narrow.begin(), narrow.end(), std::mt19937_64(3));
        cases.emplace_back("columns 1e-7 apart", narrow);
    }
    {
        std::vector<Point3D> jitter;
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> tiny(-1e-12, 1e-12);
        for (int i = 0; i < 15; ++i) {
            for (int j = 0; j < 15; ++j) jitter.emplace_back(j + tiny(rng), i + tiny(rng));
        }
        cases.emplace_back("lattice with 1e-12 jitter", jitter);
    }
    {
        std::vector<Point3D> far;
        for (int i = 0; i < 14; ++i) {
            for (int j = 0; j < 14; ++j) far.emplace_back(1e6 + j * 0.5, -1e6 + i * 0.5);
        }
        std::shuffle(far.begin(), far.end(), std::mt19937_64(9));
        cases.emplace_back("lattice far from the origin", far);
    }
    for (const auto& [name, points] : cases) EXPECT_TRUE(valid_delaunay(points, triangulate(points))) << name;

    // Where the circle test, made in absolute coordinates, runs out of
    // precision (a lattice some 1e9 spacings from the origin; rows 1e-9
    // apart on a strip 30 long, whose hull triangles have circles reaching
    // the enclosing rectangle), triangles along the hull may be missing,
    // but what comes out must not overlap.
    std::vector<std::pair<const char*, std::vector<Point3D>>> limited;
    {
        std::vector<Point3D> remote;
        for (int i = 0; i < 14; ++i) {
            for (int j = 0; j < 14; ++j) remote.emplace_back(1e9 + j * 0.5, -1e9 + i * 0.5);
        }
        std::shuffle(remote.begin(), remote.end(), std::mt19937_64(9));
        limited.emplace_back("lattice 1e9 from the origin", remote);
    }
    {
        std::vector<Point3D> strip;
        for (int i = 0; i < 300; ++i) {
            for (int j = 0; j < 3; ++j) strip.emplace_back(i * 0.1, j * 1e-9);
        }
        limited.emplace_back("strip of three rows 1e-9 apart", strip);
    }
    for (const auto& [name, points] : limited) {
        const std::vector<Triangle> tris = triangulate(points);
        EXPECT_GT(tris.size(), points.size()) << name;
        EXPECT_TRUE(valid_delaunay(points, tris, false)) << name;
    }
}

TEST(DelaunayTriangulation, OverflowingCoordinatesEndWithoutTriangles) {
    // Squares of these coordinates overflow: no circle test can be made. The
    // call must end, and with nothing valid to make it appends nothing.
    const std::vector<Point3D> points{Point3D(-1e300, -1e300), Point3D(1e300, -1e300), Point3D(0, 1e300),
                                      Point3D(0, 0)};
    EXPECT_TRUE(triangulate(points).empty());
}

// ---------------------------------------------------------------- summary

TEST(DelaunayTriangleInfo, EmptyListClearsLinksAndKeepsSeeds) {
    std::vector<Triangle> none;
    Links links{{1, {2}}};
    double lo = 5, hi = 6;
    qel::get_triangle_info(none, links, lo, hi);
    EXPECT_TRUE(links.empty());
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 6);
}

TEST(DelaunayTriangleInfo, AdjacencyAndEdgeLengths) {
    // Two triangles of the 4 x 3 rectangle sharing the diagonal (0,0)-(4,3):
    // sides 3, 4 and 5.
    const Point3D a(0, 0, 1), b(4, 0, 2), c(4, 3, 3), d(0, 3, 4);
    std::vector<Triangle> tris{Triangle(a, b, c), Triangle(a, c, d)};
    Links links;
    double lo = std::numeric_limits<double>::max(), hi = 0;
    qel::get_triangle_info(tris, links, lo, hi);
    const Links want{{a.hash2D(), {b.hash2D(), c.hash2D(), d.hash2D()}},
                     {b.hash2D(), {a.hash2D(), c.hash2D()}},
                     {c.hash2D(), {a.hash2D(), b.hash2D(), d.hash2D()}},
                     {d.hash2D(), {a.hash2D(), c.hash2D()}}};
    EXPECT_EQ(links, want);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 5);

    // Seeds more extreme than any side stay.
    double lo2 = 1, hi2 = 10;
    qel::get_triangle_info(tris, links, lo2, hi2);
    EXPECT_EQ(lo2, 1);
    EXPECT_EQ(hi2, 10);
}

}  // namespace
