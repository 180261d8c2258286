// The cell-filed ring search against its plain quadratic form on random and
// degenerate polylines: the same (first, last) vertex pair or none.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "faults/ring_literal.h"
#include "qediscontinuity.h"
#include "qering_priv.h"
#include "test_support.h"

namespace {

using qel::Point2D;
using qel::Point3D;
using qel::detail::first_ring;
using halvern_test::literal_first_ring;

using halvern_test::kInf;
using halvern_test::kNaN;
// Used only to build coordinates exactly at the tolerance and one step inside it, which the case
// descriptions refer to; the test itself compares the two searches with each other, never with
// this value.
constexpr double tol = 1e-6;

// ASSERT_EQ in this void helper returns from the helper only, so when just one search finds a ring
// the index checks are skipped and no empty optional is dereferenced.
template <typename P>
void expect_same_ring(const std::vector<P>& points, const std::string& what) {
    SCOPED_TRACE(what);
    const auto fast = first_ring(points);
    const auto plain = literal_first_ring(points);
    ASSERT_EQ(fast.has_value(), plain.has_value());
    if (plain) {
        // Both indices must match, not just whether a ring exists, so the fast search must pick
        // the same earliest first vertex and its earliest twin.
        EXPECT_EQ(fast->first, plain->first);
        EXPECT_EQ(fast->second, plain->second);
    }
}

// Fixed polylines whose twins sit exactly at, just inside and just outside
// the tolerance, across cell borders, and among non-finite coordinates.
TEST(RingSearch, DegenerateTable) {
    // The largest double below 1e-6, so {below, 0} sits one step inside the tolerance while {tol,
    // 0} sits exactly on it.
    const double below = std::nextafter(tol, 0.0);
    struct Case {
        std::vector<Point2D> points;
        const char* why;
    } cases[] = {
        {{}, "no vertices"},
        {{{0, 0}}, "one vertex"},
        {{{0, 0}, {0, 0}}, "two equal vertices"},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, "repeated vertex: first pair"},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}, "closed outline"},
        {{{0, 0}, {1, 0}, {1, 1}}, "open polyline"},
        {{{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}}, "earliest revisited vertex beats the shorter ring"},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {3, 3}}, "self-touching in the middle"},
        {{{0, 0}, {tol, 0}, {0, tol}}, "exactly the tolerance apart is not equal"},
        {{{0, 0}, {below, 0}}, "just inside the tolerance in x"},
        {{{0, 0}, {0, -below}}, "just inside the tolerance in y"},
        {{{0, 0}, {5, 5}, {below, below}, {0, 0}}, "a nearer index inside the tolerance wins over the exact twin"},
        {{{2e-6 - 1e-7, 0}, {2e-6 + 1e-7, 0}}, "twins on both sides of a cell border"},
        {{{-1e-7, 0}, {1e-7, 0}}, "twins across zero"},
        {{{kNaN, 0}, {kNaN, 0}, {1, 1}}, "NaN equals nothing"},
        {{{kInf, 0}, {kInf, 0}, {-kInf, 1}, {-kInf, 1}}, "infinities equal nothing"},
        {{{kInf, 0}, {1, 1}, {2, 2}, {1, 1}}, "finite ring among infinite vertices"},
        {{{1e300, 1}, {-1e300, 1}, {1e300, 1}}, "huge range: ring across the whole range"},
        {{{std::numeric_limits<double>::max(), 0},
          {-std::numeric_limits<double>::max(), 0},
          {std::numeric_limits<double>::max(), 0}},
         "the whole range of double"},
        {{{1e10, 1e10}, {1e10 + 2e-6, 1e10}, {1e10 + 1e-6, 1e10}}, "large coordinates near their rounding step"},
        {{{4.9e-324, 0}, {-4.9e-324, 0}}, "subnormals"},
        {{{0, 0}, {0.5e-6, 0}, {1.0e-6, 0}, {1.5e-6, 0}, {2e-6, 0}}, "chain of near twins: the first pair"},
    };
    // Each description becomes the SCOPED_TRACE, so a failure names its polyline.
    for (const Case& c : cases) expect_same_ring(c.points, c.why);
}

// Every case keeps x and y equal, so only the third coordinate can separate the vertices.
TEST(RingSearch, BreakLineHeights) {
    const double below = std::nextafter(tol, 0.0);
    struct Case {
        std::vector<Point3D> points;
        const char* why;
    } cases[] = {
        {{{0, 0, 1}, {0, 0, 2}, {0, 0, 1}}, "same spot, heights decide"},
        {{{0, 0, kNaN}, {0, 0, kNaN}}, "NaN heights equal nothing"},
        {{{0, 0}, {0, 0}}, "infinite heights equal nothing"},
        {{{0, 0, 0}, {0, 0, below}, {0, 0, 0}}, "height just inside the tolerance"},
        {{{0, 0, 0}, {0, 0, tol}, {1, 1, 1}}, "height exactly the tolerance apart"},
    };
    for (const Case& c : cases) expect_same_ring(c.points, c.why);
}

