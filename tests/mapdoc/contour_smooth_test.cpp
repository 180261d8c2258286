// Smoothing by insert times: n points per traced segment, the traced
// vertices kept, the new points inside their segment's cell, no line meeting
// another or itself, and rings nearer the true contour than the straight
// segments.
#include <gtest/gtest.h>

#include <cmath>

#include "contour_support.h"

namespace {

using namespace contour_test;

std::vector<mapdoc::ContourLine> trace(const Lattice& g, const std::vector<double>& levels, int n) {
    mapdoc::ContourTraceOptions options;
    options.insertTimes = n;
    return mapdoc::traceContours(g.view(), levels, {}, options);
}

struct SmoothCase {
    const char* name;
    Lattice grid;
    double step;
    int n;
};

std::vector<SmoothCase> smoothCases() {
    return {
        {"random_1", smoothRandom(40, 35, 12), 0.9, 1},
        {"random_2", smoothRandom(40, 35, 13, 5.0, -3.0, 2.0, 1.5), 0.6, 2},
        {"dense_5", smoothRandom(30, 30, 14), 0.25, 5},
        {"steep_3", makeLattice(25, 25, 0, 0, 1, 1, [](double x, double y) {
             return 40 * std::tanh((x - 12.2) / 1.3) + 3 * std::sin(y / 3);
         }), 0.5, 3},
    };
}

class SmoothTest : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(SmoothTest, NPointsPerSegmentTracedVerticesKept) {
    const SmoothCase& c = GetParam();
    const auto [lo, hi] = valueRange(c.grid);
    const std::vector<double> levels = levelValues(c.step, lo, hi);
    const auto plain = trace(c.grid, levels, 0);
    const auto smooth = trace(c.grid, levels, c.n);
    ASSERT_EQ(plain.size(), smooth.size()) << c.name;
    const std::size_t stride = static_cast<std::size_t>(c.n) + 1;
    for (std::size_t m = 0; m < plain.size(); ++m) {
        const auto& p = plain[m].points;
        const auto& s = smooth[m].points;
        ASSERT_EQ(s.size(), (p.size() - 1) * stride + 1) << c.name;
        EXPECT_EQ(plain[m].closed(), smooth[m].closed());
        for (std::size_t k = 0; k < p.size(); ++k) {
            EXPECT_EQ(s[k * stride].x, p[k].x) << c.name;
            EXPECT_EQ(s[k * stride].y, p[k].y) << c.name;
        }
        // Each new point strictly inside the cell of its traced segment
        // (the cell holding the segment's midpoint), or on the segment.
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            const double mu = ((p[k].x + p[k + 1].x) / 2 - c.grid.x0) / c.grid.dx;
            const double mw = ((p[k].y + p[k + 1].y) / 2 - c.grid.y0) / c.grid.dy;
            const int i = static_cast<int>(std::floor(mu)), j = static_cast<int>(std::floor(mw));
            for (std::size_t r = 1; r < stride; ++r) {
                const Point q = s[k * stride + r];
                const bool inside = q.x > c.grid.x(i) && q.x < c.grid.x(i + 1) && q.y > c.grid.y(j) && q.y < c.grid.y(j + 1);
                EXPECT_TRUE(inside || mapdoc::orientation(p[k], p[k + 1], q) == 0)
                    << c.name << ": point (" << q.x << ", " << q.y << ") outside cell " << i << "," << j;
            }
        }
    }
}

