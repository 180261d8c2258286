#pragma once
// The inputs of one sweep pass over an N x N grid of unit cells for the
// benchmarks: random extended values, a share of the nodes carrying a sample
// somewhere in their cell, and optionally a fault line down the middle
// masking the window cells across it; and the sweep the iteration builds on
// them.

#include <cstddef>
#include <random>

#include "qestageinputs_priv.h"
#include "qesweep_priv.h"

namespace halvern_bench {

struct PassInputs {
    std::size_t n;
    qel::GridGeometry geometry;
    qel::Matrix<double> ext;
    qel::Matrix<qel::Point3D> constraint;  // world offsets of each node's sample, NaN without one
    qel::Matrix<double> masks;
    bool fault;

    PassInputs(std::size_t size, bool withFault, double dataShare = 0.01)
        : n(size), ext(size + 4, size + 4), constraint(size, size), masks(size, size), fault(withFault) {
        geometry.dx = 1.0;
        geometry.dy = 1.0;
        geometry.rows = n;
        geometry.columns = n;
        std::mt19937 gen(42);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t k = 0; k < ext.size(); ++k) ext[static_cast<long long>(k)] = u(gen);
        constraint.emptys();
        masks.zeros();
        // dataShare of the nodes carry a sample somewhere in their cell, on
        // either side of them.
        for (std::size_t flat = 0; flat < n * n; ++flat) {
            if (u(gen) >= dataShare) continue;
            const double xi = u(gen), eta = u(gen), z = u(gen);
            const double s = u(gen) < 0.5 ? 1.0 : -1.0;
            const double t = u(gen) < 0.5 ? 1.0 : -1.0;
            constraint[static_cast<long long>(flat)] = qel::Point3D(s * xi, t * eta, z);
        }
        if (!fault) return;
        // A line between columns n/2 - 1 and n/2: every window cell across it
        // is masked for the two columns on each side.
        const std::size_t line = n / 2;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = line - 2; j < line + 2; ++j) {
                int mask = 0;
                for (int c = 0; c < 25; ++c) {
                    const long long col = static_cast<long long>(j) + (c % 5 - 2);
                    if ((col < static_cast<long long>(line)) != (j < line)) mask |= 1 << c;
                }
                masks(static_cast<long long>(i), static_cast<long long>(j)) = mask;
            }
        }
    }

    // The iteration's sweep over `ext`; rewrites the constraint in cells, so
    // once per set of inputs.
    qel::MinCurvSweep sweep() {
        return qel::min_curv_sweep(ext, geometry, constraint, fault ? &masks : nullptr, nullptr);
    }
};

}  // namespace halvern_bench
