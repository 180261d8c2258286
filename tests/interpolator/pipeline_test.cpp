// The run pipeline: input checks, stage order and queue, the one-run rule,
// constant data, and whole runs over a smooth surface.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interpolator/surface_fixture.h"
#include "interpolator/test_access.h"
#include "qegridinterpolator.h"
#include "test_support.h"

namespace {

using qel::Fault;
using qel::GridInterpolator;
using qel::InterpolationMethod;
using qel::Matrix;
using qel::Point2D;
using qel::Point3D;
using Access = qel::GridInterpolatorTestAccess;

using halvern_test::kInf;

using halvern_test::Pipeline;
using halvern_test::rect;
using halvern_test::samples_of_surface;
using halvern_test::surface;

// The queued lines with the time text replaced by "T" and every run of
// "Iterating: " lines folded into one "Iterating", and the count lines
// without their number.
std::vector<std::string> outline(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "%F %X": 19 characters, digits at 0 and 11.
        if (line.size() >= 19 && std::isdigit(static_cast<unsigned char>(line[0])) && line[4] == '-' &&
            line[13] == ':') {
            line = "T" + line.substr(19);
        }
        if (line.rfind("Iterating: ", 0) == 0) {
            if (!out.empty() && out.back() == "Iterating") continue;
            line = "Iterating";
        }
        for (const char* count : {"Total estimated nodes: ", "Total update nan nodes: "}) {
            if (line.rfind(count, 0) == 0) {
                EXPECT_GT(std::stoul(line.substr(std::string(count).size())), 0u) << line;
                line = count;
            }
        }
        out.push_back(line);
    }
    return out;
}

const std::string equals(39, '=');
const std::vector<std::string> iteration_block{"T Start interpolations:",     equals, "Iterating", equals,
                                               "T Completed interpolations:", ""};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- input checks

TEST(Start, EmptyTargetIsRefusedBeforeAnythingIsQueued) {
    auto target = std::make_shared<Matrix<double>>(0, 0);
    GridInterpolator g({Point3D(0, 0, 1), Point3D(1, 1, 2)}, {}, target, {}, {});
    try {
        g.start(InterpolationMethod::MinimumCurvature);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Grid interpolator require completed target matrix and sample points"),
                  std::string::npos);
    }
    EXPECT_EQ(g.get_progress_msg(), "");
    EXPECT_FALSE(g.is_end());
}

struct DegenerateCase {
    std::size_t rows, columns;
    std::vector<Point3D> samples;
    std::vector<Point2D> area;
    const char* why;
};

class StartDegenerate : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(StartDegenerate, IsRefusedBeforeAnythingIsQueued) {
    // Each of these gives an infinite or NaN spacing, with which every stage
    // would compute NaN and the run would report success.
    const DegenerateCase& c = GetParam();
    auto target = std::make_shared<Matrix<double>>(c.rows, c.columns);
    target->zeros();
    GridInterpolator g(c.samples, c.area, target, {}, {});
    EXPECT_THROW(g.start(InterpolationMethod::MinimumCurvature), std::invalid_argument) << c.why;
    EXPECT_EQ(g.get_progress_msg(), "") << c.why;
    EXPECT_FALSE(g.is_end()) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDegenerate,
    ::testing::Values(DegenerateCase{1, 5, {{0, 0, 1}, {4, 4, 2}}, {}, "one row: infinite y spacing"},
                      DegenerateCase{5, 1, {{0, 0, 1}, {4, 4, 2}}, {}, "one column: infinite x spacing"},
                      DegenerateCase{5, 5, {{2, 0, 1}, {2, 4, 2}}, {}, "all samples at one x, no area: x extent 0"},
                      DegenerateCase{5, 5, {{0, 0, 1}, {4, 4, 2}}, {{0, 1}, {4, 1}}, "flat area: y extent 0"}));

TEST(Start, EmptyAreaTakesTheExtentFromTheSamples) {
    Pipeline r(21, 21, samples_of_surface(200, 1000, 1000, 3), {});
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    EXPECT_TRUE(std::isfinite((*r.target)(10, 10)));
}

// ---- stage order and queue

TEST(Start, DenseRunWithoutFaultsQueuesItsLinesInOrder) {
    // 51 x 51 with 2500 samples: 50 * 50 * 0.015 / 2500 < 1, and 50 cells are
    // too few for a coarser grid of the cascade: no coarse stage.
    Pipeline r(51, 51, samples_of_surface(2500, 1000, 1000, 11), rect(1000, 1000));
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    EXPECT_FALSE(Access::state(*r.g).hasEstimate);
    const auto expected = join({{"T qel::GridInterpolator::build_constraint_matrix",
                                 "T qel::GridInterpolator::scale_estimate", "Total update nan nodes: "},
                                iteration_block});
    EXPECT_EQ(outline(r.g->get_progress_msg()), expected);
}

