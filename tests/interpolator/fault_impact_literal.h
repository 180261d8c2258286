#pragma once
// The fault-impact stage written out literally: every node tested against
// every fault by plain scans over the rings and segments, no index. The
// stage's indexed form must give the same matrices.

#include <memory>
#include <utility>
#include <vector>

#include "qediscontinuity.h"
#include "qematrix.h"
#include "qesegment_priv.h"
#include "qestageinputs_priv.h"

namespace halvern_test {

using qel::Fault;
using qel::Matrix;
using qel::Point2D;

inline void literal_fault_impact(const qel::GridGeometry& grid, const std::vector<Fault>& faults,
                                 std::shared_ptr<Matrix<double>>& pointInFault,
                                 std::shared_ptr<Matrix<double>>& faultAffect) {
    if (faults.empty()) return;
    const std::size_t rows = grid.rows;
    const std::size_t columns = grid.columns;
    if (!pointInFault) pointInFault = std::make_shared<Matrix<double>>(rows, columns);
    if (!faultAffect) {
        faultAffect = std::make_shared<Matrix<double>>(rows + 4, columns + 4);
        faultAffect->zeros();
    }
    if (rows * columns == 0) return;

    using Offset = std::pair<int, int>;
    const std::vector<Offset> insidePoint1{{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
    const std::vector<Offset> insidePoint2{{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    const std::vector<Offset> insidePoint3{{-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, 2},
                                           {-1, -2}, {0, 2},  {0, -2},  {1, 2},   {1, -2},  {2, 2},
                                           {2, 1},   {2, 0},  {2, -1},  {2, -2}};
    const double xMin = grid.xMin;
    const double yMin = grid.yMin;
    const double xs = grid.dx;
    const double ys = grid.dy;
    // Signed column and row numbers: a neighbour beyond the border lies one
    // or two spacings outside the grid.
    const auto node_point = [&](long long j, long long i) {
        return Point2D(xMin + static_cast<double>(j) * xs, yMin + static_cast<double>(i) * ys);
    };
    const auto bit = [](const Offset& o) { return 1 << (5 * o.second + o.first + 12); };


    // Pass 1: 2^k for a node in or on its first fault, k its cell corners in
    // that fault's ring.
    Matrix<double>& affect = *faultAffect;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
            std::size_t first = faults.size();
            for (std::size_t f = 0; f < faults.size() && first == faults.size(); ++f) {
                if (qel::fault_has_box(faults[f]) && qel::in_or_on_fault(p, faults[f])) first = f;
            }
            if (first == faults.size()) continue;
            const Point2D faultPointBox[4] = {{p.x - xs / 2, p.y - ys / 2},
                                              {p.x - xs / 2, p.y + ys / 2},
                                              {p.x + xs / 2, p.y + ys / 2},
                                              {p.x + xs / 2, p.y - ys / 2}};
            int k = 0;
            for (const Point2D& corner : faultPointBox) {
                if (qel::in_polygon(corner, faults[first].polygon)) ++k;
            }
            affect.put(i + 2, j + 2, static_cast<double>(1 << k));
        }
    }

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

    // The line-crossing test of one fault, as a plain scan over its segments.
    const auto pointFaultAffectValue = [&](Matrix<double>& m, std::size_t j, std::size_t i, const Fault& f) -> int {
        if (!qel::fault_has_box(f)) return 0;
        const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
        const Point2D& faultBoxMin = f.box[0];
        const Point2D& faultBoxMax = f.box[2];
        if (faultBoxMin.x - 2 * xs > p.x || p.x > faultBoxMax.x + 2 * xs || faultBoxMin.y - 2 * ys > p.y ||
            p.y > faultBoxMax.y + 2 * ys) {
            return 0;
        }
        int mask = 0;
        for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
            for (const Offset& o : *list) {
                const Point2D q = node_point(static_cast<long long>(j) + o.first, static_cast<long long>(i) + o.second);
                for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
                    if (intersects(p, q, f.points[k], f.points[k + 1])) {
                        mask |= pointFaultTagValue(m, j, i, o, true) | bit(far_cell(o));
                        break;
                    }
                }
            }
        }
        for (const Offset& o : insidePoint1) {
            const auto [q, far] = far_link(j, i, o);
            for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
                if (intersects(q, far, f.points[k], f.points[k + 1])) {
                    mask |= bit(far_cell(o));
                    break;
                }
            }
        }
        return mask;
    };

    // Pass 2: the masks, once every fault-affect value is known.
    Matrix<double>& masks = *pointInFault;
    for (std::size_t i = 0; i < rows; ++i) {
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
            for (const Fault& f : faults) mask |= pointFaultAffectValue(affect, j, i, f);
            masks.put(i, j, static_cast<double>(mask));
        }
    }
}

}  // namespace halvern_test
