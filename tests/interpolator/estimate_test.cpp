// First estimate: coarse factor detection, the coarse-to-target transfer and
// the triangulation estimate.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qedelaunay.h"
#include "qegridinterpolator.h"
#include "qegridinterpolator_estimate_priv.h"
#include "qestages_priv.h"
#include "utils/misc.h"
#include "utils/qegeometry_priv.h"
#include "test_support.h"

namespace {

using qel::Matrix;
using qel::Point3D;
using qel::GridGeometry;

using halvern_test::kNaN;
using halvern_test::same_bits;

struct FactorCase {
    std::size_t samples;
    int given;  // "estimate_factor" parameter
    std::size_t expected;
    const char* why;
};

class DetectEstimateFactor : public ::testing::TestWithParam<FactorCase> {};

// A 101 x 101 grid over x and y 0 ... 1000.
TEST_P(DetectEstimateFactor, FromNodesPerSample) {
    const FactorCase c = GetParam();
    const GridGeometry grid = GridGeometry::spanning({0.0, 1000.0}, {0.0, 1000.0}, 101, 101);
    const auto detect = [&](std::size_t given) {
        return qel::detected_estimate_factor({0.0, 1000.0}, {0.0, 1000.0}, grid.dx, grid.dy, c.samples, given);
    };
    const std::size_t found = detect(static_cast<std::size_t>(c.given));
    EXPECT_EQ(found, c.expected) << c.why;
    // Asking again with the stored factor returns it unchanged.
    EXPECT_EQ(detect(found), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectEstimateFactor,
                         ::testing::Values(FactorCase{50, 0, 2, "100*100*0.015/50 = 3, ceil(sqrt 3) = 2"},
                                           FactorCase{150, 0, 0,
                                                      "100*100*0.015/150 = 1, ceil(sqrt 1) = 1: no coarse stage"},
                                           FactorCase{500, 0, 0, "v = 0.3 gives 1: no coarse stage"},
                                           FactorCase{10, 0, 4, "v = 15, ceil(3.87) = 4"},
                                           FactorCase{50, 1, 1, "a given factor 1 is returned unchanged"},
                                           FactorCase{50, 5, 5, "a given factor wins over detection"}));

// Target of `rows` x `columns` over x 0 ... columns - 1 and y 0 ... rows - 1,
// every node NaN, and a coarse matrix E(r, c) = 1000 r + 10 c over the same
// extent; the progress lines of the transfer kept as the queue gives them.
struct Transfer {
    std::shared_ptr<Matrix<double>> target;
    Matrix<double> e;
    std::size_t factor;
    double fill = 0.0;
    GridGeometry fine, coarse;
    std::string progress;
    Transfer(std::size_t rows, std::size_t columns, std::size_t factor_, std::size_t eRows, std::size_t eColumns)
        : e(eRows, eColumns), factor(factor_) {
        target = std::make_shared<Matrix<double>>(rows, columns);
        const double xs = static_cast<double>(columns - 1);
        const double ys = static_cast<double>(rows - 1);
        fine = GridGeometry::spanning({0.0, xs}, {0.0, ys}, rows, columns);
        coarse = GridGeometry::spanning({0.0, xs}, {0.0, ys}, eRows, eColumns);
        target->fill(kNaN);
        for (std::size_t r = 0; r < eRows; ++r) {
            for (std::size_t c = 0; c < eColumns; ++c) {
                e(static_cast<long long>(r), static_cast<long long>(c)) =
                    1000.0 * static_cast<double>(r) + 10.0 * static_cast<double>(c);
            }
        }
    }
    void run() {
        qel::RunContext context;
        context.progress = [this](const std::string& line) { progress += line + "\n"; };
        qel::estimate_to_target(&e, coarse, factor, fill, {}, target.get(), fine, context);
    }
    double at(std::size_t r, std::size_t c) const {
        return (*target)(static_cast<long long>(r), static_cast<long long>(c));
    }
};

TEST(InterpolateEstimate2Target, FactorThreeOn101ColumnsAndLastBands) {
    // 101 columns with factor 3: ceil(100 / 3) + 1 = 35 coarse columns over
    // the same extent, so fine column j lies at coarse column 34 j / 100; 7
    // rows: ceil(6 / 3) + 1 = 3 coarse rows, fine row i at coarse row i / 3.
    Transfer t(7, 101, 3, 3, 35);
    t.run();
    // Inside the last coarse row and column the bilinear form of a linear E
    // is exact at every node's place, 1000 * i / 3 + 10 * 34 j / 100
    // (fractional weights, not integer quotients).
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 100; ++j) {
            EXPECT_NEAR(t.at(i, j), 1000.0 * static_cast<double>(i) / 3.0 + 3.4 * static_cast<double>(j), 1e-9)
                << i << "," << j;
        }
    }
    // Fine column 99 lies 0.66 of the way from coarse column 33 to 34. The
    // last fine row and column, on the last coarse ones, take the value of
    // the coarse node below and left of them, without interpolation along
    // either axis.
    EXPECT_NEAR(t.at(3, 99), 1000.0 + 330.0 + 6.6, 1e-9);
    EXPECT_DOUBLE_EQ(t.at(4, 100), 1340.0);
    EXPECT_DOUBLE_EQ(t.at(6, 0), 2000.0);
    EXPECT_DOUBLE_EQ(t.at(6, 99), 2330.0);
    EXPECT_DOUBLE_EQ(t.at(6, 100), 2340.0);
    EXPECT_NE(t.progress.find(" qel::GridInterpolator::interpolate_estimate_2_target\n"), std::string::npos);
}

