// Set-up of the grid interpolator: geometry, parameter map, statistics,
// area, progress queue and the fan-out rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interpolator/test_access.h"
#include "qegridinterpolator.h"
#include "qefanout_priv.h"
#include "qesetup_priv.h"
#include "utils/qecores_priv.h"
#include "test_support.h"

namespace {

using qel::GridInterpolator;
using qel::GridInterpolatorTestAccess;
using qel::Point2D;
using qel::Point3D;
using halvern_test::same_bits;
using Access = GridInterpolatorTestAccess;
using Params = std::map<std::string, std::any>;

std::shared_ptr<qel::Matrix<double>> make_target(std::size_t rows, std::size_t columns) {
    auto m = std::make_shared<qel::Matrix<double>>(rows, columns);
    m->zeros();
    return m;
}

// The 3-row, 5-column target over the area x 0 ... 10, y 0 ... 4; the
// samples lie partly outside the area and carry z 1 ... 7.
struct Example {
    std::vector<Point3D> samples{{1, 1, 3}, {9, 3, 7}, {-5, 8, 1}};
    std::vector<Point2D> area{{0, 0}, {10, 0}, {10, 4}, {0, 4}};
    std::shared_ptr<qel::Matrix<double>> target = make_target(3, 5);
    GridInterpolator g{samples, area, target, {}, {}};
};

TEST(SetupTest, ParamsOfTheThreeByFiveExample) {
    Example ex;
    Params p = ex.g.params();
    const std::set<std::string> keys{"x_min",       "x_max",          "y_min",    "y_max",     "z_min",
                                     "z_max",       "x_nodes",        "y_nodes",  "x_grid_size", "y_grid_size",
                                     "max_iterations", "residual",    "eps_max",  "fill_value", "use_multi_threads",
                                     "detail_level"};
    std::set<std::string> got;
    for (const auto& [key, value] : p) got.insert(key);
    EXPECT_EQ(got, keys);
    // The area wins over the samples for x and y; z comes from the samples.
    EXPECT_EQ(std::any_cast<double>(p["x_min"]), 0.0);
    EXPECT_EQ(std::any_cast<double>(p["x_max"]), 10.0);
    EXPECT_EQ(std::any_cast<double>(p["y_min"]), 0.0);
    EXPECT_EQ(std::any_cast<double>(p["y_max"]), 4.0);
    EXPECT_EQ(std::any_cast<double>(p["z_min"]), 1.0);
    EXPECT_EQ(std::any_cast<double>(p["z_max"]), 7.0);
    EXPECT_EQ(std::any_cast<std::size_t>(p["x_nodes"]), 5u);
    EXPECT_EQ(std::any_cast<std::size_t>(p["y_nodes"]), 3u);
    EXPECT_EQ(std::any_cast<double>(p["x_grid_size"]), 2.5);
    EXPECT_EQ(std::any_cast<double>(p["y_grid_size"]), 2.0);
    EXPECT_EQ(std::any_cast<std::size_t>(p["max_iterations"]), 30u);  // 2 * 3 * 5
    EXPECT_EQ(std::any_cast<double>(p["residual"]), 0.0001);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(p["eps_max"]), 0.0001 * 6.0);
    EXPECT_EQ(std::any_cast<double>(p["fill_value"]), 0.0);
    EXPECT_EQ(std::any_cast<bool>(p["use_multi_threads"]), true);
    EXPECT_EQ(std::any_cast<signed char>(p["detail_level"]), 0);