// Random polylines at several scales: vertices on a coarse lattice (many
// exact repeats), jittered within and beyond the tolerance, with a share of
// non-finite coordinates; open walks and closed ones.
TEST(RingSearch, RandomPolylinesMatchThePlainForm) {
    // Each setup is run 40 times, each time with a fresh random vertex count.
    struct Setup {
        double lattice;   // spacing of the lattice the vertices start from
        int span;         // lattice positions per axis
        double jitter;    // uniform perturbation half-width
        double nonfinite; // share of NaN or infinite coordinates
        bool closed;
        const char* why;
    } setups[] = {
        {1.0, 8, 0.0, 0.0, false, "exact repeats on a small lattice"},
        {1.0, 2000, 0.0, 0.0, false, "sparse exact repeats"},
        {1e-6, 6, 0.6e-6, 0.0, false, "jitter near the tolerance"},
        {2e-6, 10, 1.5e-6, 0.05, false, "near twins across cell borders with non-finite vertices"},
        {1e3, 1000, 1e-6, 0.0, true, "closed walks of distinct vertices"},
        {1e7, 50, 1e-6, 0.1, false, "far from the origin"},
    };
    // Fixed seed: every run draws the same polylines, so a failure repeats.
    std::mt19937_64 rng(19);
    for (const Setup& s : setups) {
        for (int trial = 0; trial < 40; ++trial) {
            // rng() % 400 gives 0 to 399, so n runs from 1 to 400 and no polyline here is empty.
            const std::size_t n = 1 + rng() % 400;
            // Built per setup because their ranges come from span and jitter; with a jitter of 0
            // the uniform_real_distribution range is the single point 0.
            std::uniform_int_distribution<int> cell(0, s.span - 1);
            std::uniform_real_distribution<double> jit(-s.jitter, s.jitter);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            std::vector<Point2D> p2;
            std::vector<Point3D> p3;
            for (std::size_t i = 0; i < n; ++i) {
                // Lattice position plus jitter: with lattice 1e-6 and jitter 0.6e-6, neighbouring
                // cells land between 0 and 2.2e-6 apart, and one cell between 0 and 1.2e-6,
                // straddling the tolerance.
                double x = cell(rng) * s.lattice + jit(rng);
                double y = cell(rng) * s.lattice + jit(rng);
                // Heights take one of three levels 0, 1e-6 and 2e-6, plus jitter, so a 3D twin
                // also needs a close height, while the 2D copy ignores it.
                const double z = (rng() % 3) * 1e-6 + jit(rng);
                // With probability nonfinite, x or y, picked at random, becomes NaN or infinity;
                // the 2D and 3D vertices get the same replaced value.
                if (unit(rng) < s.nonfinite) (rng() % 2 ? x : y) = (rng() % 2 ? kNaN : kInf);
                p2.emplace_back(x, y);
                p3.emplace_back(x, y, z);
            }
            // Appends an exact copy of vertex 0, so closed walks end on a twin of their first
            // vertex.
            if (s.closed) {
                p2.push_back(p2.front());
                p3.push_back(p3.front());
            }
            const std::string what = std::string(s.why) + ", trial " + std::to_string(trial);
            expect_same_ring(p2, what + " (2D)");
            expect_same_ring(p3, what + " (3D)");
        }
    }
}

// The fault built from points carries the ring the plain search finds.
TEST(RingSearch, FaultPolygonFollowsThePlainRing) {
    // Vertex 0 is revisited at index 5 before the inner repeat of (3, 0) at 1 and 4 counts, so the
    // plain search gives (0, 5) and the polygon should hold all six points.
    const std::vector<Point2D> pts = {{0, 0}, {3, 0}, {3, 3}, {1, 1}, {3, 0}, {0, 0}};
    const qel::Fault f("F", pts);
    const auto ring = literal_first_ring(pts);
    ASSERT_TRUE(ring.has_value());
    // The polygon holds the vertices from first to second inclusive: 5 - 0 + 1 = 6 here.
    ASSERT_EQ(f.polygon.size(), ring->second - ring->first + 1);
    for (std::size_t k = 0; k < f.polygon.size(); ++k) {
        EXPECT_EQ(f.polygon[k].x, pts[ring->first + k].x);
        EXPECT_EQ(f.polygon[k].y, pts[ring->first + k].y);
    }
}

}  // namespace