TEST(InterpolateEstimate2Target, WritesOnlyNodesWithoutData) {
    Transfer t(5, 5, 2, 3, 3);
    t.fill = 7.0;
    (*t.target)(1, 1) = 123.0;       // data: kept
    (*t.target)(1, 2) = 7.0 + 5e-7;  // within 1e-6 of the fill value: no data
    (*t.target)(2, 1) = 7.0 + 2e-6;  // beyond the tolerance: data
    t.run();
    EXPECT_DOUBLE_EQ(t.at(1, 1), 123.0);
    EXPECT_NEAR(t.at(1, 2), 500.0 + 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.at(2, 1), 7.0 + 2e-6);
    EXPECT_NEAR(t.at(3, 3), 1500.0 + 15.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.at(4, 4), 2020.0);  // last coarse row and column
}

// A fault between fine columns 2 and 3 (or, transposed, rows 2 and 3): the
// fine nodes beyond it take nothing from the coarse nodes before it, so the
// step of the coarse solution stays a step; without the fault they take the
// plain bilinear mean. On the last fine row (column) the plain value is the
// coarse node below and left, with no interpolation; the fault makes the
// node beyond it take the next coarse node along the edge, on its own side.
// Both grids span x 0 ... 4, y 0 ... 4.
TEST(TransferCoarseEstimate, TakesNoValueAcrossAFault) {
    for (const bool transposed : {false, true}) {
        // (along, across) -> (row, column): across the fault is the column
        // unless transposed.
        const auto at = [transposed](Matrix<double>& m, long long along, long long across) -> double& {
            return transposed ? m(across, along) : m(along, across);
        };
        Matrix<double> coarse(3, 3);
        for (long long a = 0; a < 3; ++a) {
            for (long long b = 0; b < 3; ++b) at(coarse, a, b) = b == 2 ? 100.0 : 0.0;
        }
        const std::vector<Point2D> line = transposed ? std::vector<Point2D>{{-1.0, 2.5}, {5.0, 2.5}}
                                                     : std::vector<Point2D>{{2.5, -1.0}, {2.5, 5.0}};
        const std::vector<qel::Fault> faults{qel::Fault("F", line)};
        const std::vector<qel::Fault> none;
        const auto grid = [](std::size_t n) { return qel::GridGeometry::spanning({0.0, 4.0}, {0.0, 4.0}, n, n); };
        for (const std::vector<qel::Fault>* cutBy : {&faults, &none}) {
            Matrix<double> fine(5, 5);
            fine.fill(kNaN);
            const qel::TransferCut cut{cutBy, grid(5), grid(3)};
            qel::transfer_coarse_estimate(coarse, 2, 0.0, qel::RunContext{}, fine, &cut);
            for (long long a = 0; a < 4; ++a) {
                EXPECT_DOUBLE_EQ(at(fine, a, 1), 0.0) << transposed << " " << a;
                EXPECT_DOUBLE_EQ(at(fine, a, 3), cutBy->empty() ? 50.0 : 100.0) << transposed << " " << a;
            }
            EXPECT_DOUBLE_EQ(at(fine, 4, 1), 0.0) << transposed;
            EXPECT_DOUBLE_EQ(at(fine, 4, 3), cutBy->empty() ? 0.0 : 100.0) << transposed;
            EXPECT_DOUBLE_EQ(at(fine, 4, 4), 100.0) << transposed;
        }
    }
}