    EXPECT_EQ(Access::state(ex.g).xAxis, (std::vector<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_EQ(Access::state(ex.g).yAxis, (std::vector<double>{0, 2, 4}));
    // r = x_grid_size / y_grid_size.
    EXPECT_DOUBLE_EQ(halvern_test::param<double>(ex.g, "x_grid_size") / halvern_test::param<double>(ex.g, "y_grid_size"),
                     1.25);
    // Grid coordinates: ((x - x_min) / 2.5, (y - y_min) / 2), z unchanged.
    const auto& pos = Access::positions(ex.g);
    ASSERT_EQ(pos.size(), 3u);
    EXPECT_DOUBLE_EQ(pos[0].x, 0.4);
    EXPECT_DOUBLE_EQ(pos[0].y, 0.5);
    EXPECT_EQ(pos[0].z, 3.0);
    EXPECT_DOUBLE_EQ(pos[2].x, -2.0);
    EXPECT_DOUBLE_EQ(pos[2].y, 4.0);
    EXPECT_EQ(ex.g.matrix(), ex.target);
}

TEST(SetupTest, WithoutAreaTheSamplesGiveTheRange) {
    auto target = make_target(2, 2);
    GridInterpolator g({{1, 2, 5}, {3, 7, 5}}, {}, target, {}, {});
    Params p = g.params();
    EXPECT_EQ(std::any_cast<double>(p["x_min"]), 1.0);
    EXPECT_EQ(std::any_cast<double>(p["y_max"]), 7.0);
    EXPECT_EQ(std::any_cast<double>(p["x_grid_size"]), 2.0);
    EXPECT_EQ(std::any_cast<double>(p["y_grid_size"]), 5.0);
    // A flat sample set gives eps_max 0.
    EXPECT_EQ(std::any_cast<double>(p["eps_max"]), 0.0);
}

TEST(SetupTest, EveryKnownKeyTakesItsExactType) {
    Example ex;
    const Params values{{"max_iteration", std::size_t{20000}},
                        {"residual", 0.01},
                        {"fill_value", -3.5},
                        {"use_multi_threads", false},
                        {"fault_edge_level", static_cast<signed char>(2)},
                        {"estimate_factor", 4},
                        {"corner_weight", static_cast<short>(9)},
                        {"detail_level", static_cast<signed char>(1)}};
    ex.g.update_grid_params(values);
    Params p = ex.g.params();
    EXPECT_EQ(std::any_cast<std::size_t>(p["max_iterations"]), 20000u);
    EXPECT_EQ(std::any_cast<double>(p["residual"]), 0.01);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(p["eps_max"]), 0.06);  // 0.01 * (7 - 1)
    EXPECT_EQ(std::any_cast<double>(p["fill_value"]), -3.5);
    EXPECT_EQ(std::any_cast<bool>(p["use_multi_threads"]), false);
    EXPECT_EQ(std::any_cast<signed char>(p["detail_level"]), 1);
    // The keys `params` does not report, as update_grid_params applies them.
    qel::GridSettings settings;
    double epsMax = 0.0;
    qel::apply_grid_params(values, settings, {1.0, 7.0}, epsMax);
    EXPECT_EQ(settings.faultEdgeLevel, 2);
    EXPECT_EQ(settings.estimateFactor, 4u);
    EXPECT_EQ(settings.cornerWeight, 9u);
    EXPECT_DOUBLE_EQ(epsMax, 0.06);
    // Not among the output keys.
    EXPECT_EQ(p.count("fault_edge_level") + p.count("estimate_factor") + p.count("corner_weight"), 0u);
}

TEST(SetupTest, NegativeFactorsWidenWithTheirSign) {
    qel::GridSettings settings;
    double epsMax = 0.0;
    qel::apply_grid_params({{"estimate_factor", -1}, {"corner_weight", static_cast<short>(-2)}}, settings, {1.0, 7.0},
                           epsMax);
    EXPECT_EQ(settings.estimateFactor, std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(settings.cornerWeight, std::numeric_limits<std::size_t>::max() - 1);
}

// A value of another type throws std::bad_any_cast; the keys before it in key
// order stay applied, the ones after it are not read. Each row puts one wrong
// type into a map that otherwise sets every known key.
TEST(SetupTest, WrongTypeThrowsAfterTheEarlierKeys) {
    struct Key {
        const char* key;
        std::any good;
        std::any wrong;
        bool (*applied)(const qel::GridSettings&);
    };
    const Key keys[] = {  // in key order
        {"corner_weight", static_cast<short>(11), 3,  // int, not short
         [](const qel::GridSettings& s) { return s.cornerWeight == 11; }},
        {"detail_level", static_cast<signed char>(2), static_cast<char>(2),  // char, not signed char
         [](const qel::GridSettings& s) { return s.detailLevel == 2; }},
        {"estimate_factor", 5, std::size_t{5},  // size_t, not int
         [](const qel::GridSettings& s) { return s.estimateFactor == 5; }},
        {"fault_edge_level", static_cast<signed char>(3), 3,  // int, not signed char
         [](const qel::GridSettings& s) { return s.faultEdgeLevel == 3; }},
        {"fill_value", -9.0, -9,  // int, not double
         [](const qel::GridSettings& s) { return s.fillValue == -9.0; }},
        {"max_iteration", std::size_t{77}, 77,  // int, not size_t
         [](const qel::GridSettings& s) { return s.maxIteration == 77; }},
        {"residual", 0.5, 0.5f,  // float, not double
         [](const qel::GridSettings& s) { return s.residual == 0.5; }},
        {"use_multi_threads", false, 0,  // int, not bool
         [](const qel::GridSettings& s) { return !s.useMultiThreads; }},
    };
    for (std::size_t wrong = 0; wrong < std::size(keys); ++wrong) {
        SCOPED_TRACE(keys[wrong].key);
        qel::GridSettings settings;
        double epsMax = 0.0;
        Params values{{"a_unknown_key", 1}};
        for (std::size_t k = 0; k < std::size(keys); ++k) values[keys[k].key] = k == wrong ? keys[k].wrong : keys[k].good;
        EXPECT_THROW(qel::apply_grid_params(values, settings, {1.0, 7.0}, epsMax), std::bad_any_cast);
        for (std::size_t k = 0; k < std::size(keys); ++k) {
            EXPECT_EQ(keys[k].applied(settings), k < wrong) << keys[k].key;
        }
    }
}

TEST(SetupTest, UnknownKeysChangeNothing) {
    Example ex;
    const Params before = ex.g.params();
    ex.g.update_grid_params({{"max_iterations", std::size_t{7}}, {"Residual", 3.0}, {"", 1}});
    Params after = ex.g.params();
    EXPECT_EQ(std::any_cast<std::size_t>(after["max_iterations"]), std::any_cast<std::size_t>(before.at("max_iterations")));
    EXPECT_EQ(std::any_cast<double>(after["residual"]), std::any_cast<double>(before.at("residual")));
}

// The grid parameters of a matrix over the example's area, which the
// interpolator keeps whenever it derives them: a pass limit of twice the
// matrix's nodes, and its spacing.
TEST(SetupTest, GridParamsResetThePassLimit) {
    Example ex;
    const double residual = halvern_test::param<double>(ex.g, "residual");
    const auto coarse = qel::grid_params(2, 3, ex.area, ex.samples, residual);
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->maxIteration, 12u);  // 2 * 2 * 3
    EXPECT_EQ(coarse->geometry.dx, 5.0);
    const auto target = qel::grid_params(3, 5, ex.area, ex.samples, residual);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->maxIteration, 30u);
    // A matrix without nodes has none.
    EXPECT_FALSE(qel::grid_params(0, 4, ex.area, ex.samples, residual));
}

