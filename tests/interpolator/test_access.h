#pragma once
// The test programs' and benchmarks' one way into the interpolator's private
// members: the private operations of its own (constraint offers, coarse
// stage, queries, set-up), the members that gather a stage's inputs, and run
// state that the public interface does not report. The stages themselves are
// free functions (qestages_priv.h), called directly.

#include <any>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qegridinterpolator.h"

namespace qel {

struct GridInterpolatorTestAccess {
    using MatrixPtr = GridInterpolator::MatrixPtr;
    using ConstraintPtr = GridInterpolator::ConstraintPtr;
    // The typed settings as held, to read the keys `params` does not report
    // and to set values the parameter map refuses.
    static GridSettings& settings(GridInterpolator& g) { return g.settings; }
    static std::vector<Point3D>& position_points(GridInterpolator& g) { return g.sample_positions(); }
    // The list as held, without deriving it.
    static const std::vector<Point3D>& held_positions(const GridInterpolator& g) { return g.positionPoints; }
    static bool positions_pending(const GridInterpolator& g) { return g.positionsPending; }
    static void update_nan_node(GridInterpolator& g, GridInterpolator::MatrixPtr& m) { g.update_nan_node(m); }
    // A publication as the iteration makes one: under the result mutex the
    // target takes z at every node and the z range becomes (z, z).
    static void publish(GridInterpolator& g, double z) {
        std::lock_guard<std::mutex> lock(g.resultMutex);
        g.targetMatrixPtr->fill(z);
        g.zMinMax = {z, z};
    }
    static void scale_estimate(GridInterpolator& g) { g.scale_estimate(); }
    static void clear_samples(GridInterpolator& g) { g.randomPoints.clear(); }
    static bool has_estimate(const GridInterpolator& g) { return static_cast<bool>(g.estimateMatrixPtr); }
    static void generate_grid_params(GridInterpolator& g, GridInterpolator::MatrixPtr m) { g.generate_grid_params(m); }
    static void push_progress(GridInterpolator& g, const std::string& line) { g.push_progress(line); }
    static void push_stage_line(GridInterpolator& g, const char* stage) { g.push_stage_line(stage); }
    static const std::map<std::string, double>& statistics(const GridInterpolator& g) { return g.dataStatistics; }
    static const std::vector<Point3D>& position_points(const GridInterpolator& g) { return g.sample_positions(); }
    static const std::vector<double>& x_axis(const GridInterpolator& g) { return g.xAxisValues; }
    static const std::vector<double>& y_axis(const GridInterpolator& g) { return g.yAxisValues; }
    // The interpolator's iteration member, as `start` calls it.
    static void start_interpolation(GridInterpolator& g, MatrixPtr& grid, ConstraintPtr& constraint,
                                    MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                    InterpolationMethod method = InterpolationMethod::MinimumCurvature) {
        g.start_interpolation(grid, constraint, pointInFault, faultAffect, method);
    }
    static std::size_t iteration_count(const GridInterpolator& g) { return g.iterationCount; }
    static std::size_t no_data_nodes(const GridInterpolator& g) { return g.noDataNodes; }
    static std::map<std::size_t, GridInterpolatorBlock<double>> blocks(GridInterpolator& g) {
        std::lock_guard<std::mutex> lock(g.blockMutex);
        return g.mockBlocks;
    }
    static void set_blocks(GridInterpolator& g, std::map<std::size_t, GridInterpolatorBlock<double>> blocks) {
        std::lock_guard<std::mutex> lock(g.blockMutex);
        g.mockBlocks = std::move(blocks);
    }
};

}  // namespace qel

namespace halvern_test {

// One entry of the interpolator's public parameter map.
template <typename T>
T param(qel::GridInterpolator& g, const char* key) {
    return std::any_cast<T>(g.params().at(key));
}

}  // namespace halvern_test