TEST(InterpolateEstimate2Target, CoarseGridTooSmallIsRefused) {
    Transfer t(7, 7, 3, 2, 3);  // needs 3 coarse rows
    EXPECT_THROW(t.run(), std::invalid_argument);
}

// ---- which triangle answers for which node

using Tri = qel::Triangle<Point3D>;

// The literal rule: for every open node, the first triangle in list order
// whose box and ring hold it.
std::vector<std::uint32_t> literal_claims(const std::vector<Tri>& triangles, std::size_t rows, std::size_t columns,
                                          const std::vector<std::uint32_t>& start) {
    std::vector<std::uint32_t> claims = start;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            std::uint32_t& c = claims[i * columns + j];
            if (c != qel::claim_open) continue;
            const Point3D node(static_cast<double>(j), static_cast<double>(i));
            for (std::size_t k = 0; k < triangles.size(); ++k) {
                if (qel::in_box(node, triangles[k].box[0], triangles[k].box[1]) &&
                    qel::in_polygon(node, triangles[k].ring)) {
                    c = static_cast<std::uint32_t>(k);
                    break;
                }
            }
        }
    }
    return claims;
}

// The fast claims over the row ranges [0, a), [a, b), [b, rows).
std::vector<std::uint32_t> fast_claims(const std::vector<Tri>& triangles, std::size_t rows, std::size_t columns,
                                       const std::vector<std::uint32_t>& start, std::size_t a, std::size_t b) {
    std::vector<std::uint32_t> claims;
    for (auto [first, end] : {std::pair{std::size_t{0}, a}, std::pair{a, b}, std::pair{b, rows}}) {
        std::vector<std::uint32_t> part(start.begin() + static_cast<long>(first * columns),
                                        start.begin() + static_cast<long>(end * columns));
        qel::claim_triangle_nodes(triangles, first, end, columns, part);
        claims.insert(claims.end(), part.begin(), part.end());
    }
    return claims;
}

TEST(ClaimTriangleNodes, MatchesLiteralScanOnRandomTriangles) {
    std::mt19937 rng(20240305);
    for (int round = 0; round < 60; ++round) {
        const std::size_t rows = 3 + rng() % 30;
        const std::size_t columns = 3 + rng() % 30;
        const bool snap = round % 3 == 0;  // vertices on nodes: edges through nodes
        std::uniform_real_distribution<double> ux(-3.0, static_cast<double>(columns) + 2.0);
        std::uniform_real_distribution<double> uy(-3.0, static_cast<double>(rows) + 2.0);
        const auto vertex = [&] {
            double x = ux(rng);
            double y = uy(rng);
            if (snap) {
                x = std::round(x);
                y = std::round(y);
            }
            return Point3D(x, y, 1.0);
        };
        std::vector<Tri> triangles;
        for (int k = 0; k < 25; ++k) triangles.emplace_back(vertex(), vertex(), vertex());
        // Nearly horizontal and nearly vertical edges that the on-edge
        // tolerance accepts over long stretches.
        const double y0 = std::round(uy(rng));
        triangles.emplace_back(Point3D(0.2, y0, 1), Point3D(static_cast<double>(columns) - 0.5, y0 + 1e-9, 1),
                               Point3D(3.0, y0 + 4.0, 1));
        triangles.emplace_back(Point3D(0.5, y0 - 1e-13, 1), Point3D(static_cast<double>(columns), y0, 1),
                               Point3D(2.0, y0 - 3.0, 1));
        const double x0 = std::round(ux(rng));
        triangles.emplace_back(Point3D(x0, 0.3, 1), Point3D(x0 + 1e-10, static_cast<double>(rows), 1),
                               Point3D(x0 + 2.5, 1.0, 1));
        std::vector<std::uint32_t> start(rows * columns);
        for (auto& c : start) c = rng() % 5 == 0 ? qel::claim_skip : qel::claim_open;
        const std::size_t a = rng() % (rows + 1);
        const std::size_t b = a + rng() % (rows - a + 1);
        EXPECT_EQ(fast_claims(triangles, rows, columns, start, a, b), literal_claims(triangles, rows, columns, start))
            << "round " << round;
    }
}