TEST(SetupTest, StatisticsBelowAThousandSamplesOnly) {
    const auto samples = [](std::size_t n) {
        std::vector<Point3D> s;
        for (std::size_t k = 0; k < n; ++k) s.emplace_back(static_cast<double>(k % 40), static_cast<double>(k / 40), 1.0);
        return s;
    };
    GridInterpolator below(samples(999), {}, make_target(5, 5), {}, {});
    const auto stats = Access::state(below).statistics;
    EXPECT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats.at("distance_min"), 1.0);  // neighbours on the unit lattice
    EXPECT_DOUBLE_EQ(stats.at("distance_max"), std::hypot(39.0, 24.0));
    GridInterpolator at(samples(1000), {}, make_target(5, 5), {}, {});
    EXPECT_TRUE(Access::state(at).statistics.empty());
}

// Over the area x 0 ... 3, y 0 ... 4.
TEST(SetupTest, StatisticsEdgeCases) {
    const auto statistics = [](const std::vector<Point3D>& samples, std::size_t rows, std::size_t columns) {
        const auto grid = qel::GridGeometry::spanning({0, 3}, {0, 4}, rows, columns);
        return qel::sample_statistics(samples, {0, 3}, {0, 4}, grid.to_grid(samples), columns, rows);
    };
    // Two identical samples: distance 0.
    const auto twins = statistics({{2, 2, 1}, {2, 2, 3}}, 3, 3);
    EXPECT_EQ(twins.at("distance_min"), 0.0);
    EXPECT_EQ(twins.at("distance_max"), 0.0);
    // One sample: no pair, the starting values (diagonal + 1; sqrt(C^2 + R^2) + 1).
    const auto s = statistics({{2, 2, 1}}, 3, 4);
    EXPECT_EQ(s.at("distance_min"), 6.0);
    EXPECT_EQ(s.at("distance_max"), 0.0);
    EXPECT_EQ(s.at("position_distance_min"), 6.0);
    EXPECT_EQ(s.at("position_distance_max"), 0.0);
}

