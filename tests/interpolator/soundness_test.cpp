// Bad numbers in the input and garbage in the result: ranges over finite
// values, refused parameters, unusable samples, and the result check that
// keeps a garbage grid from being reported as a success.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interpolator/iteration_fixture.h"
#include "interpolator/surface_fixture.h"
#include "qegridinterpolator.h"
#include "qegridinterpolator_result_priv.h"
#include "qesettle_priv.h"
#include "test_support.h"

namespace {

using qel::Fault;
using qel::GridInterpolator;
using qel::InterpolationMethod;
using qel::Matrix;
using qel::Point2D;
using qel::Point3D;

using halvern_test::kNaN;
using halvern_test::kInf;

using halvern_test::Pipeline;
using halvern_test::rect;

std::vector<Point3D> samples_of_surface(std::size_t n, unsigned seed) {
    return halvern_test::samples_of_surface(n, 1000.0, 1000.0, seed);
}

std::string message_of(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    std::string what;
    try {
        f();
    } catch (const std::invalid_argument& e) {
        what = e.what();
    }
    testing::internal::GetCapturedStderr();
    return what;
}

// ---------------------------------------------------------------------------
// Ranges over finite values

struct RangeRow {
    const char* why;
    std::vector<Point3D> samples;
    double zMin, zMax;  // of the finite z, worked out by hand
    double xMin, xMax;  // with no area: of the finite x
};

class FiniteRanges : public testing::TestWithParam<RangeRow> {};

TEST_P(FiniteRanges, SkipValuesThatAreNotFinite) {
    const RangeRow& row = GetParam();
    auto target = std::make_shared<Matrix<double>>(5, 5);
    target->zeros();
    GridInterpolator g(row.samples, {}, target, {}, {});
    g.update_grid_params({{"residual", 0.01}});
    auto p = g.params();
    EXPECT_EQ(std::any_cast<double>(p["z_min"]), row.zMin) << row.why;
    EXPECT_EQ(std::any_cast<double>(p["z_max"]), row.zMax) << row.why;
    EXPECT_EQ(std::any_cast<double>(p["x_min"]), row.xMin) << row.why;
    EXPECT_EQ(std::any_cast<double>(p["x_max"]), row.xMax) << row.why;
    EXPECT_DOUBLE_EQ(std::any_cast<double>(p["eps_max"]), 0.01 * (row.zMax - row.zMin)) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FiniteRanges,
    testing::Values(RangeRow{"NaN z first", {{0, 0, kNaN}, {4, 4, 2}, {2, 1, 6}}, 2, 6, 0, 4},
                    RangeRow{"NaN z last", {{0, 0, 3}, {4, 4, 2}, {2, 1, kNaN}}, 2, 3, 0, 4},
                    RangeRow{"infinite z", {{0, 0, kInf}, {4, 4, 2}, {2, 1, -kInf}, {1, 1, 5}}, 2, 5, 0, 4},
                    RangeRow{"NaN and infinite x", {{kNaN, 0, 1}, {4, 4, 2}, {kInf, 1, 3}, {1, 3, 4}}, 1, 4, 1, 4},
                    RangeRow{"no NaN at all", {{0, 0, 1}, {4, 4, 2}, {2, 1, 3}}, 1, 3, 0, 4}));

TEST(FiniteRanges, StatisticsIgnoreSamplesWithoutAFinitePosition) {
    auto target = std::make_shared<Matrix<double>>(5, 5);
    target->zeros();
    // Finite pairs: (0,0)-(3,4) at 5, (0,0)-(0,1) at 1, (3,4)-(0,1) at sqrt(18).
    GridInterpolator g({{0, 0, 1}, {3, 4, 2}, {kInf, 2, 3}, {0, 1, 4}, {1, kNaN, 5}}, rect(4, 4), target, {}, {});
    const std::string text = g.dump_data_statistics();
    EXPECT_NE(text.find("\ndistance_max: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndistance_min: 1\n"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Parameters outside their rule

struct ParamRow {
    const char* key;
    double value;
    const char* message;
};

class RefusedParameter : public testing::TestWithParam<ParamRow> {};

TEST_P(RefusedParameter, WithAClearMessageLikeAWrongType) {
    const ParamRow& row = GetParam();
    auto target = std::make_shared<Matrix<double>>(5, 5);
    target->zeros();
    GridInterpolator g({{0, 0, 1}, {4, 4, 2}}, rect(4, 4), target, {}, {});
    const auto before = g.params();
    // "detail_level" sorts before both keys and is applied; the refused key
    // keeps its value, as a value of the wrong type does.
    const std::string what = message_of([&] {
        g.update_grid_params({{"detail_level", static_cast<signed char>(3)}, {row.key, row.value}});
    });
    EXPECT_NE(what.find(row.message), std::string::npos) << row.key << " " << row.value << ": " << what;
    EXPECT_NE(what.find("Function: update_grid_params"), std::string::npos) << what;
    const auto after = g.params();
    EXPECT_EQ(std::any_cast<signed char>(after.at("detail_level")), 3);
    for (const char* key : {"residual", "eps_max", "fill_value"}) {
        EXPECT_EQ(std::any_cast<double>(after.at(key)), std::any_cast<double>(before.at(key))) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(
    OutsideTheirRule, RefusedParameter,
    testing::Values(ParamRow{"residual", kNaN, "The residual must be a finite number, 0 or above"},
                    ParamRow{"residual", kInf, "The residual must be a finite number, 0 or above"},
                    ParamRow{"residual", -kInf, "The residual must be a finite number, 0 or above"},
                    // Below 0 no pass change would ever stop the run.
                    ParamRow{"residual", -1e-4, "The residual must be a finite number, 0 or above"},
                    ParamRow{"residual", -std::numeric_limits<double>::denorm_min(),
                             "The residual must be a finite number, 0 or above"},
                    ParamRow{"fill_value", kNaN, "The fill value must be a finite number"},
                    ParamRow{"fill_value", kInf, "The fill value must be a finite number"},
                    ParamRow{"fill_value", -kInf, "The fill value must be a finite number"}));

// The residual rule the library and the tool share, at its edges.
TEST(ResidualRule, FiniteAndNotNegative) {
    const struct {
        double residual;
        bool valid;
    } rows[] = {{0.0, true},   {-0.0, true},  {1e-300, true},
                {1e9, true},   {-1e-300, false}, {-1.0, false},
                {kNaN, false}, {kInf, false},  {-kInf, false}};
    for (const auto& row : rows) EXPECT_EQ(qel::valid_residual(row.residual), row.valid) << row.residual;
}

// ---------------------------------------------------------------------------
// Samples that cannot be used

// Adding a sample that cannot be used changes nothing: the grid is that of
// the usable samples alone, bit for bit. 21 x 21 with 100 samples runs
// without a coarse stage with or without the extra sample.
struct ExtraRow {
    const char* why;
    Point3D sample;
    bool first;  // put before the others (else after)
};

class UnusableSample : public testing::TestWithParam<ExtraRow> {};

TEST_P(UnusableSample, LeavesTheGridAsWithoutIt) {
    const ExtraRow& row = GetParam();
    const auto usable = samples_of_surface(100, 4);
    Pipeline plain(21, 21, usable, rect(1000, 1000));
    plain.g->start(InterpolationMethod::MinimumCurvature);
    ASSERT_TRUE(plain.g->is_succeeded());

    std::vector<Point3D> withBad = usable;
    withBad.insert(row.first ? withBad.begin() : withBad.end(), row.sample);
    Pipeline bad(21, 21, withBad, rect(1000, 1000));
    bad.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(bad.g->is_succeeded()) << row.why;
    EXPECT_EQ(bad.values(), plain.values()) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, UnusableSample,
    testing::Values(
        // A NaN z is bound and then counts as empty; the next point replaces it.
        ExtraRow{"NaN z first", {503.3, 497.1, kNaN}, true},
        ExtraRow{"+inf z", {503.3, 497.1, kInf}, false}, ExtraRow{"-inf z first", {503.3, 497.1, -kInf}, true},
        ExtraRow{"+inf z on a node", {500.0, 500.0, kInf}, false}, ExtraRow{"NaN x", {kNaN, 497.1, 120}, false},
        ExtraRow{"+inf x", {kInf, 497.1, 120}, false}, ExtraRow{"-inf y", {503.3, -kInf, 120}, true}));

// No usable sample: nothing to grid, and a grid of the fill value is no
// result.
struct NoDataRow {
    const char* why;
    std::vector<Point3D> samples;
    std::vector<Fault> faults;
};

class NoUsableSample : public testing::TestWithParam<NoDataRow> {};

TEST_P(NoUsableSample, StartFailsClearly) {
    const NoDataRow& row = GetParam();
    Pipeline r(11, 11, row.samples, rect(10, 10), row.faults);
    const std::string what = message_of([&] { r.g->start(InterpolationMethod::MinimumCurvature); });
    EXPECT_NE(what.find("No usable sample"), std::string::npos) << row.why << ": " << what;
    EXPECT_NE(what.find("Function: start"), std::string::npos) << what;
    EXPECT_FALSE(r.g->is_end()) << row.why;
    EXPECT_FALSE(r.g->is_succeeded()) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoUsableSample,
    testing::Values(NoDataRow{"every z NaN", {{1.5, 2.5, kNaN}, {7.2, 3.3, kNaN}}, {}},
                    NoDataRow{"every z infinite", {{1.5, 2.5, kInf}, {7.2, 3.3, -kInf}}, {}},
                    NoDataRow{"every position not finite", {{kNaN, 2.5, 1}, {7.2, kInf, 2}}, {}},
                    NoDataRow{"all outside the area", {{-30, 2.5, 1}, {7.2, 40, 2}, {25, 25, 3}}, {}},
                    NoDataRow{"all inside a closed fault",
                              {{4.5, 4.5, 1}, {5.2, 5.7, 2}},
                              {Fault("box", {{3.5, 3.5}, {6.5, 3.5}, {6.5, 6.5}, {3.5, 6.5}, {3.5, 3.5}})}}));

// Samples that share their nodes bind by the nearest-point rule, so the
// grid honours only the first of them; the surface through one value is
// that value, within the data range 10 ... 59 everywhere.
struct SharedRow {
    const char* why;
    double x, y;
    std::size_t nodes;
};

class SharedLocation : public testing::TestWithParam<SharedRow> {};

TEST_P(SharedLocation, GivesAGridWithinTheDataRange) {
    const SharedRow& row = GetParam();
    std::vector<Point3D> samples;
    for (int k = 0; k < 50; ++k) samples.emplace_back(row.x, row.y, 10.0 + k);
    Pipeline r(row.nodes, row.nodes, samples, rect(1000, 1000));
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_succeeded()) << row.why;
    for (const double v : r.values()) ASSERT_EQ(v, 10.0) << row.why;
}

INSTANTIATE_TEST_SUITE_P(Locations, SharedLocation,
                         testing::Values(SharedRow{"between nodes", 503.3, 497.1, 101},
                                         SharedRow{"on a node", 500.0, 500.0, 51},
                                         SharedRow{"on a node, small grid", 500.0, 500.0, 21},
                                         SharedRow{"at a corner", 0.0, 0.0, 101},
                                         SharedRow{"on the far border", 1000.0, 613.7, 41}));

// ---------------------------------------------------------------------------
// The result check

struct CheckRow {
    const char* why;
    std::vector<double> values;
    std::pair<double, double> range;
    std::size_t nonFinite, outOfRange;
};

class ResultCheckTable : public testing::TestWithParam<CheckRow> {};

TEST_P(ResultCheckTable, CountsGarbageNodes) {
    const CheckRow& row = GetParam();
    qel::ResultCheck check;
    for (const double v : row.values) check.add(v, row.range);
    EXPECT_EQ(check.nonFinite, row.nonFinite) << row.why;
    EXPECT_EQ(check.outOfRange, row.outOfRange) << row.why;
    EXPECT_EQ(check.sound(), row.nonFinite == 0 && row.outOfRange == 0) << row.why;
    EXPECT_EQ(check.reason(row.range).empty(), check.sound()) << row.why;
}

// Data range 10 ... 20, width 10: values from 0 to 30 are accepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResultCheckTable,
    testing::Values(CheckRow{"inside the range", {10, 15, 20}, {10, 20}, 0, 0},
                    CheckRow{"overshoot up to the width", {0, 30, 25}, {10, 20}, 0, 0},
                    CheckRow{"just beyond the width", {-1e-9, 30.000001}, {10, 20}, 0, 2},
                    CheckRow{"NaN, +inf, -inf", {kNaN, kInf, -kInf, 12}, {10, 20}, 3, 0},
                    CheckRow{"constant data: any other value", {5, 5, 5.5}, {5, 5}, 0, 1},
                    CheckRow{"no data: finiteness only", {1e300, -1e300, kNaN}, {kNaN, kNaN}, 1, 0}));

TEST(ResultCheck, ReasonNamesBothCounts) {
    qel::ResultCheck check;
    for (const double v : {kNaN, 1e9, 3.0}) check.add(v, {1, 5});
    EXPECT_EQ(check.reason({1, 5}),
              "Result rejected: 1 nodes are not finite; 1 nodes lie beyond the data range 1 ... 5 by more than its width");
}

// Whole runs: a grid that is not finite is a failed run, and the report
// says why; blanked fault nodes are no values and do not count.
TEST(ResultCheck, OverflowingSampleFailsTheRun) {
    auto samples = samples_of_surface(300, 4);
    // z 1e308: the equations' sums overflow to infinity and then NaN.
    samples.emplace_back(503.3, 497.1, 1e308);
    Pipeline r(41, 41, samples, rect(1000, 1000));
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_end());
    EXPECT_FALSE(r.g->is_succeeded());
    const std::string report = r.g->report();
    EXPECT_EQ(report.rfind("Iteration: ", 0), 0u) << report;
    EXPECT_NE(report.find("interpolations Failed\nResult rejected: "), std::string::npos) << report;
    EXPECT_NE(report.find(" nodes are not finite\n"), std::string::npos) << report;
    const std::string rejection = r.g->result_rejection();
    EXPECT_EQ(rejection.rfind("Result rejected: ", 0), 0u) << rejection;
    EXPECT_NE(report.find(rejection + "\n"), std::string::npos) << report;
}

TEST(ResultCheck, BlankedFaultNodesAreNoGarbage) {
    // A closed fault outline: the nodes in or on it are blanked to +inf.
    Pipeline r(41, 41, samples_of_surface(300, 4), rect(1000, 1000),
          {Fault("box", {{300, 300}, {300, 600}, {600, 600}, {600, 300}, {300, 300}})});
    r.g->update_grid_params({{"fault_edge_level", static_cast<signed char>(0)}});
    r.g->start(InterpolationMethod::MinimumCurvature);
    EXPECT_TRUE(r.g->is_succeeded());
    std::size_t blanked = 0;
    for (const double v : r.values()) blanked += v == kInf ? 1 : 0;
    EXPECT_EQ(blanked, 13u * 13u);  // nodes 12 ... 24 in both directions
    EXPECT_EQ(r.g->report().find("Result rejected"), std::string::npos);
}

// A run that settles with a grid far outside its data is no success. With a
// residual of 1e9 any run settles as soon as the rate of its changes is
// measured (a NaN change ends it at once); the first estimate then decides.
// Samples of sin + cos lie within -2 ... 2.
struct StopRow {
    const char* why;
    double spike;  // first estimate at node (10, 10); 0 elsewhere
    bool succeeded;
    std::size_t passes;
};

class StopOnThreshold : public testing::TestWithParam<StopRow> {};

TEST_P(StopOnThreshold, SucceedsOnlyWithASoundGrid) {
    const StopRow& row = GetParam();
    halvern_test::Case c;
    c.rows = 24;
    c.columns = 29;
    c.width = 28.0;
    c.height = 23.0;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> ux(0.0, 28.0), uy(0.0, 23.0);
    for (int n = 0; n < 60; ++n) {
        const double x = ux(gen), y = uy(gen);
        c.samples.emplace_back(x, y, std::sin(x / 5) + std::cos(y / 4));
    }
    c.residual = 1e9;
    halvern_test::Inputs run = halvern_test::make_run(c);
    (*run.grid)(10, 10) = row.spike;
    halvern_test::start_member(run);
    EXPECT_EQ(halvern_test::Access::state(*run.interpolator).passes, row.passes) << row.why;
    EXPECT_EQ(run.interpolator->is_succeeded(), row.succeeded) << row.why;
    EXPECT_EQ(run.interpolator->report().find("Result rejected") == std::string::npos, row.succeeded) << row.why;
    EXPECT_EQ(run.interpolator->result_rejection().empty(), row.succeeded) << row.why;
}

INSTANTIATE_TEST_SUITE_P(Rows, StopOnThreshold,
                         testing::Values(StopRow{"first estimate 0: within the data", 0.0, true,
                                                 qel::SettleRule::first_estimate},
                                         StopRow{"a spike of 1e6 stays far beyond the data", 1e6, false,
                                                 qel::SettleRule::first_estimate},
                                         StopRow{"a NaN node spreads", kNaN, false, 1}));

}  // namespace