TEST(Start, RunWithFaultAndCoarseStageQueuesItsLinesInOrder) {
    // 50 samples on 101 x 101: factor 2. The coarse grid's corners take the
    // fill value at the edge fill, so its triangulation covers every node
    // and no NaN is left for the gap fill; the transfer then leaves the
    // target without nodes for its own estimate or gap fill.
    Pipeline r(101, 101, samples_of_surface(50, 1000, 1000, 5), rect(1000, 1000),
               {Fault("F1", {{200.5, 300.5}, {800.5, 300.5}})});
    // The lines come in this order however the runs end; settling such
    // sparse data takes tens of thousands of passes.
    r.g->update_grid_params({{"max_iteration", std::size_t{200}}});
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    const auto expected =
        join({{"T qel::GridInterpolator::build_fault_impact_matrix", "T qel::GridInterpolator::build_constraint_matrix",
               "T qel::GridInterpolator::scale_estimate", "Estimate factor: 2",
               "T qel::GridInterpolator::build_fault_impact_matrix", "T qel::GridInterpolator::build_constraint_matrix",
               "T qel::GridInterpolator::estimate_gradients_surface", "Total estimated nodes: "},
              iteration_block,
              {"T qel::GridInterpolator::interpolate_estimate_2_target",
               "T qel::GridInterpolator::estimate_gradients_surface"},
              iteration_block});
    EXPECT_EQ(outline(r.g->get_progress_msg()), expected);
}

TEST(Start, LargeDenseRunQueuesEveryLevelOfTheCascade) {
    // 257 x 257 with 10 000 samples: no detected factor, so the cascade's
    // coarse grids of 129, 65 and 33 nodes a side each start from the next
    // coarser one; 33 nodes hold a sample each, so no triangulation runs, and
    // each transfer fills every node of the finer grid.
    Pipeline r(257, 257, samples_of_surface(10000, 1000, 1000, 3), rect(1000, 1000));
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_succeeded()) << r.g->result_rejection();
    EXPECT_TRUE(Access::state(*r.g).hasEstimate);
    const std::vector<std::string> down{"T qel::GridInterpolator::build_constraint_matrix",
                                        "T qel::GridInterpolator::scale_estimate", "Estimate factor: 2"};
    const std::vector<std::string> up{"T qel::GridInterpolator::interpolate_estimate_2_target"};
    const auto expected = join({down, down, down, {"T qel::GridInterpolator::build_constraint_matrix"},
                                iteration_block, up, iteration_block, up, iteration_block, up, iteration_block});
    EXPECT_EQ(outline(r.g->get_progress_msg()), expected);
}

// The samples' grid coordinates serve the estimates and the statistics
// only: they are derived when first needed (at set-up for the statistics of
// fewer than 1000 samples), and the iteration, the run's peak of memory,
// runs without them, with and without the coarse stage (which derives them
// once more for the target).
TEST(Start, TheIterationRunsWithoutTheSamplesGridCoordinates) {
    struct PositionReleaseCase {
        std::size_t samples;
        bool coarse;
        bool derivedAtSetUp;
    };
    // 2500 samples give no detected factor; the cascade's coarse grids
    // estimate the target, which then has no node left for the triangulation.
    const PositionReleaseCase positionReleaseCases[] = {{2500, true, false}, {140, true, true}};
    for (const PositionReleaseCase& row : positionReleaseCases) {
        SCOPED_TRACE(row.samples);
        Pipeline r(101, 101, samples_of_surface(row.samples, 1000, 1000, 5), rect(1000, 1000));
        EXPECT_EQ(Access::state(*r.g).heldPositions, row.derivedAtSetUp ? row.samples : 0u);
        EXPECT_EQ(Access::state(*r.g).positionsPending, !row.derivedAtSetUp);
        r.g->start(InterpolationMethod::MinimumCurvature);
        EXPECT_TRUE(r.g->is_succeeded());
        EXPECT_EQ(Access::state(*r.g).hasEstimate, row.coarse);
        EXPECT_EQ(Access::state(*r.g).heldCapacity, 0u);
        EXPECT_FALSE(Access::state(*r.g).positionsPending);
    }
}

TEST(Start, MethodZeroRunsEveryStageThenFails) {
    Pipeline r(51, 51, samples_of_surface(400, 1000, 1000, 11), rect(1000, 1000));
    try {
        r.g->start(InterpolationMethod::Undefined);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("Only support minimum curvature interpolations method right now."),
                  std::string::npos);
    }
    EXPECT_FALSE(r.g->is_end());
    EXPECT_FALSE(r.g->is_succeeded());
    EXPECT_EQ(outline(r.g->get_progress_msg()),
              (std::vector<std::string>{"T qel::GridInterpolator::build_constraint_matrix",
                                        "T qel::GridInterpolator::scale_estimate", "Total update nan nodes: "}));
}