TEST(SetupTest, AreaSetterNeedsTwoPointsAndRecomputesOnlyTheRanges) {
    Example ex;
    ex.g.set_area_points({{100, 100}});
    EXPECT_EQ(std::any_cast<double>(ex.g.params()["x_max"]), 10.0);
    ex.g.set_area_points({{-2, 1}, {20, 9}});
    Params p = ex.g.params();
    EXPECT_EQ(std::any_cast<double>(p["x_min"]), -2.0);
    EXPECT_EQ(std::any_cast<double>(p["x_max"]), 20.0);
    EXPECT_EQ(std::any_cast<double>(p["y_min"]), 1.0);
    EXPECT_EQ(std::any_cast<double>(p["y_max"]), 9.0);
    EXPECT_EQ(std::any_cast<double>(p["x_grid_size"]), 2.5);  // kept until the geometry runs again
}

// The constructor that takes over the samples' list sets up what the copying
// one does, bit for bit: ranges with and without an area (NaN and infinite
// samples take no part in them), the z range, the grid coordinates of the
// samples and the statistics below a thousand samples.
TEST(SetupTest, TakingTheSamplesEqualsCopyingThem) {
    const double setupNaN = std::numeric_limits<double>::quiet_NaN();
    const double setupInf = std::numeric_limits<double>::infinity();
    struct TakeOverCase {
        std::vector<Point3D> samples;
        std::vector<Point2D> area;
        const char* why;
    };
    std::vector<Point3D> many;
    for (int k = 0; k < 1500; ++k) many.emplace_back(k % 37 * 0.7, k % 23 * 1.3, -0.0 + k % 5);
    const TakeOverCase takeOverCases[] = {
        {{{1, 1, 3}, {9, 3, 7}, {-5, 8, 1}}, {{0, 0}, {10, 0}, {10, 4}, {0, 4}}, "the 3 x 5 example"},
        {{{1, 1, 3}, {9, 3, 7}, {-5, 8, 1}}, {}, "no area: the samples' extent"},
        {{{1, setupNaN, 3}, {setupInf, 3, 7}, {2, 8, setupNaN}, {0, -0.0, -0.0}}, {}, "non-finite values skipped"},
        {many, {}, "beyond the statistics' thousand samples"},
    };
    for (const TakeOverCase& row : takeOverCases) {
        SCOPED_TRACE(row.why);
        const auto copiedTarget = make_target(3, 5);
        const auto takenTarget = make_target(3, 5);
        GridInterpolator copied(row.samples, row.area, copiedTarget, {}, {});
        std::vector<Point3D> list = row.samples;
        GridInterpolator taken(std::move(list), row.area, takenTarget, {}, {});
        const auto pc = Access::positions(copied);
        const auto pt = Access::positions(taken);
        ASSERT_EQ(pc.size(), pt.size());
        for (std::size_t k = 0; k < pc.size(); ++k) {
            EXPECT_TRUE(same_bits(pc[k].x, pt[k].x) && same_bits(pc[k].y, pt[k].y) && same_bits(pc[k].z, pt[k].z));
        }
        for (const char* key : {"z_min", "z_max", "x_grid_size", "y_grid_size", "eps_max"}) {
            EXPECT_TRUE(same_bits(halvern_test::param<double>(copied, key), halvern_test::param<double>(taken, key)))
                << key;
        }
        EXPECT_EQ(Access::state(copied).xAxis, Access::state(taken).xAxis);
        EXPECT_EQ(Access::state(copied).yAxis, Access::state(taken).yAxis);
        EXPECT_EQ(Access::state(copied).statistics, Access::state(taken).statistics);
    }
}