TEST(ClaimTriangleNodes, NodeOnSharedEdgeGoesToFirstTriangle) {
    // Node (2, 2) lies on the diagonal shared by both triangles; either list
    // order gives it to the first one.
    const Point3D a(0, 0, 1), b(4, 4, 1), c(4, 0, 1), d(0, 4, 1);
    for (const bool swapped : {false, true}) {
        std::vector<Tri> triangles{Tri(a, b, c), Tri(a, d, b)};
        if (swapped) std::swap(triangles[0], triangles[1]);
        std::vector<std::uint32_t> claims(5 * 5, qel::claim_open);
        qel::claim_triangle_nodes(triangles, 0, 5, 5, claims);
        EXPECT_EQ(claims[2 * 5 + 2], 0u);
        EXPECT_EQ(claims[0], 0u);                         // shared vertex
        EXPECT_EQ(claims[1 * 5 + 3], swapped ? 1u : 0u);  // (x 3, y 1) below the diagonal: triangle a, b, c
        EXPECT_EQ(claims[3 * 5 + 1], swapped ? 0u : 1u);  // above the diagonal: triangle a, d, b
    }
}

// ---- the triangulation estimate

// A grid over x 0 ... columns - 1 and y 0 ... rows - 1 (spacing 1, so grid and
// world coordinates coincide), every node NaN; the samples in its grid
// coordinates, to which the stage adds the corners; the default fill value
// and corner weight; the progress lines as the queue gives them.
struct Surface {
    std::shared_ptr<Matrix<double>> target;
    std::vector<Point3D> positions;
    std::string progress;
    Surface(std::size_t rows, std::size_t columns, const std::vector<Point3D>& samples) {
        target = std::make_shared<Matrix<double>>(rows, columns);
        const double xs = static_cast<double>(columns - 1);
        const double ys = static_cast<double>(rows - 1);
        positions = GridGeometry::spanning({0.0, xs}, {0.0, ys}, rows, columns).to_grid(samples);
        target->fill(kNaN);
    }
    double& at(long long r, long long c) { return (*target)(r, c); }
    void run() {
        qel::RunContext context;
        context.progress = [this](const std::string& line) { progress += line + "\n"; };
        qel::estimate_surface(target.get(), positions, 0.0, 64, context);
    }
};

TEST(EstimateGradientsSurface, TiltedPlaneInsideSampleTriangles) {
    // z = 5 + 0.3 x - 0.2 y at scattered samples; every node whose first
    // containing triangle has three samples as vertices lies on the plane.
    const auto plane = [](double x, double y) { return 5.0 + 0.3 * x - 0.2 * y; };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0.0, 40.0), uy(0.0, 30.0);
    std::vector<Point3D> samples;
    for (int k = 0; k < 60; ++k) {
        const double x = ux(rng), y = uy(rng);
        samples.emplace_back(x, y, plane(x, y));
    }
    Surface s(31, 41, samples);
    s.run();

    std::vector<Tri> triangles;
    qel::delaunay_triangulation(s.positions, triangles);
    std::erase_if(triangles,
                  [](const Tri& t) { return !std::isfinite(t.points[0].z * t.points[1].z * t.points[2].z); });
    const std::set<std::size_t> corners{Point3D(0, 0).hash2D(), Point3D(0, 30).hash2D(), Point3D(40, 30).hash2D(),
                                        Point3D(40, 0).hash2D()};
    std::vector<std::uint32_t> open(31 * 41, qel::claim_open);
    const std::vector<std::uint32_t> claims = literal_claims(triangles, 31, 41, open);
    std::size_t checked = 0;
    for (long long i = 0; i < 31; ++i) {
        for (long long j = 0; j < 41; ++j) {
            const std::uint32_t k = claims[static_cast<std::size_t>(i * 41 + j)];
            if (k == qel::claim_open) continue;
            bool sampleTriangle = true;
            for (const Point3D& p : triangles[k].points)
                sampleTriangle = sampleTriangle && corners.count(p.hash2D()) == 0;
            if (!sampleTriangle) continue;
            ++checked;
            EXPECT_NEAR(s.at(i, j), plane(static_cast<double>(j), static_cast<double>(i)), 1e-9) << i << "," << j;
        }
    }
    EXPECT_GT(checked, 500u);
}

