#pragma once
// The test programs' and benchmarks' one way into the interpolator's private
// state, for what only the object shows: the iteration member as `start`
// calls it, the state a run or the set-up leaves behind, the samples' grid
// coordinates as derived on first use, the ghost-block cache, a publication
// under the result mutex and the coarse stage's recovery of the target's
// geometry. The stages, queries, set-up and reports are free functions of
// their inputs (qestages_priv.h, qesetup_priv.h, qequeries_priv.h,
// qereports_priv.h), called directly.

#include <any>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qegridinterpolator.h"

namespace qel {

struct GridInterpolatorTestAccess {
    using MatrixPtr = GridInterpolator::MatrixPtr;
    using ConstraintPtr = GridInterpolator::ConstraintPtr;

    // What the interpolator holds that the public interface does not report.
    struct State {
        std::size_t passes = 0;       // of the last iteration
        std::size_t noDataNodes = 0;  // blanked by the fault-edge level
        bool hasEstimate = false;     // a coarse first estimate was made
        // The samples' grid coordinates as held, without deriving them.
        std::size_t heldPositions = 0;
        std::size_t heldCapacity = 0;
        bool positionsPending = false;
        std::vector<double> xAxis;
        std::vector<double> yAxis;
        std::map<std::string, double> statistics;
    };
    static State state(const GridInterpolator& g) {
        State s;
        s.passes = g.iterationCount;
        s.noDataNodes = g.noDataNodes;
        s.hasEstimate = static_cast<bool>(g.estimateMatrixPtr);
        s.heldPositions = g.positionPoints.size();
        s.heldCapacity = g.positionPoints.capacity();
        s.positionsPending = g.positionsPending;
        s.xAxis = g.xAxisValues;
        s.yAxis = g.yAxisValues;
        s.statistics = g.dataStatistics;
        return s;
    }
    // The samples' grid coordinates, derived when pending.
    static const std::vector<Point3D>& positions(const GridInterpolator& g) { return g.sample_positions(); }
    // The interpolator's iteration member, as `start` calls it.
    static void start_interpolation(GridInterpolator& g, MatrixPtr& grid, ConstraintPtr& constraint,
                                    MatrixPtr& pointInFault, MatrixPtr& faultAffect,
                                    InterpolationMethod method = InterpolationMethod::MinimumCurvature) {
        g.start_interpolation(grid, constraint, pointInFault, faultAffect, method);
    }
    // The ghost-block cache, to seed and read while no run is going.
    static std::map<std::size_t, GridInterpolatorBlock<double>>& blocks(GridInterpolator& g) { return g.mockBlocks; }
    // A publication as the iteration makes one: under the result mutex the
    // target takes z at every node and the z range becomes (z, z).
    static void publish(GridInterpolator& g, double z) {
        std::lock_guard<std::mutex> lock(g.resultMutex);
        g.targetMatrixPtr->fill(z);
        g.zMinMax = {z, z};
    }
    // The coarse first estimate as `start` runs it, with its recovery of the
    // target's geometry.
    static void scale_estimate(GridInterpolator& g) { g.scale_estimate(); }
};

}  // namespace qel

namespace halvern_test {

// One entry of the interpolator's public parameter map.
template <typename T>
T param(qel::GridInterpolator& g, const char* key) {
    return std::any_cast<T>(g.params().at(key));
}

}  // namespace halvern_test
