#pragma once
// One pass of the minimum-curvature iteration as a linear map of the node
// values, for spectral checks. The iteration is affine in the grid, x ->
// A x + b, with b from the data z; with every z set to 0 it is x -> A x, and
// it converges from any start exactly when every eigenvalue of A lies inside
// the unit circle (spectral radius below 1).
//

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "interpolator/iteration_fixture.h"
#include "qebandsweeper_priv.h"
#include "qegridinterpolator_result_priv.h"
#include "qestages_priv.h"
#include "qesweep_priv.h"

namespace halvern_test {

class PassOperator {
public:
    // Binds the samples (and faults) to a grid of rows x columns nodes over
    // the area's extent with the interpolator's own stages, and prepares the
    // sweep as the iteration does. `bandOrder`: even bands of band_height
    // rows, then odd ones (the multi-threaded order); otherwise all rows in
    // order.
    PassOperator(const std::vector<Point3D>& samples, const std::vector<Point2D>& area,
                 const std::vector<qel::Fault>& faults, std::size_t rows_, std::size_t columns_, bool bandOrder)
        : rows(rows_), columns(columns_), bands(rows_, bandOrder ? 1 : 0) {
        const auto x = qel::finite_min_max(area.begin(), area.end(), [](const Point2D& p) { return p.x; });
        const auto y = qel::finite_min_max(area.begin(), area.end(), [](const Point2D& p) { return p.y; });
        const qel::GridGeometry geometry = qel::GridGeometry::spanning(x, y, rows, columns);
        ratio = geometry.ratio();
        if (!faults.empty()) qel::build_fault_impact(geometry, faults, {}, pointInFault, faultAffect);
        Matrix<double> first(rows, columns, 0.0);
        ConstraintPtr constraint;
        qel::build_constraints(geometry, samples, {}, faults, {}, first, constraint);
        cells = constraint;
        // z 0: the linear part only.
        for (std::size_t flat = 0; flat < rows * columns; ++flat) {
            Point3D& cp = (*cells)[static_cast<long long>(flat)];
            if (!cp.isNan()) cp.z = 0.0;
        }
        ext = std::make_shared<Matrix<double>>(rows + 4, columns + 4);
        ext->zeros();
        sweep = std::make_unique<qel::MinCurvSweep>(
            qel::min_curv_sweep(*ext, geometry, *cells, pointInFault.get(), faultAffect.get()));
    }

    std::size_t size() const { return rows * columns; }
    std::size_t data_nodes() const { return sweep->data_nodes(); }
    std::size_t near_fault_nodes() const { return sweep->near_fault_count(); }

    // One pass from the node values x (row-major), in place.
    void pass(std::vector<double>& x) {
        Matrix<double>& m = *ext;
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < columns; ++j) m(i + 2, j + 2) = x[i * columns + j];
        qel::update_min_curv_boundary(m, columns, rows, ratio);
        bands.pass(*sweep);
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < columns; ++j) x[i * columns + j] = m(i + 2, j + 2);
    }

    // A as a dense n x n matrix, A(r, c) at [r * n + c]: column c is the pass
    // applied to unit vector c.
    std::vector<double> matrix() {
        const std::size_t n = size();
        std::vector<double> a(n * n);
        std::vector<double> x(n);
        for (std::size_t c = 0; c < n; ++c) {
            std::fill(x.begin(), x.end(), 0.0);
            x[c] = 1.0;
            pass(x);
            for (std::size_t r = 0; r < n; ++r) a[r * n + c] = x[r];
        }
        return a;
    }

private:
    std::size_t rows, columns;
    qel::BandSweeper bands;
    double ratio = 1.0;
    MatrixPtr pointInFault, faultAffect, ext;
    ConstraintPtr cells;
    std::unique_ptr<qel::MinCurvSweep> sweep;
};

// An upper bound on the spectral radius of the n x n matrix a: rho(A) <=
// ||A^k||^(1/k) for every k and any norm; here k = 2^squarings and the
// Frobenius norm, with A^k formed by repeated squaring and rescaled at every
// step so that nothing overflows.
inline double spectral_radius_bound(std::vector<double> a, std::size_t n, int squarings) {
    const auto normalise = [&](std::vector<double>& m) {
        double sum = 0.0;
        for (const double v : m) sum += v * v;
        const double f = std::sqrt(sum);
        if (f > 0.0)
            for (double& v : m) v /= f;
        return f;
    };
    const double f0 = normalise(a);
    if (f0 == 0.0) return 0.0;
    double logNorm = std::log(f0);
    double power = 1.0;
    std::vector<double> b(n * n);
    for (int q = 0; q < squarings; ++q) {
        std::fill(b.begin(), b.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                const double aik = a[i * n + k];
                if (aik == 0.0) continue;
                const double* rowK = &a[k * n];
                double* rowI = &b[i * n];
                for (std::size_t j = 0; j < n; ++j) rowI[j] += aik * rowK[j];
            }
        }
        a.swap(b);
        const double f = normalise(a);
        if (f == 0.0) return 0.0;  // nilpotent
        logNorm = 2.0 * logNorm + std::log(f);
        power *= 2.0;
    }
    return std::exp(logNorm / power);
}

}  // namespace halvern_test
