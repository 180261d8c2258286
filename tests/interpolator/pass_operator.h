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
#include "qesweep_priv.h"

namespace halvern_test {

class PassOperator {
public:
    // Binds the interpolator's samples (and faults) to `grid`, its target,
    // with the interpolator's own stages, and prepares the sweep as the
    // iteration does. `bandOrder`: even bands of 6 rows, then odd ones (the
    // multi-threaded order); otherwise all rows in order.
    PassOperator(qel::GridInterpolator& g, MatrixPtr grid, bool bandOrder)
        : interpolator(g), rows(grid->rows()), columns(grid->columns()), bands(bandOrder) {
        Access::build_fault_impact_matrix(g, grid, pointInFault, faultAffect);
        ConstraintPtr constraint;
        Access::build_constraint_matrix(g, grid, constraint);
        const auto [dx, dy] = Access::spacing(g);
        ratio = dx / dy;
        const qel::MinCurvCoefficients k(ratio);
        cells = std::make_shared<Matrix<Point3D>>(rows, columns);
        coefficients = std::make_shared<Matrix<qel::MCI_APoints>>(rows, columns);
        s = std::make_shared<Matrix<double>>(rows, columns);
        t = std::make_shared<Matrix<double>>(rows, columns);
        cells->emptys();
        coefficients->emptys();
        s->zeros();
        t->zeros();
        for (std::size_t flat = 0; flat < rows * columns; ++flat) {
            const auto n = static_cast<long long>(flat);
            const Point3D cp = (*constraint)[n];
            if (cp.isNan()) continue;
            (*s)[n] = cp.x > 0 ? 1.0 : -1.0;
            (*t)[n] = cp.y > 0 ? 1.0 : -1.0;
            const double xi = std::fabs(cp.x / dx), eta = std::fabs(cp.y / dy);
            (*cells)[n] = Point3D(xi, eta, 0.0);  // z 0: the linear part only
            (*coefficients)[n] = qel::data_point_coefficients(k, xi, eta);
            ++dataNodes;
        }
        ext = std::make_shared<Matrix<double>>(rows + 4, columns + 4);
        ext->zeros();
        sweep = std::make_unique<qel::MinCurvSweep>(*ext, ratio, *cells, *coefficients, *s, *t, pointInFault.get(),
                                                    faultAffect.get());
    }

    std::size_t size() const { return rows * columns; }
    std::size_t data_nodes() const { return dataNodes; }
    std::size_t near_fault_nodes() const { return sweep->near_fault_count(); }

    // One pass from the node values x (row-major), in place.
    void pass(std::vector<double>& x) {
        Matrix<double>& m = *ext;
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < columns; ++j) m(i + 2, j + 2) = x[i * columns + j];
        Access::update_min_curv_boundary(interpolator, ext, columns, rows, ratio);
        if (bands) {
            const std::size_t count = (rows + 5) / 6;
            for (std::size_t parity = 0; parity < 2; ++parity)
                for (std::size_t b = parity; b < count; b += 2) sweep->sweep(b * 6, 6);
        } else {
            sweep->sweep(0, rows);
        }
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
    qel::GridInterpolator& interpolator;
    std::size_t rows, columns;
    bool bands;
    double ratio = 1.0;
    std::size_t dataNodes = 0;
    MatrixPtr pointInFault, faultAffect, ext;
    ConstraintPtr cells;
    std::shared_ptr<Matrix<qel::MCI_APoints>> coefficients;
    MatrixPtr s, t;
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
