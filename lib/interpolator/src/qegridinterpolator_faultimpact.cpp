// The fault-impact stage: which nodes lie in or on a fault, and for every
// node which of its 5 x 5 neighbours a fault cuts off from it, by the rules
// of qefaultimpact_priv.h with the faults near a node found in the fault
// index.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "qefanout_priv.h"
#include "qefaultimpact_priv.h"
#include "qefaultindex_priv.h"
#include "qegridinterpolator.h"
#include "qesegment_priv.h"
#include "qestages_priv.h"

namespace qel {

void build_fault_impact(const GridGeometry& grid, const std::vector<Fault>& faults, const RunContext& run,
                        std::shared_ptr<Matrix<double>>& pointInFault, std::shared_ptr<Matrix<double>>& faultAffect) {
    if (faults.empty()) return;
    run.stage("build_fault_impact_matrix");
    const std::size_t rows = grid.rows;
    const std::size_t columns = grid.columns;
    // New matrices are zeroed in parallel: the first writes to their pages
    // cost more than the values.
    if (!pointInFault) {
        pointInFault = std::make_shared<Matrix<double>>(rows, columns);
        pointInFault->zeros();
    }
    if (!faultAffect) {
        faultAffect = std::make_shared<Matrix<double>>(rows + 4, columns + 4);
        faultAffect->zeros();
    }
    if (rows * columns == 0) return;
    // Both passes split the rows into the fan-out's ranges. Every node's
    // values depend on the faults and, in pass 2, on the fault-affect values
    // of pass 1 only, and each task writes the cells of its own rows, so the
    // matrices do not depend on the task count.
    const std::size_t tasks = task_count(run.hardware_threads());

    const double xs = grid.dx;
    const double ys = grid.dy;
    const FaultIndex index(faults);

    // Pass 1: the fault-affect value of every node in or on a fault, from
    // the first fault it lies in.
    Matrix<double>& affect = *faultAffect;
    fan_out(rows, tasks, [&](std::size_t, std::size_t rowFirst, std::size_t rowEnd) {
        for (std::size_t i = rowFirst; i < rowEnd; ++i) {
            for (std::size_t j = 0; j < columns; ++j) {
                const Point2D p = grid.node(static_cast<long long>(j), static_cast<long long>(i));
                const std::size_t first = index.first_fault_at(p);
                if (first == FaultIndex::npos) continue;
                affect.put(i + 2, j + 2,
                           node_affect(p, xs, ys, [&](const Point2D& corner) { return index.in_ring(corner, first); }));
            }
        }
        return rowEnd - rowFirst;
    });

    // The crossings of the node's links, visiting only the segments near its
    // 5 x 5 neighbourhood.
    const auto indexedCrossings = [&](std::size_t j, std::size_t i) -> int {
        const auto jj = static_cast<long long>(j);
        const auto ii = static_cast<long long>(i);
        const Point2D p = grid.node(jj, ii);
        const Point2D lo = grid.node(jj - 2, ii - 2);
        const Point2D hi = grid.node(jj + 2, ii + 2);
        int mask = 0;
        index.any_segment(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::max(lo.x, hi.x), std::max(lo.y, hi.y),
                          [&](std::size_t fi, std::size_t k) {
                              const Fault& f = faults[fi];
                              if (within_fault_reach(f, p, xs, ys)) {
                                  mask |= segment_bits(grid, ii, jj, f.points[k], f.points[k + 1], mask);
                              }
                              return false;
                          });
        return mask;
    };

    // Pass 2: the masks, once every fault-affect value is known.
    Matrix<double>& masks = *pointInFault;
    fan_out(rows, tasks, [&](std::size_t, std::size_t rowFirst, std::size_t rowEnd) {
        for (std::size_t i = rowFirst; i < rowEnd; ++i) {
            for (std::size_t j = 0; j < columns; ++j) {
                bool inFault = false;
                int mask = affect_bits(affect, i, j, inFault);
                if (!inFault) mask |= indexedCrossings(j, i);
                masks.put(i, j, static_cast<double>(mask));
            }
        }
        return rowEnd - rowFirst;
    });
}

void GridInterpolator::build_fault_impact_matrix(MatrixPtr grid, MatrixPtr& pointInFault, MatrixPtr& faultAffect) {
    if (faults.empty()) return;
    build_fault_impact(geometry_of(*grid), faults, run_context(), pointInFault, faultAffect);
}

}  // namespace qel