TEST(EstimateGradientsSurface, CornerEstimateIsPlainMeanOfAttenuatedNeighbours) {
    // Corner (0, 0) shares one triangle with (3, 1) and (1, 2) (its
    // circumcircle, centre (1.5, 0.5), radius^2 2.5, holds no other point).
    // k = sqrt(11^2 + 11^2) * corner_weight; values 10 exp(-10 / k) and
    // 20 exp(-5 / k), plain mean.
    Surface s(11, 11, {Point3D(3, 1, 10), Point3D(1, 2, 20)});
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 10}, {10, 0}, {10, 10}}) s.at(r, c) = 0.0;
    s.run();
    const double k = std::sqrt(242.0) * 64.0;
    const double expected = (10.0 * std::exp(-10.0 / k) + 20.0 * std::exp(-5.0 / k)) / 2.0;
    EXPECT_NEAR(s.at(0, 0), expected, 1e-12);
    // The appended corner point carries the estimate.
    const std::vector<Point3D>& pp = s.positions;
    ASSERT_EQ(pp.size(), 6u);
    EXPECT_NEAR(pp[2].z, expected, 1e-12);
    EXPECT_DOUBLE_EQ(pp[2].x, 0.0);
    EXPECT_DOUBLE_EQ(pp[2].y, 0.0);
}

// A grid whose every node holds data (as after a coarser solution's
// transfer) has only its corners estimated: they and the corner points take
// what they take with a node left without data, every other node keeps its
// value, and no node is counted.
TEST(EstimateGradientsSurface, FullGridEstimatesItsCornersAlone) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> ux(0.0, 30.0), uy(0.0, 20.0), uz(1.0, 9.0);
    std::vector<Point3D> samples;
    for (int k = 0; k < 40; ++k) samples.emplace_back(ux(rng), uy(rng), uz(rng));
    Surface full(21, 31, samples);
    Surface gap(21, 31, samples);
    for (long long i = 0; i < 21; ++i) {
        for (long long j = 0; j < 31; ++j) full.at(i, j) = gap.at(i, j) = 1.0 + 0.01 * static_cast<double>(i * 31 + j);
    }
    gap.at(10, 15) = kNaN;
    full.run();
    gap.run();
    EXPECT_EQ(full.progress.find("Total estimated nodes"), std::string::npos);
    EXPECT_NE(gap.progress.find("Total estimated nodes: 1\n"), std::string::npos);
    for (long long i = 0; i < 21; ++i) {
        for (long long j = 0; j < 31; ++j) {
            if (i == 10 && j == 15) continue;
            EXPECT_TRUE(same_bits(full.at(i, j), gap.at(i, j))) << i << "," << j;
        }
    }
    EXPECT_NE(full.at(0, 0), 1.0);  // a corner was estimated
    ASSERT_EQ(full.positions.size(), gap.positions.size());
    for (std::size_t k = 0; k < full.positions.size(); ++k) {
        EXPECT_TRUE(same_bits(full.positions[k].z, gap.positions[k].z)) << k;
    }
}

TEST(EstimateGradientsSurface, CornerWithOnlyNegativeNeighboursKeepsItsValue) {
    // Attenuated negative values are never above 1e-6, so no estimate.
    Surface s(11, 11, {Point3D(5, 5, -10)});
    for (const auto& [r, c] : {std::pair{0, 0}, {0, 10}, {10, 0}, {10, 10}}) s.at(r, c) = -2.0;
    s.run();
    EXPECT_DOUBLE_EQ(s.at(0, 0), -2.0);
    EXPECT_DOUBLE_EQ(s.at(10, 10), -2.0);
    const std::vector<Point3D>& pp = s.positions;
    for (std::size_t k = 1; k < pp.size(); ++k) EXPECT_DOUBLE_EQ(pp[k].z, -2.0);
    // Inner nodes lie between -10 and -2.
    EXPECT_LT(s.at(5, 4), -2.0);
    EXPECT_GT(s.at(5, 4), -10.0);
    // The node on the sample takes the sample's z; the grid's z range (which
    // the run publishes as its own after the stage) is the sample's and the
    // corners'.
    EXPECT_DOUBLE_EQ(s.at(5, 5), -10.0);
    const auto [zMin, zMax] = qel::finite_min_max(*s.target);
    EXPECT_NEAR(zMin, -10.0, 1e-9);
    EXPECT_NEAR(zMax, -2.0, 1e-9);
}

