#pragma once
// The constraint stage written out literally: every point offered one at a
// time, samples first and then each break line's points, through the
// one-offer function, with plain scans over every fault. The stage's
// concurrent, indexed form must give the same matrices.

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "qediscontinuity.h"
#include "qematrix.h"
#include "qesegment_priv.h"
#include "qestages_priv.h"

namespace halvern_test {

// `offer(constraint, column, row, dx, dy, point)` is the one-offer function
// (offer_constraint_point).
template <typename Offer>
void literal_constraints(const qel::GridGeometry& grid, const std::vector<qel::Point3D>& samples,
                         const std::vector<qel::BreakLine>& breakLines, const std::vector<qel::Fault>& faults,
                         qel::Matrix<double>& target, std::shared_ptr<qel::Matrix<qel::Point3D>>& constraint,
                         Offer offer) {
    if (!constraint) {
        constraint = std::make_shared<qel::Matrix<qel::Point3D>>(target.rows(), target.columns());
        if (constraint->size() > 0) constraint->emptys();
    }
    constexpr double machineEps = std::numeric_limits<double>::epsilon();
    // The two candidate nodes along one axis: the node at or below the point
    // (truncated toward zero) and the next one, or the node alone when the
    // point lies on its grid line; nothing when neither can be a node.
    const auto axis = [](double v, double origin, double size, std::size_t n, long long& i0, long long& i1,
                         double& o0, double& o1) {
        const double eps = size > 1 ? size * machineEps : machineEps;
        const double t = (v - origin) / size;
        if (!(t > -2.0 && t < static_cast<double>(n))) return false;
        i0 = static_cast<long long>(t);
        o0 = v - (origin + static_cast<double>(i0) * size);
        const bool on = i0 >= 0 && std::fabs(o0) < eps;
        i1 = on ? i0 : i0 + 1;
        o1 = on ? o0 : v - (origin + static_cast<double>(i1) * size);
        return true;
    };
    const auto offer_point = [&](const qel::Point3D& p) {
        long long c0, c1, r0, r1;
        double x0, x1, y0, y1;
        if (!axis(p.x, grid.xMin, grid.dx, grid.columns, c0, c1, x0, x1) ||
            !axis(p.y, grid.yMin, grid.dy, grid.rows, r0, r1, y0, y1)) {
            return;
        }
        for (const qel::Fault& f : faults) {
            if (qel::fault_has_box(f) && qel::in_or_on_fault(p, f)) return;
        }
        const struct {
            long long c, r;
            double dx, dy;
        } calls[4] = {{c0, r0, x0, y0}, {c0, r1, x0, y1}, {c1, r0, x1, y0}, {c1, r1, x1, y1}};
        for (const auto& call : calls) {
            if (call.c < 0 || call.r < 0) continue;
            offer(constraint, static_cast<std::size_t>(call.c), static_cast<std::size_t>(call.r), call.dx, call.dy, p);
        }
    };
    for (const qel::Point3D& p : samples) offer_point(p);
    for (const qel::BreakLine& line : breakLines) {
        for (const qel::Point3D& p : qel::break_line_points(grid, line)) offer_point(p);
    }
    qel::Matrix<qel::Point3D>& cm = *constraint;
    for (std::size_t k = 0; k < cm.size(); ++k) target[static_cast<long long>(k)] = cm[static_cast<long long>(k)].z;
}

}  // namespace halvern_test
