// First estimate: coarse factor detection, the coarse-to-target transfer and
// the triangulation estimate.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qegridinterpolator.h"

namespace qel {

struct GridInterpolatorTestAccess {
    static std::size_t detect_estimate_factor(GridInterpolator& g) { return g.detect_estimate_factor(); }
    static void interpolate_estimate_2_target(GridInterpolator& g) { g.interpolate_estimate_2_target(); }
    static void set_estimate(GridInterpolator& g, std::shared_ptr<Matrix<double>> m, std::size_t factor) {
        g.estimateMatrixPtr = std::move(m);
        g.estimate_factor = factor;
    }
    static std::size_t estimate_factor(const GridInterpolator& g) { return g.estimate_factor; }
    static void set_fill_value(GridInterpolator& g, double v) { g.fill_value = v; }
};

}  // namespace qel

namespace {

using qel::GridInterpolator;
using qel::Matrix;
using qel::Point2D;
using qel::Point3D;
using Access = qel::GridInterpolatorTestAccess;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<Point3D> spread_samples(std::size_t n, double extent) {
    std::vector<Point3D> s;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n);
        s.emplace_back(extent * t, extent * std::fmod(t * 7.31, 1.0), static_cast<double>(k));
    }
    return s;
}

std::vector<Point2D> square_area(double extent) { return {{0, 0}, {extent, 0}, {extent, extent}, {0, extent}}; }

struct FactorCase {
    std::size_t samples;
    int given;  // "estimate_factor" parameter
    std::size_t expected;
    const char* why;
};

class DetectEstimateFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(DetectEstimateFactor, FromNodesPerSample) {
    const FactorCase c = GetParam();
    auto target = std::make_shared<Matrix<double>>(101, 101);
    GridInterpolator g(spread_samples(c.samples, 1000.0), square_area(1000.0), target, {}, {});
    g.update_grid_params({{"estimate_factor", c.given}});
    EXPECT_EQ(Access::detect_estimate_factor(g), c.expected) << c.why;
    EXPECT_EQ(Access::estimate_factor(g), c.expected) << c.why;
    // Asking again returns the stored factor unchanged.
    EXPECT_EQ(Access::detect_estimate_factor(g), c.expected) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetectEstimateFactor,
    ::testing::Values(FactorCase{50, 0, 2, "100*100*0.015/50 = 3, ceil(sqrt 3) = 2"},
                      FactorCase{150, 0, 0, "100*100*0.015/150 = 1, ceil(sqrt 1) = 1: no coarse stage"},
                      FactorCase{500, 0, 0, "v = 0.3 gives 1: no coarse stage"},
                      FactorCase{10, 0, 4, "v = 15, ceil(3.87) = 4"},
                      FactorCase{50, 1, 1, "a given factor 1 is returned unchanged"},
                      FactorCase{50, 5, 5, "a given factor wins over detection"}));

// Target of `rows` x `columns` over x 0 ... columns - 1 and y 0 ... rows - 1,
// every node NaN, and a coarse matrix E(r, c) = 1000 r + 10 c.
struct Transfer {
    std::shared_ptr<Matrix<double>> target;
    std::unique_ptr<GridInterpolator> g;
    Transfer(std::size_t rows, std::size_t columns, std::size_t factor, std::size_t eRows, std::size_t eColumns) {
        target = std::make_shared<Matrix<double>>(rows, columns);
        const double xs = static_cast<double>(columns - 1);
        const double ys = static_cast<double>(rows - 1);
        g = std::make_unique<GridInterpolator>(std::vector<Point3D>{{0, 0, 1}, {xs, ys, 2}},
                                               std::vector<Point2D>{{0, 0}, {xs, ys}}, target,
                                               std::vector<qel::BreakLine>{}, std::vector<qel::Fault>{});
        target->fill(nan);
        auto e = std::make_shared<Matrix<double>>(eRows, eColumns);
        for (std::size_t r = 0; r < eRows; ++r) {
            for (std::size_t c = 0; c < eColumns; ++c) {
                (*e)(static_cast<long long>(r), static_cast<long long>(c)) = 1000.0 * static_cast<double>(r) +
                                                                            10.0 * static_cast<double>(c);
            }
        }
        Access::set_estimate(*g, e, factor);
    }
    double at(std::size_t r, std::size_t c) const {
        return (*target)(static_cast<long long>(r), static_cast<long long>(c));
    }
};

TEST(InterpolateEstimate2Target, FactorThreeOn101ColumnsAndLastBands) {
    // 101 columns with factor 3: ceil(100 / 3) + 1 = 35 coarse columns; 7 rows:
    // ceil(6 / 3) + 1 = 3 coarse rows, fine row 6 in the last coarse row.
    Transfer t(7, 101, 3, 3, 35);
    Access::interpolate_estimate_2_target(*t.g);
    // Inside the bands the bilinear form of a linear E is exact:
    // 1000 * i / 3 + 10 * j / 3 (fractional weights, not integer quotients).
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 101; ++j) {
            EXPECT_NEAR(t.at(i, j), 1000.0 * static_cast<double>(i) / 3.0 + 10.0 * static_cast<double>(j) / 3.0,
                        1e-9)
                << i << "," << j;
        }
    }
    // Fine columns 99 and 100 lie in coarse band 33, weights 0 and 1/3
    // towards coarse column 34.
    EXPECT_NEAR(t.at(3, 99), 1000.0 + 330.0, 1e-9);
    EXPECT_NEAR(t.at(3, 100), 1000.0 + 330.0 + 10.0 / 3.0, 1e-9);
    // The last coarse row band takes the coarse node value directly, no
    // interpolation along x either.
    EXPECT_DOUBLE_EQ(t.at(6, 0), 2000.0);
    EXPECT_DOUBLE_EQ(t.at(6, 1), 2000.0);
    EXPECT_DOUBLE_EQ(t.at(6, 2), 2000.0);
    EXPECT_DOUBLE_EQ(t.at(6, 100), 2330.0);
    const std::string lines = t.g->get_progress_msg();
    EXPECT_NE(lines.find(" qel::GridInterpolator::interpolate_estimate_2_target\n"), std::string::npos);
}

TEST(InterpolateEstimate2Target, WritesOnlyNodesWithoutData) {
    Transfer t(5, 5, 2, 3, 3);
    Access::set_fill_value(*t.g, 7.0);
    (*t.target)(1, 1) = 123.0;          // data: kept
    (*t.target)(1, 2) = 7.0 + 5e-7;     // within 1e-6 of the fill value: no data
    (*t.target)(2, 1) = 7.0 + 2e-6;     // beyond the tolerance: data
    Access::interpolate_estimate_2_target(*t.g);
    EXPECT_DOUBLE_EQ(t.at(1, 1), 123.0);
    EXPECT_NEAR(t.at(1, 2), 500.0 + 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.at(2, 1), 7.0 + 2e-6);
    EXPECT_NEAR(t.at(3, 3), 1500.0 + 15.0, 1e-9);
    EXPECT_DOUBLE_EQ(t.at(4, 4), 2020.0);  // last coarse row and column
}

TEST(InterpolateEstimate2Target, CoarseGridTooSmallIsRefused) {
    Transfer t(7, 7, 3, 2, 3);  // needs 3 coarse rows
    EXPECT_THROW(Access::interpolate_estimate_2_target(*t.g), std::invalid_argument);
}

}  // namespace