// The stage by plain means, on one thread: the corners join the samples, a
// triangulation and the whole vertex summary for the corner estimates, a
// second triangulation with the corners' new z, and for every open node a
// scan of the triangle list; the values come from the stage's own formulas
// (CornerEstimate, triangle_node_value), checked on hand-worked cases above.
std::size_t literal_triangulation_estimate(Matrix<double>& m, std::vector<Point3D>& positions, double fill,
                                           std::size_t cornerWeight) {
    const std::size_t rows = m.rows();
    const std::size_t cols = m.columns();
    const auto lastRow = static_cast<long long>(rows - 1);
    const auto lastColumn = static_cast<long long>(cols - 1);
    const Point3D p0(0.0, 0.0, m(0, 0));
    const Point3D p1(0.0, static_cast<double>(lastRow), m(lastRow, 0));
    const Point3D p2(static_cast<double>(lastColumn), static_cast<double>(lastRow), m(lastRow, lastColumn));
    const Point3D p3(static_cast<double>(lastColumn), 0.0, m(0, lastColumn));
    positions.insert(positions.end(), {p0, p1, p2, p3});
    const std::set<std::size_t> cornerHashs{p0.hash2D(), p1.hash2D(), p2.hash2D(), p3.hash2D()};
    const auto dropNonFinite = [](std::vector<Tri>& triangles) {
        std::erase_if(triangles,
                      [](const Tri& t) { return !std::isfinite(t.points[0].z * t.points[1].z * t.points[2].z); });
    };

    std::vector<Tri> triangles;
    qel::delaunay_triangulation(positions, triangles);
    dropNonFinite(triangles);
    std::map<std::size_t, std::set<std::size_t>> links;
    double minLength = std::numeric_limits<double>::max();
    double maxLength = 0.0;
    qel::get_triangle_info(triangles, links, minLength, maxLength);
    for (const auto& [a, b] : {std::pair{0LL, 0LL}, {lastRow, 0LL}, {lastRow, lastColumn}, {0LL, lastColumn}}) {
        const Point3D point(static_cast<double>(b), static_cast<double>(a));
        const auto link = links.find(point.hash2D());
        if (link == links.end()) continue;
        qel::CornerEstimate estimate(point, rows, cols, cornerWeight);
        for (Point3D& rp : positions) {
            const std::size_t h = rp.hash2D();
            if (link->second.count(h) == 0 || cornerHashs.count(h) != 0) continue;
            estimate.add(rp);
        }
        if (estimate.empty()) continue;
        const double estimateZ = estimate.value();
        m(a, b) = estimateZ;
        for (Point3D& rp : positions) {
            if (rp.hash2D() == point.hash2D()) {
                rp.z = estimateZ;
                break;
            }
        }
    }

    triangles.clear();
    qel::delaunay_triangulation(positions, triangles);
    dropNonFinite(triangles);
    std::vector<std::uint32_t> open(rows * cols);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            const double v = m(static_cast<long long>(i), static_cast<long long>(j));
            open[i * cols + j] = std::isnan(v) || std::fabs(v - fill) < 1e-6 ? qel::claim_open : qel::claim_skip;
        }
    }
    const std::vector<std::uint32_t> claims = literal_claims(triangles, rows, cols, open);
    std::size_t count = 0;
    std::vector<std::pair<double, double>> scratch;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < cols; ++j) {
            const std::uint32_t k = claims[i * cols + j];
            if (k >= qel::claim_skip) continue;
            m(static_cast<long long>(i), static_cast<long long>(j)) =
                qel::triangle_node_value(triangles[k], i, j, fill, scratch);
            ++count;
        }
    }
    return count;
}

struct LiteralEstimateCase {
    std::size_t rows;
    std::size_t columns;
    std::size_t samples;
    double zLow;
    double zHigh;
    double corner;               // the matrix's corner values before the stage
    std::size_t nanEvery;        // every n-th sample without z; 0: none
    std::vector<Point3D> extra;  // appended to the random samples
    std::size_t dataEvery;       // every n-th node holds data, every (n+1)-th the fill value; 0: none
    const char* why;
};

class EstimateAgainstLiteral : public ::testing::TestWithParam<LiteralEstimateCase> {};