// The samples' grid coordinates are derived on first use, with the
// geometry of the last derivation of the grid parameters: (x - x_min) / dx
// and (y - y_min) / dy of that moment, z kept, also after the area changed
// (the area setter recomputes only the ranges), and anew after the grid
// parameters are derived again (as the coarse first estimate does at its
// end, from the area as it is then).
TEST(SetupTest, SampleGridCoordinatesUseTheGeometryOfTheirDerivation) {
    std::vector<Point3D> samples;
    for (int k = 0; k < 1200; ++k) samples.emplace_back(0.37 * (k % 53) - 1.0, 0.29 * (k % 41) + 0.5, k * 0.5 - 3.0);
    const std::vector<Point2D> area{{-1, 0}, {19, 0}, {19, 12}, {-1, 12}};
    // The literal form: x 0 at -1, spacing 20 / 4; y 0 at 0, spacing 12 / 2.
    const auto expect_positions = [&](const std::vector<Point3D>& got, double x0, double dx, double y0, double dy) {
        ASSERT_EQ(got.size(), samples.size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            differing += !same_bits(got[k].x, (samples[k].x - x0) / dx) ||
                         !same_bits(got[k].y, (samples[k].y - y0) / dy) || !same_bits(got[k].z, samples[k].z);
        }
        EXPECT_EQ(differing, 0u);
    };
    {
        SCOPED_TRACE("derived after the area changed");
        GridInterpolator g(samples, area, make_target(3, 5), {}, {});
        EXPECT_EQ(Access::state(g).heldPositions, 0u);  // 1200 samples: no statistics at set-up
        g.set_area_points({{-3, -2}, {40, 40}});
        expect_positions(Access::positions(g), -1.0, 20.0 / 4, 0.0, 12.0 / 2);
    }
    {
        SCOPED_TRACE("derived again with the grid parameters");
        GridInterpolator g(samples, area, make_target(3, 5), {}, {});
        expect_positions(Access::positions(g), -1.0, 20.0 / 4, 0.0, 12.0 / 2);
        g.set_area_points({{-3, -2}, {37, 38}});
        g.update_grid_params({{"estimate_factor", 2}});
        Access::scale_estimate(g);
        EXPECT_EQ(Access::state(g).heldPositions, 0u);
        expect_positions(Access::positions(g), -3.0, 40.0 / 4, -2.0, 40.0 / 2);
    }
}

TEST(SetupTest, ConstructionNeedsATarget) {
    EXPECT_THROW(GridInterpolator({{1, 1, 1}}, {}, nullptr, {}, {}), std::invalid_argument);
    GridInterpolator empty;
    EXPECT_EQ(empty.matrix(), nullptr);
    EXPECT_EQ(std::any_cast<std::size_t>(empty.params()["x_nodes"]), 0u);
    EXPECT_FALSE(empty.is_end());
    EXPECT_FALSE(empty.is_succeeded());
    empty.abort();
    EXPECT_FALSE(empty.is_end());
}

TEST(SetupTest, ProgressQueueDrainsOnce) {
    GridInterpolator g;
    EXPECT_EQ(g.get_progress_msg(), "");
    std::vector<std::string> queue{"a", "b", "done:\n"};
    EXPECT_EQ(qel::drain_progress(queue), "a\nb\ndone:\n\n");
    EXPECT_EQ(qel::drain_progress(queue), "");
}

TEST(SetupTest, StageLineIsTimeBlankQualifiedName) {
    const std::string text = qel::stage_line_text("build_constraint_matrix") + "\n";
    const std::string name = " qel::GridInterpolator::build_constraint_matrix\n";
    ASSERT_EQ(text.size(), 19 + name.size());
    EXPECT_EQ(text.substr(19), name);
    // "%F %X": YYYY-MM-DD HH:MM:SS
    const std::string time = text.substr(0, 19);
    for (std::size_t k = 0; k < time.size(); ++k) {
        SCOPED_TRACE(k);
        if (k == 4 || k == 7) {
            EXPECT_EQ(time[k], '-');
        } else if (k == 10) {
            EXPECT_EQ(time[k], ' ');
        } else if (k == 13 || k == 16) {
            EXPECT_EQ(time[k], ':');
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[k])));
        }
    }
}

TEST(SetupTest, TaskCountIsOneAndAHalfTimesTheHardware) {
    const struct {
        unsigned hardware;
        std::size_t tasks;
    } rows[] = {{0, 1}, {1, 1}, {2, 3}, {4, 6}, {8, 12}, {3, 4}};  // 3 * 1.5 = 4.5 truncates
    for (const auto& row : rows) EXPECT_EQ(qel::task_count(row.hardware), row.tasks) << row.hardware;
}

