// Fault impact matrices: which nodes lie in or on a fault, and for every node
// which of its 5 x 5 neighbours a fault cuts off from it.
//
// Notation: node (i, j) is row i, column j at world point P; (dx, dy) is a
// neighbour offset in columns and rows; bit 5 * dy + dx + 12 of a node's mask
// stands for that neighbour. The fault-affect matrix has a frame of two
// cells, so node (i, j) owns cell (i + 2, j + 2).

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "qefanout_priv.h"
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

    using Offset = std::pair<int, int>;
    const std::vector<Offset> insidePoint1{{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
    const std::vector<Offset> insidePoint2{{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    const std::vector<Offset> insidePoint3{{-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, 2},
                                           {-1, -2}, {0, 2},  {0, -2},  {1, 2},   {1, -2},  {2, 2},
                                           {2, 1},   {2, 0},  {2, -1},  {2, -2}};
    const double xs = grid.dx;
    const double ys = grid.dy;
    // Signed column and row numbers: a neighbour beyond the border lies one
    // or two spacings outside the grid.
    const auto node_point = [&grid](long long j, long long i) { return grid.node(j, i); };
    const auto bit = [](const Offset& o) { return 1 << (5 * o.second + o.first + 12); };

    const FaultIndex index(faults);

    // Pass 1: 2^k for a node in or on its first fault, k its cell corners in
    // that fault's ring.
    Matrix<double>& affect = *faultAffect;
    fan_out(rows, tasks, [&](std::size_t, std::size_t rowFirst, std::size_t rowEnd) {
        for (std::size_t i = rowFirst; i < rowEnd; ++i) {
            for (std::size_t j = 0; j < columns; ++j) {
                const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
                const std::size_t first = index.first_fault_at(p);
                if (first == FaultIndex::npos) continue;
                const Point2D faultPointBox[4] = {{p.x - xs / 2, p.y - ys / 2},
                                                  {p.x - xs / 2, p.y + ys / 2},
                                                  {p.x + xs / 2, p.y + ys / 2},
                                                  {p.x + xs / 2, p.y - ys / 2}};
                int k = 0;
                for (const Point2D& corner : faultPointBox) {
                    if (index.in_ring(corner, first)) ++k;
                }
                affect.put(i + 2, j + 2, static_cast<double>(1 << k));
            }
        }
        return rowEnd - rowFirst;
    });

    const auto pointFaultTagValue = [](Matrix<double>& m, std::size_t j, std::size_t i, const Offset& o,
                                       bool force) -> int {
        const long long cell = (static_cast<long long>(i) + o.second + 2) * static_cast<long long>(m.columns()) +
                               static_cast<long long>(j) + o.first + 2;
        if (force || m.at(cell) > 0) return 1 << (5 * o.second + o.first + 12);
        return 0;
    };
    const auto far_cell = [](const Offset& o) { return Offset{2 * o.first, 2 * o.second}; };

    // The link from a cross neighbour on to the far cell beyond it. When a
    // fault cuts it, the node's stencil would read the far cell from the
    // other side of the fault while that cell never reads the node back
    // (its own link crosses); that one-sided coupling makes the iteration
    // diverge, so such a far cell is masked too.
    const auto far_link = [&](std::size_t j, std::size_t i, const Offset& o) {
        const auto jj = static_cast<long long>(j);
        const auto ii = static_cast<long long>(i);
        return std::pair{node_point(jj + o.first, ii + o.second), node_point(jj + 2 * o.first, ii + 2 * o.second)};
    };

    // The links of the node's window that cross a fault segment, visiting
    // only the segments near the node's 5 x 5 neighbourhood. A fault counts
    // only when the node lies within two spacings of its box.
    const auto indexedCrossings = [&](Matrix<double>& m, std::size_t j, std::size_t i) -> int {
        const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
        const Point2D lo = node_point(static_cast<long long>(j) - 2, static_cast<long long>(i) - 2);
        const Point2D hi = node_point(static_cast<long long>(j) + 2, static_cast<long long>(i) + 2);
        int mask = 0;
        index.any_segment(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::max(lo.x, hi.x), std::max(lo.y, hi.y),
                           [&](std::size_t fi, std::size_t k) {
                               const Fault& f = faults[fi];
                               if (f.box[0].x - 2 * xs > p.x || p.x > f.box[2].x + 2 * xs ||
                                   f.box[0].y - 2 * ys > p.y || p.y > f.box[2].y + 2 * ys) {
                                   return false;
                               }
                               for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
                                   for (const Offset& o : *list) {
                                       const int own = pointFaultTagValue(m, j, i, o, true);
                                       if (mask & own) continue;
                                       const Point2D q = node_point(static_cast<long long>(j) + o.first,
                                                                    static_cast<long long>(i) + o.second);
                                       if (intersects(p, q, f.points[k], f.points[k + 1])) mask |= own | bit(far_cell(o));
                                   }
                               }
                               for (const Offset& o : insidePoint1) {
                                   const int farBit = bit(far_cell(o));
                                   if (mask & farBit) continue;
                                   const auto [q, far] = far_link(j, i, o);
                                   if (intersects(q, far, f.points[k], f.points[k + 1])) mask |= farBit;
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
                int mask = pointFaultTagValue(affect, j, i, {0, 0}, false);
                if (mask != 0) {
                    masks.put(i, j, static_cast<double>(mask));
                    continue;
                }
                for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
                    for (const Offset& o : *list) {
                        if (pointFaultTagValue(affect, j, i, o, false) != 0) mask |= bit(o) | bit(far_cell(o));
                    }
                }
                for (const Offset& o : insidePoint3) mask |= pointFaultTagValue(affect, j, i, o, false);
                mask |= indexedCrossings(affect, j, i);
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
