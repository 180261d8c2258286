#pragma once
// The fault-impact stage by plain scans: every node tested against every
// fault's ring and every segment of every fault, no index, on one thread,
// with the stage's own rules (qefaultimpact_priv.h). The stage's indexed,
// fanned-out form must give the same matrices; the rules themselves are
// checked against hand-worked masks in fault_impact_test.cpp.

#include <memory>
#include <vector>

#include "qediscontinuity.h"
#include "qefaultimpact_priv.h"
#include "qematrix.h"
#include "qesegment_priv.h"
#include "qestageinputs_priv.h"

namespace halvern_test {

inline void literal_fault_impact(const qel::GridGeometry& grid, const std::vector<qel::Fault>& faults,
                                 std::shared_ptr<qel::Matrix<double>>& pointInFault,
                                 std::shared_ptr<qel::Matrix<double>>& faultAffect) {
    if (faults.empty()) return;
    const std::size_t rows = grid.rows;
    const std::size_t columns = grid.columns;
    if (!pointInFault) pointInFault = std::make_shared<qel::Matrix<double>>(rows, columns);
    if (!faultAffect) {
        faultAffect = std::make_shared<qel::Matrix<double>>(rows + 4, columns + 4);
        faultAffect->zeros();
    }
    if (rows * columns == 0) return;
    qel::Matrix<double>& affect = *faultAffect;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const qel::Point2D p = grid.node(static_cast<long long>(j), static_cast<long long>(i));
            for (const qel::Fault& f : faults) {
                if (!qel::fault_has_box(f) || !qel::in_or_on_fault(p, f)) continue;
                affect.put(i + 2, j + 2, qel::node_affect(p, grid.dx, grid.dy, [&f](const qel::Point2D& corner) {
                               return qel::in_polygon(corner, f.polygon);
                           }));
                break;
            }
        }
    }
    qel::Matrix<double>& masks = *pointInFault;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            bool inFault = false;
            int mask = qel::affect_bits(affect, i, j, inFault);
            if (!inFault) {
                const qel::Point2D p = grid.node(static_cast<long long>(j), static_cast<long long>(i));
                for (const qel::Fault& f : faults) {
                    if (!qel::fault_has_box(f) || !qel::within_fault_reach(f, p, grid.dx, grid.dy)) continue;
                    for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
                        mask |= qel::segment_bits(grid, static_cast<long long>(i), static_cast<long long>(j),
                                                  f.points[k], f.points[k + 1], mask);
                    }
                }
            }
            masks.put(i, j, static_cast<double>(mask));
        }
    }
}

}  // namespace halvern_test