TEST_P(SmoothTest, NoLineMeetsAnotherOrItself) {
    const SmoothCase& c = GetParam();
    const auto [lo, hi] = valueRange(c.grid);
    const auto lines = trace(c.grid, levelValues(c.step, lo, hi), c.n);
    struct Seg {
        std::size_t line, index;
        Point a, b;
    };
    std::map<std::pair<int, int>, std::vector<Seg>> byCell;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& pts = lines[n].points;
        for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
            const auto cellOf = [&](double x, double y) {
                return std::pair{static_cast<int>(std::floor((x - c.grid.x0) / c.grid.dx)),
                                 static_cast<int>(std::floor((y - c.grid.y0) / c.grid.dy))};
            };
            const auto [i0, j0] = cellOf(std::min(pts[k].x, pts[k + 1].x), std::min(pts[k].y, pts[k + 1].y));
            const auto [i1, j1] = cellOf(std::max(pts[k].x, pts[k + 1].x), std::max(pts[k].y, pts[k + 1].y));
            for (int j = j0 - 1; j <= j1; ++j) {
                for (int i = i0 - 1; i <= i1; ++i) byCell[{i, j}].push_back({n, k, pts[k], pts[k + 1]});
            }
        }
    }
    for (const auto& [cell, segs] : byCell) {
        for (std::size_t p = 0; p < segs.size(); ++p) {
            for (std::size_t q = p + 1; q < segs.size(); ++q) {
                const Seg& s = segs[p];
                const Seg& t = segs[q];
                if (s.line == t.line) {
                    // Neighbours along the line share a vertex; so do a
                    // ring's last and first segments.
                    const std::size_t last = lines[s.line].points.size() - 2;
                    const std::size_t d = s.index > t.index ? s.index - t.index : t.index - s.index;
                    if (d <= 1 || (lines[s.line].closed() && d == last)) continue;
                }
                ASSERT_FALSE(mapdoc::segmentsTouch(s.a, s.b, t.a, t.b))
                    << c.name << ": lines " << s.line << " and " << t.line << " meet near (" << s.a.x << ", "
                    << s.a.y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SmoothTest, ::testing::ValuesIn(smoothCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmoothRingTest, NearerTheTrueContour) {
    // z = x^2 + y^2: the level L is the circle of radius sqrt(L). Straight
    // segments cut inside it (by h^2 / 8R for a segment of length h); the
    // smooth curve through the same vertices bows out towards it, so its new
    // points lie nearer the circle than the points at the same places on the
    // straight segments. The vertices themselves are off the circle by the
    // error of linear interpolation on a quadratic surface, of the same
    // order, which no smoothing removes: a quarter less error is the bar.
    const Lattice g = makeLattice(41, 41, -10, -10, 0.5, 0.5, [](double x, double y) { return x * x + y * y; });
    const std::vector<double> levels{9.3, 30.7, 64.1};
    for (int n : {1, 3}) {
        const auto plain = trace(g, levels, 0);
        const auto smooth = trace(g, levels, n);
        ASSERT_EQ(plain.size(), 3u);
        for (std::size_t m = 0; m < 3; ++m) {
            const double R = std::sqrt(levels[plain[m].level]);
            double errSmooth = 0.0, errStraight = 0.0;
            const auto& p = plain[m].points;
            const auto& s = smooth[m].points;
            const std::size_t stride = static_cast<std::size_t>(n) + 1;
            for (std::size_t k = 0; k + 1 < p.size(); ++k) {
                for (std::size_t r = 1; r < stride; ++r) {
                    const double f = static_cast<double>(r) / static_cast<double>(stride);
                    const Point q = s[k * stride + r];
                    const Point c{p[k].x + f * (p[k + 1].x - p[k].x), p[k].y + f * (p[k + 1].y - p[k].y)};
                    errSmooth += std::fabs(std::hypot(q.x, q.y) - R);
                    errStraight += std::fabs(std::hypot(c.x, c.y) - R);
                }
            }
            EXPECT_LT(errSmooth, 0.75 * errStraight) << "level " << levels[m] << ", n = " << n;
        }
    }
}

TEST(SmoothRingTest, NegativeInsertTimesAreNone) {
    const Lattice g = smoothRandom(12, 12, 4);
    const auto [lo, hi] = valueRange(g);
    const auto levels = levelValues(2.0, lo, hi);
    const auto a = trace(g, levels, 0);
    const auto b = trace(g, levels, -4);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t m = 0; m < a.size(); ++m) EXPECT_EQ(a[m].points.size(), b[m].points.size());
}

}  // namespace
