#pragma once
// The test programs' and benchmarks' one way into the interpolator's private
// stages and members.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interpolator/constraint_literal.h"
#include "interpolator/fault_impact_literal.h"
#include "qegridinterpolator.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"

namespace qel {

struct GridInterpolatorTestAccess {
    using MatrixPtr = GridInterpolator::MatrixPtr;
    using ConstraintPtr = GridInterpolator::ConstraintPtr;
    // The constraint stage as `start` runs it, with the fan-out assuming
    // `threads` hardware threads (0: the system's); indexed false runs the
    // literal one-offer-at-a-time form with plain fault scans instead.
    static void build(GridInterpolator& g, MatrixPtr grid, ConstraintPtr& c, unsigned threads = 0, bool indexed = true) {
        if (!indexed) {
            halvern_test::literal_constraints(g.geometry_of(*grid), g.randomPoints, g.breakLines, g.faults, *grid, c,
                                              [&g](ConstraintPtr& m, std::size_t column, std::size_t row, double dx,
                                                   double dy, const Point3D& p) {
                                                  g.setup_constraint_point(m, column, row, dx, dy, p);
                                              });
            return;
        }
        RunContext run = g.run_context();
        run.hardwareThreads = threads;
        g.build_constraint_matrix(grid, c, run);
    }
    // The constraint stage's own function with the points offered
    // `slicePoints` at a time.
    static void build_sliced(GridInterpolator& g, MatrixPtr grid, ConstraintPtr& c, unsigned threads,
                             std::size_t slicePoints) {
        RunContext run = g.run_context();
        run.hardwareThreads = threads;
        build_constraints(g.geometry_of(*grid), g.randomPoints, g.breakLines, g.faults, run, *grid, c, slicePoints);
    }
    static void setup(GridInterpolator& g, ConstraintPtr& c, std::size_t column, std::size_t row, double dx, double dy,
                      const Point3D& p) {
        g.setup_constraint_point(c, column, row, dx, dy, p);
    }
    static std::vector<Point3D> generate(GridInterpolator& g, const BreakLine& line) {
        return g.generate_constraint_points(line);
    }
    static MatrixPtr target(GridInterpolator& g) { return g.targetMatrixPtr; }
    static std::size_t detect_estimate_factor(GridInterpolator& g) { return g.detect_estimate_factor(); }
    static void interpolate_estimate_2_target(GridInterpolator& g) { g.interpolate_estimate_2_target(); }
    static void set_estimate(GridInterpolator& g, std::shared_ptr<Matrix<double>> m, std::size_t factor) {
        g.estimateMatrixPtr = std::move(m);
        g.settings.estimateFactor = factor;
    }
    static std::size_t estimate_factor(const GridInterpolator& g) { return g.settings.estimateFactor; }
    static void set_fill_value(GridInterpolator& g, double v) { g.settings.fillValue = v; }
    static void estimate_gradients_surface(GridInterpolator& g, std::shared_ptr<Matrix<double>>& m) {
        g.estimate_gradients_surface(m);
    }
    static std::vector<Point3D>& position_points(GridInterpolator& g) { return g.sample_positions(); }
    // The list as held, without deriving it.
    static const std::vector<Point3D>& held_positions(const GridInterpolator& g) { return g.positionPoints; }
    static bool positions_pending(const GridInterpolator& g) { return g.positionsPending; }
    static std::pair<double, double> z_range(const GridInterpolator& g) { return g.zMinMax; }
    static void set_corner_weight(GridInterpolator& g, std::size_t w) { g.settings.cornerWeight = w; }
    // The fault-impact stage, or with indexed false its literal form with
    // plain scans over every fault.
    static void build(GridInterpolator& g, MatrixPtr& inFault, MatrixPtr& affect, bool indexed = true) {
        if (!indexed) {
            halvern_test::literal_fault_impact(g.geometry_of(*g.targetMatrixPtr), g.faults, inFault, affect);
            return;
        }
        g.build_fault_impact_matrix(g.targetMatrixPtr, inFault, affect);
    }
    // The fault-impact stage with its rows split for `threads` hardware
    // threads (0: the system's).
    static void build_fault_impact_threads(GridInterpolator& g, MatrixPtr& inFault, MatrixPtr& affect,
                                           unsigned threads) {
        RunContext run = g.run_context();
        run.hardwareThreads = threads;
        build_fault_impact(g.geometry_of(*g.targetMatrixPtr), g.faults, run, inFault, affect);
    }
    static void update_edge_node(GridInterpolator& g, GridInterpolator::MatrixPtr& m, EdgeNodeValueMethod method) {
        g.update_edge_node(m, method);
    }
    static void update_nan_node(GridInterpolator& g, GridInterpolator::MatrixPtr& m) { g.update_nan_node(m); }
    // Sets the members that an iteration run leaves behind, so that the
    // reports can be checked without running one.
    static void set_run(GridInterpolator& g, std::size_t passes, bool ok, std::size_t noData,
                        std::chrono::microseconds duration) {
        g.iterationCount = passes;
        g.succeeded = ok;
        g.noDataNodes = noData;
        g.startTime = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
        g.endTime = g.startTime + duration;
    }
    static void set_z_range(GridInterpolator& g, double lo, double hi) { g.zMinMax = {lo, hi}; }
    static std::mutex& result_mutex(GridInterpolator& g) { return g.resultMutex; }
    static void scale_estimate(GridInterpolator& g) { g.scale_estimate(); }
    static void set_estimate_factor(GridInterpolator& g, std::size_t f) { g.settings.estimateFactor = f; }
    static void clear_samples(GridInterpolator& g) { g.randomPoints.clear(); }
    static bool has_estimate(const GridInterpolator& g) { return static_cast<bool>(g.estimateMatrixPtr); }
    static std::vector<Point3D> nearest(GridInterpolator& g, std::size_t column, std::size_t row,
                                        std::size_t minimum, std::size_t maximum) {
        return g.get_nearest_samples(column, row, minimum, maximum);
    }
    static std::vector<Point3D> in_range(GridInterpolator& g, std::size_t column, std::size_t row, double dx,
                                         double dy, const std::vector<Point3D>& points, double radius) {
        return g.get_range_samples(column, row, dx, dy, points, radius);
    }
    static std::map<std::size_t, Point3D> hash_map(GridInterpolator& g, const std::vector<Point3D>& points) {
        return g.points_hash_map(points);
    }
    static void generate_grid_params(GridInterpolator& g, GridInterpolator::MatrixPtr m) { g.generate_grid_params(m); }
    static void push_progress(GridInterpolator& g, const std::string& line) { g.push_progress(line); }
    static void push_stage_line(GridInterpolator& g, const char* stage) { g.push_stage_line(stage); }
    static std::size_t corner_weight(const GridInterpolator& g) { return g.settings.cornerWeight; }
    static signed char fault_edge_level(const GridInterpolator& g) { return g.settings.faultEdgeLevel; }
    static const std::map<std::string, double>& statistics(const GridInterpolator& g) { return g.dataStatistics; }
    static const std::vector<Point3D>& position_points(const GridInterpolator& g) { return g.sample_positions(); }
    static const std::vector<double>& x_axis(const GridInterpolator& g) { return g.xAxisValues; }
    static const std::vector<double>& y_axis(const GridInterpolator& g) { return g.yAxisValues; }
    static double grid_ratio(const GridInterpolator& g) { return g.gridRatio; }
    // The interpolator's iteration member, as `start` calls it.
    static void start_interpolation(GridInterpolator& g, MatrixPtr& grid, ConstraintPtr& constraint,
                                    MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                    InterpolationMethod method = InterpolationMethod::MinimumCurvature) {
        g.start_interpolation(grid, constraint, pointInFault, faultAffect, method);
    }
    static std::size_t iteration_count(const GridInterpolator& g) { return g.iterationCount; }
    static std::size_t no_data_nodes(const GridInterpolator& g) { return g.noDataNodes; }
    static double eps_max(const GridInterpolator& g) { return g.eps_max; }
    static double ratio(const GridInterpolator& g) { return g.gridRatio; }
    static MatrixPtr target(const GridInterpolator& g) { return g.targetMatrixPtr; }
    static std::map<std::size_t, GridInterpolatorBlock<double>> blocks(GridInterpolator& g) {
        std::lock_guard<std::mutex> lock(g.blockMutex);
        return g.mockBlocks;
    }
    static void set_blocks(GridInterpolator& g, std::map<std::size_t, GridInterpolatorBlock<double>> blocks) {
        std::lock_guard<std::mutex> lock(g.blockMutex);
        g.mockBlocks = std::move(blocks);
    }
    static void set_fault_edge_level(GridInterpolator& g, signed char level) { g.settings.faultEdgeLevel = level; }
    static void build_fault_impact_matrix(GridInterpolator& g, MatrixPtr grid, MatrixPtr& pointInFault,
                                          MatrixPtr& faultAffect) {
        g.build_fault_impact_matrix(std::move(grid), pointInFault, faultAffect);
    }
    static void build_constraint_matrix(GridInterpolator& g, MatrixPtr grid, ConstraintPtr& constraint) {
        g.build_constraint_matrix(std::move(grid), constraint);
    }
    static std::pair<double, double> spacing(const GridInterpolator& g) { return {g.x_grid_size, g.y_grid_size}; }
    static double fill_value(const GridInterpolator& g) { return g.settings.fillValue; }
    static std::vector<std::string> drain_lines(GridInterpolator& g) {
        std::vector<std::string> lines;
        std::lock_guard<std::mutex> lock(g.messageMutex);
        lines.swap(g.progressMessages);
        return lines;
    }
};

}  // namespace qel