TEST_P(EstimateAgainstLiteral, SameNodesCornersAndPositionsBitForBit) {
    const LiteralEstimateCase& c = GetParam();
    constexpr double fill = 1.70141e38;
    std::mt19937 rng(static_cast<unsigned>(c.rows * 131 + c.samples));
    std::uniform_real_distribution<double> ux(0.0, static_cast<double>(c.columns - 1));
    std::uniform_real_distribution<double> uy(0.0, static_cast<double>(c.rows - 1));
    std::uniform_real_distribution<double> uz(c.zLow, c.zHigh);
    std::vector<Point3D> positions;
    for (std::size_t k = 0; k < c.samples; ++k) {
        const double x = ux(rng), y = uy(rng);
        positions.emplace_back(x, y, c.nanEvery != 0 && k % c.nanEvery == 0 ? kNaN : uz(rng));
    }
    positions.insert(positions.end(), c.extra.begin(), c.extra.end());
    Matrix<double> grid(c.rows, c.columns);
    grid.fill(kNaN);
    if (c.dataEvery != 0) {
        for (std::size_t n = 0; n < grid.size(); n += c.dataEvery) {
            const auto r = static_cast<long long>(n / c.columns);
            const auto col = static_cast<long long>(n % c.columns);
            grid(r, col) = n % (2 * c.dataEvery) == 0 ? uz(rng) : fill;
        }
    }
    const auto lastRow = static_cast<long long>(c.rows - 1);
    const auto lastColumn = static_cast<long long>(c.columns - 1);
    for (const auto& [r, col] : {std::pair{0LL, 0LL}, {lastRow, 0LL}, {lastRow, lastColumn}, {0LL, lastColumn}}) {
        grid(r, col) = c.corner;
    }

    Matrix<double> expected = grid;
    std::vector<Point3D> expectedPositions = positions;
    const std::size_t expectedCount = literal_triangulation_estimate(expected, expectedPositions, fill, 64);
    for (const unsigned threads : {1u, 3u}) {
        Matrix<double> actual = grid;
        std::vector<Point3D> actualPositions = positions;
        qel::RunContext run;
        run.hardwareThreads = threads;
        EXPECT_EQ(qel::triangulation_estimate(actual, actualPositions, fill, 64, run), expectedCount) << c.why;
        std::size_t differing = 0;
        for (long long i = 0; i <= lastRow; ++i) {
            for (long long j = 0; j <= lastColumn; ++j) differing += !same_bits(actual(i, j), expected(i, j));
        }
        EXPECT_EQ(differing, 0u) << c.why << ", " << threads << " threads";
        ASSERT_EQ(actualPositions.size(), expectedPositions.size()) << c.why;
        for (std::size_t k = 0; k < actualPositions.size(); ++k) {
            EXPECT_TRUE(same_bits(actualPositions[k].z, expectedPositions[k].z)) << c.why << ", position " << k;
        }
    }
    EXPECT_GT(expectedCount, 0u) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EstimateAgainstLiteral,
    ::testing::Values(
        LiteralEstimateCase{31, 41, 80, 10.0, 50.0, kNaN, 0, {}, 0, "scattered samples, corners without data"},
        LiteralEstimateCase{31, 41, 80, 10.0, 50.0, 30.0, 0, {}, 0, "corners with data"},
        LiteralEstimateCase{31, 31, 60, 10.0, 50.0, kNaN, 0, {}, 0, "square grid: equal extents"},
        LiteralEstimateCase{31, 41, 80, 10.0, 50.0, kNaN, 0, {Point3D(0, 0, 25.0), Point3D(40, 30, 35.0)}, 0,
                            "samples on two corners without data: found through the samples, which take the value"},
        LiteralEstimateCase{31, 41, 80, 10.0, 50.0, 5.0, 7, {}, 0, "samples without z drop their triangles"},
        LiteralEstimateCase{31, 41, 40, 10.0, 50.0, kNaN, 0,
                            {Point3D(10, 10, 12.0), Point3D(10, 10, 48.0), Point3D(20.5, 7.25, kNaN),
                             Point3D(20.5, 7.25, 30.0)},
                            0, "repeated positions: the first copy is the vertex"},
        LiteralEstimateCase{31, 41, 80, -50.0, -10.0, -2.0, 0, {}, 0, "negative surface: no corner estimate"},
        LiteralEstimateCase{31, 41, 80, 1e100, 1e104, 1e100, 0, {}, 0, "some vertex products overflow"},
        LiteralEstimateCase{31, 41, 80, 10.0, 50.0, kNaN, 0, {}, 5, "nodes with data and with the fill value"},
        LiteralEstimateCase{3, 57, 30, 10.0, 50.0, 30.0, 0, {}, 0, "three rows: a flat grid"}));

