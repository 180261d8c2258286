#pragma once
// The inputs of one sweep pass over an N x N grid for the benchmarks: random
// extended values, a share of the nodes carrying a sample somewhere in their
// cell, and optionally a fault line down the middle masking the window cells
// across it.

#include <cstddef>
#include <random>

#include "qesweep_priv.h"

namespace halvern_bench {

struct PassInputs {
    std::size_t n;
    qel::Matrix<double> ext;
    qel::Matrix<qel::Point3D> constraint;
    qel::Matrix<qel::MCI_APoints> coefficients;
    qel::Matrix<double> s, t, masks;

    PassInputs(std::size_t size, bool fault, double dataShare = 0.01)
        : n(size), ext(size + 4, size + 4), constraint(size, size), coefficients(size, size), s(size, size),
          t(size, size), masks(size, size) {
        std::mt19937 gen(42);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t k = 0; k < ext.size(); ++k) ext[static_cast<long long>(k)] = u(gen);
        constraint.emptys();
        coefficients.emptys();
        s.zeros();
        t.zeros();
        masks.zeros();
        const qel::MinCurvCoefficients k(1.0);
        // dataShare of the nodes carry a sample somewhere in their cell.
        for (std::size_t flat = 0; flat < n * n; ++flat) {
            if (u(gen) >= dataShare) continue;
            const auto f = static_cast<long long>(flat);
            const double xi = u(gen), eta = u(gen);
            constraint[f] = qel::Point3D(xi, eta, u(gen));
            coefficients[f] = qel::data_point_coefficients(k, xi, eta);
            s[f] = u(gen) < 0.5 ? 1.0 : -1.0;
            t[f] = u(gen) < 0.5 ? 1.0 : -1.0;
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
};

}  // namespace halvern_bench