// ---- one run per interpolator

TEST(Start, SecondStartIsRefusedAfterSuccessAndAfterFailure) {
    for (const InterpolationMethod first : {InterpolationMethod::MinimumCurvature, InterpolationMethod::Undefined}) {
        Pipeline r(21, 21, samples_of_surface(100, 1000, 1000, 2), rect(1000, 1000));
        if (first == InterpolationMethod::MinimumCurvature) {
            r.g->start(first);
        } else {
            EXPECT_THROW(r.g->start(first), std::invalid_argument);
        }
        r.g->get_progress_msg();
        const Matrix<double> before(*r.target);
        try {
            r.g->start(InterpolationMethod::MinimumCurvature);
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("already been started"), std::string::npos);
        }
        EXPECT_EQ(r.g->get_progress_msg(), "");
        for (std::size_t k = 0; k < before.size(); ++k) {
            const auto n = static_cast<long long>(k);
            EXPECT_TRUE((*r.target)[n] == before[n] || (std::isnan((*r.target)[n]) && std::isnan(before[n])));
        }
    }
}

// ---- geometry of the coarse stage

TEST(ScaleEstimate, FailingSubStageRestoresTheTargetGeometry) {
    // Without samples the coarse constraint stage refuses to run.
    Pipeline r(101, 101, {}, rect(1000, 1000));
    const auto before = r.g->params();
    r.g->update_grid_params({{"estimate_factor", 2}});
    EXPECT_THROW(Access::scale_estimate(*r.g), std::invalid_argument);
    const auto after = r.g->params();
    for (const char* key : {"x_grid_size", "y_grid_size", "x_min", "x_max", "y_min", "y_max"}) {
        EXPECT_DOUBLE_EQ(std::any_cast<double>(after.at(key)), std::any_cast<double>(before.at(key))) << key;
    }
    EXPECT_DOUBLE_EQ(std::any_cast<double>(after.at("x_grid_size")), 10.0);
}

// ---- constant data

TEST(Start, ConstantSamplesGiveTheConstantGrid) {
    // Constant data give a convergence threshold of 0; the run must end with
    // the constant everywhere, not with its first estimate (the fill value
    // with spikes at the samples).
    const std::vector<Point3D> samples{{0, 0, 7}, {10, 10, 7}, {0, 10, 7}, {10, 0, 7}, {1, 5, 7}};
    Pipeline r(11, 11, samples, rect(10, 10));
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    EXPECT_TRUE(r.g->is_succeeded());
    for (std::size_t k = 0; k < r.target->size(); ++k) EXPECT_EQ((*r.target)[static_cast<long long>(k)], 7.0);
}

TEST(Start, ConstantSamplesStillBlankByTheFaultEdgeLevel) {
    const std::vector<Point3D> samples{{0, 0, 7}, {10, 10, 7}, {0, 10, 7}, {10, 0, 7}, {1, 5, 7}};
    // A closed square outline: nodes with 2 <= x, y <= 6 lie in or on it.
    Pipeline r(11, 11, samples, rect(10, 10), {Fault("box", {{2, 2}, {2, 6}, {6, 6}, {6, 2}, {2, 2}})});
    r.g->update_grid_params({{"fault_edge_level", static_cast<signed char>(0)}});
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_succeeded());
    for (long long i = 0; i < 11; ++i) {
        for (long long j = 0; j < 11; ++j) {
            const bool inside = i >= 2 && i <= 6 && j >= 2 && j <= 6;
            EXPECT_EQ((*r.target)(i, j), inside ? kInf : 7.0) << i << "," << j;
        }
    }
}

// ---- whole runs

struct SurfaceCase {
    std::size_t rows, columns, samples;
    double residual;
    bool coarse;
    double centralTolerance;  // largest |grid - surface| over the central 60 % of the nodes in x and y
    double rmsTolerance;      // root mean square of grid - surface over all nodes
    double sampleTolerance;   // largest |bilinear grid value - z| at the samples
    const char* why;
};

class StartSurface : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(StartSurface, HonoursSamplesAndFollowsTheSurface) {
    const SurfaceCase& c = GetParam();
    const double width = 1000.0;
    const double height = 1000.0 * static_cast<double>(c.rows - 1) / static_cast<double>(c.columns - 1);
    const auto samples = samples_of_surface(c.samples, width, height, 17);
    Pipeline r(c.rows, c.columns, samples, rect(width, height));
    r.g->update_grid_params({{"residual", c.residual}});
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    EXPECT_TRUE(r.g->is_succeeded()) << c.why << ": " << r.g->result_rejection();
    EXPECT_EQ(Access::state(*r.g).hasEstimate, c.coarse) << c.why;