// A run skips the target's triangulation where every node holds data (a
// coarser solution filled it): there the stage estimates no node and moves
// only the corners, which the run puts back as they hold data.
TEST(TriangulationEstimate, OnAGridFullOfDataMovesOnlyTheCorners) {
    struct FullCase {
        std::size_t rows, columns, samples;
        const char* why;
    };
    const FullCase cases[] = {{31, 41, 80, "scattered samples"}, {3, 57, 30, "three rows"}, {40, 40, 400, "dense"}};
    for (const FullCase& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.rows * 7 + c.samples));
        std::uniform_real_distribution<double> ux(0.0, static_cast<double>(c.columns - 1));
        std::uniform_real_distribution<double> uy(0.0, static_cast<double>(c.rows - 1));
        std::uniform_real_distribution<double> uz(10.0, 50.0);
        std::vector<Point3D> positions;
        for (std::size_t k = 0; k < c.samples; ++k) positions.emplace_back(ux(rng), uy(rng), uz(rng));
        Matrix<double> grid(c.rows, c.columns);
        for (double& v : grid) v = uz(rng);
        Matrix<double> estimated = grid;
        EXPECT_EQ(literal_triangulation_estimate(estimated, positions, 0.0, 64), 0u) << c.why;
        const auto lastRow = static_cast<long long>(c.rows - 1);
        const auto lastColumn = static_cast<long long>(c.columns - 1);
        for (long long i = 0; i <= lastRow; ++i) {
            for (long long j = 0; j <= lastColumn; ++j) {
                const bool corner = (i == 0 || i == lastRow) && (j == 0 || j == lastColumn);
                if (corner) continue;
                EXPECT_TRUE(same_bits(estimated(i, j), grid(i, j))) << c.why << " " << i << "," << j;
            }
        }
    }
}

struct NanSampleCase {
    double z;
    std::size_t estimated;
    const char* why;
};

class EstimateNanSample : public ::testing::TestWithParam<NanSampleCase> {};

TEST_P(EstimateNanSample, RemovesItsTriangles) {
    const NanSampleCase c = GetParam();
    // One sample in the middle and the four corners at 1: every triangle has
    // the sample as a vertex.
    Surface s(11, 11, {Point3D(5, 5, c.z)});
    for (const auto& [r, cc] : {std::pair{0, 0}, {0, 10}, {10, 0}, {10, 10}}) s.at(r, cc) = 1.0;
    s.run();
    const std::string& lines = s.progress;
    EXPECT_NE(lines.find(" qel::GridInterpolator::estimate_gradients_surface\n"), std::string::npos);
    if (c.estimated == 0) {
        EXPECT_EQ(lines.find("Total estimated nodes: "), std::string::npos) << c.why;
        EXPECT_TRUE(std::isnan(s.at(5, 5))) << c.why;
        EXPECT_DOUBLE_EQ(s.at(0, 0), 1.0) << c.why;  // no linked neighbour: kept
    } else {
        EXPECT_NE(lines.find("Total estimated nodes: " + std::to_string(c.estimated) + "\n"), std::string::npos)
            << c.why;
        EXPECT_TRUE(std::isfinite(s.at(5, 4))) << c.why;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EstimateNanSample,
                         ::testing::Values(NanSampleCase{kNaN, 0, "a NaN z drops all four triangles"},
                                           NanSampleCase{4.0, 117, "121 nodes less the 4 corners holding data"}));

}  // namespace

namespace {

// A coarse grid that ran away gives the finer grid no values; one within
// the data's range widened by its width keeps every node.
TEST(RunawayEstimate, OnlyAnUnsoundGridIsDiscarded) {
    Matrix<Point3D> constraint(3, 4);
    constraint.emptys();
    constraint(0, 0) = Point3D(0.0, 0.0, 10.0);
    constraint(2, 3) = Point3D(0.0, 0.0, 20.0);
    struct Row {
        const char* name;
        double node;   // the value of node (1, 2); the others are 15
        bool discarded;
    };
    for (const Row row : {Row{"inside", 12.0, false}, Row{"within a width", 29.9, false}, Row{"far above", 30.1, true},
                          Row{"far below", -0.1, true}, Row{"overflowed", 1e123, true},
                          Row{"infinite", std::numeric_limits<double>::infinity(), true}, Row{"NaN", kNaN, true}}) {
        Matrix<double> coarse(3, 4, 15.0);
        coarse(1, 2) = row.node;
        EXPECT_EQ(qel::discard_runaway_estimate(coarse, constraint), row.discarded) << row.name;
        for (const double v : coarse) {
            if (row.discarded) {
                EXPECT_TRUE(std::isnan(v)) << row.name;
            } else {
                EXPECT_TRUE(v == 15.0 || v == row.node) << row.name;
            }
        }
    }
}

}  // namespace