TEST(SetupTest, TaskRangesGiveTheRestToTheLast) {
    const struct {
        unsigned hardware;
        std::size_t n;
        std::vector<std::size_t> sizes;
    } rows[] = {
        {4, 10, {1, 1, 1, 1, 1, 5}},   // 10 / 6 = 1
        {0, 10, {10}},                 // a reported 0 gives one task
        {1, 7, {7}},
        {2, 2, {0, 0, 2}},             // n below the task count
        {8, 24, std::vector<std::size_t>(12, 2)},
        {8, 0, std::vector<std::size_t>(12, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.hardware);
        const std::size_t tasks = qel::task_count(row.hardware);
        ASSERT_EQ(tasks, row.sizes.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < tasks; ++i) {
            const auto [first, end] = qel::task_range(row.n, tasks, i);
            EXPECT_EQ(first, next);
            EXPECT_EQ(end - first, row.sizes[i]);
            next = end;
        }
        EXPECT_EQ(next, row.n);
    }
}

// Every task runs once over its range, as many at once as the process has
// cores (each waits here until that many have come), and the results add
// up.
TEST(SetupTest, FanOutRunsEveryTaskOnceAndUpToACoreEachAtOnce) {
    const std::size_t cores = qel::detail::usable_cores();
    for (const std::size_t tasks : {std::size_t{1}, std::size_t{3}, std::size_t{12}, 2 * cores + 1}) {
        SCOPED_TRACE(tasks);
        const std::size_t together = std::min(tasks, cores);
        std::mutex mutex;
        std::condition_variable arrived;
        std::size_t waiting = 0;
        std::vector<std::pair<std::size_t, std::size_t>> ranges(tasks);
        std::vector<int> runs(tasks, 0);
        bool allMet = true;
        const std::size_t total = qel::fan_out(100, tasks, [&](std::size_t t, std::size_t first, std::size_t end) {
            std::unique_lock<std::mutex> lock(mutex);
            ranges[t] = {first, end};
            ++runs[t];
            ++waiting;
            arrived.notify_all();
            allMet = arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= together; }) && allMet;
            return end - first;
        });
        EXPECT_EQ(total, 100u);
        EXPECT_TRUE(allMet);
        for (std::size_t t = 0; t < tasks; ++t) {
            EXPECT_EQ(runs[t], 1) << t;
            EXPECT_EQ(ranges[t], qel::task_range(100, tasks, t)) << t;
        }
    }
}

// Of several failing tasks the first in start order reports, and only once
// every task has ended.
TEST(SetupTest, FanOutRethrowsTheFirstTasksErrorAfterAll) {
    std::atomic<int> ended{0};
    try {
        qel::fan_out(12, 6, [&](std::size_t t, std::size_t, std::size_t) -> std::size_t {
            if (t == 4) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ++ended;
                throw std::runtime_error("four");
            }
            ++ended;
            if (t == 1) throw std::invalid_argument("one");
            return 0;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "one");
    }
    EXPECT_EQ(ended.load(), 6);
}

// Fan-outs of several threads at once, and one inside another's task, each
// get their own results.
TEST(SetupTest, FanOutsOfSeveralCallersStaySeparate) {
    const auto sum_of = [](std::size_t n) {
        return qel::fan_out(n, 5, [](std::size_t, std::size_t first, std::size_t end) {
            std::size_t s = 0;
            for (std::size_t k = first; k < end; ++k) s += k;
            return s;
        });
    };
    std::vector<std::size_t> sums(8, 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int repeat = 0; repeat < 50; ++repeat) {
                sums[c] = qel::fan_out(4, 4, [&](std::size_t, std::size_t first, std::size_t end) {
                    std::size_t s = 0;
                    for (std::size_t k = first; k < end; ++k) s += sum_of(100 * (c + 1) + k);
                    return s;
                });
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (std::size_t c = 0; c < sums.size(); ++c) {
        std::size_t expected = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t n = 100 * (c + 1) + k;
            expected += n * (n - 1) / 2;
        }
        EXPECT_EQ(sums[c], expected) << c;
    }
}

}  // namespace