    const double sx = width / static_cast<double>(c.columns - 1);
    const double sy = height / static_cast<double>(c.rows - 1);
    const Matrix<double>& m = *r.target;
    double central = 0.0;
    double squares = 0.0;
    for (std::size_t i = 0; i < c.rows; ++i) {
        for (std::size_t j = 0; j < c.columns; ++j) {
            const double v = m(static_cast<long long>(i), static_cast<long long>(j));
            const double d = std::fabs(v - surface(static_cast<double>(j) * sx, static_cast<double>(i) * sy));
            squares += d * d;
            if (5 * i > c.rows && 5 * i < 4 * c.rows && 5 * j > c.columns && 5 * j < 4 * c.columns) {
                central = std::max(central, d);
            }
        }
    }
    const double rms = std::sqrt(squares / static_cast<double>(c.rows * c.columns));
    double worstSample = 0.0;
    for (const Point3D& p : samples) {
        const double gx = std::min(p.x / sx, static_cast<double>(c.columns - 1) - 1e-9);
        const double gy = std::min(p.y / sy, static_cast<double>(c.rows - 1) - 1e-9);
        const auto j = static_cast<long long>(gx);
        const auto i = static_cast<long long>(gy);
        const double fx = gx - static_cast<double>(j), fy = gy - static_cast<double>(i);
        const double v =
            (1 - fy) * ((1 - fx) * m(i, j) + fx * m(i, j + 1)) + fy * ((1 - fx) * m(i + 1, j) + fx * m(i + 1, j + 1));
        worstSample = std::max(worstSample, std::fabs(v - p.z));
    }
    EXPECT_LT(central, c.centralTolerance) << c.why;
    EXPECT_LT(rms, c.rmsTolerance) << c.why;
    EXPECT_LT(worstSample, c.sampleTolerance) << c.why;
}

// The surface spans about 100 ... 190. With 50 and 100 samples the grid
// settles at the default residual only after about 10^5 passes, far beyond
// the default limit (twice the node count; the run then fails), so the
// sparse runs take a residual of 1e-3 and wider bounds; the border, with no
// samples beyond it, is looser than the centre. The dense runs take the
// cascade's coarse grids (101 x 101 and 201 x 151 are large enough).
INSTANTIATE_TEST_SUITE_P(
    Cases, StartSurface,
    ::testing::Values(SurfaceCase{101, 101, 50, 1e-3, true, 4.0, 4.0, 0.1, "101 x 101 sparse: factor 2"},
                      SurfaceCase{101, 101, 2500, 1e-4, true, 0.05, 0.1, 0.1, "101 x 101 dense: the cascade"},
                      SurfaceCase{151, 201, 100, 1e-3, true, 4.0, 4.0, 0.1, "201 x 151 sparse: factor 3"},
                      SurfaceCase{151, 201, 5000, 1e-4, true, 0.05, 0.1, 0.1, "201 x 151 dense: the cascade"}));

}  // namespace

// Runs that used to diverge once a fault was long enough: the cells two steps
// beyond a fault were read across it by one side only. Square cells, samples
// between the nodes, estimate factor 1 so the target itself is iterated.
struct FaultCase {
    const char* why;
    std::size_t nodes;
    Fault fault;
};

class StartWithFault : public testing::TestWithParam<FaultCase> {};

TEST_P(StartWithFault, ConvergesToAFiniteGrid) {
    const FaultCase& c = GetParam();
    const double size = static_cast<double>(c.nodes - 1) * 10.0;
    std::vector<Point3D> samples = samples_of_surface(100, size, size, 11);
    for (Point3D& p : samples) p.z = surface(p.x * 1000.0 / size, p.y * 750.0 / size);
    Pipeline run(c.nodes, c.nodes, samples, rect(size, size), {c.fault});
    // 100 samples on a grid this small settle only after some 10^4 passes.
    run.g->update_grid_params({{"estimate_factor", 1}, {"max_iteration", std::size_t{200000}}});
    run.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(run.g->is_succeeded());
    for (const double v : *run.target) ASSERT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StartWithFault,
    testing::Values(
        // 31 x 31 is the smallest grid on which the one-sided coupling grew.
        FaultCase{"straight, between rows", 31, Fault("h", {{60.5, 90.5}, {240.5, 90.5}})},
        FaultCase{"diagonal", 41, Fault("d", {{80.5, 120.5}, {320.5, 280.5}})}));
