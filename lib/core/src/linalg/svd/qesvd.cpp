#include "linalg/svd/qesvd_priv.h"

#include <algorithm>
#include <cmath>
#include <execution>
#include <limits>
#include <stdexcept>

#include "utils/qepoint_priv.h"
#include "utils/qereport_priv.h"

// Notation of the decomposition (Golub and Reinsch, 1970):
//   rv1    superdiagonal of the bidiagonal form, rv1[i] couples w[i - 1] and w[i]
//   anorm  max |w[i]| + |rv1[i]|, the scale of "negligible"
//   scale  1-norm of the column or row part being reflected, to keep the
//          Householder sums in range
//   f, g, h, s  the usual Householder quantities: g = -sign(|x|, x0) is the
//          new leading value, h = f g - s = -(|x|^2 - x0 g)
//   c, s   cosine and sine of a Givens rotation in the QR sweep
// All indices are unsigned 32-bit; count-down loops use "i-- > 0" so that
// they end at 0 without wrapping.

namespace qel {

namespace {

// Zero within the machine epsilon: a scale or pivot this small is treated as
// an exact zero, so no reflection or division by it happens.
bool is_zero(double x) { return is_equal(x, 0.0); }

}  // namespace

double pythag(double a, double b) {
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    if (absa > absb) return absa * std::sqrt(1.0 + sqr(absb / absa));
    if (is_zero(absb)) return 0.0;
    return absb * std::sqrt(1.0 + sqr(absa / absb));
}

double sign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

SvdSolver::SvdSolver(const Matrix<double>& a)
    : m(static_cast<std::uint32_t>(a.rows())),
      n(static_cast<std::uint32_t>(a.columns())),
      u(a),
      v(n, n),
      w(1, n),
      eps(std::numeric_limits<double>::epsilon()),
      tsh(0.0) {
    // No columns: no singular value to scale the default threshold by. The
    // error is the one the empty matrix's iterators give.
    if (n == 0) throw std::runtime_error(" has not been initialized.");
    decompose();
    reorder();
    tsh = default_threshold();
}

double SvdSolver::default_threshold() const {
    const std::uint32_t mn1 = m + n + 1;
    return 0.5 * std::sqrt(static_cast<double>(mn1)) * w[0] * eps;
}

void SvdSolver::decompose() {
    Matrix<double> rv1(n, 1);
    double anorm = 0.0;
    double g = 0.0;
    double scale = 0.0;
    std::uint32_t l = 0;

    // Householder reduction to bidiagonal form: alternately annihilate column
    // i below the diagonal (from the left) and row i right of the
    // superdiagonal (from the right). The reflection vectors stay in u.
    for (std::uint32_t i = 0; i < n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = 0.0;
        double s = 0.0;
        scale = 0.0;
        if (i < m) {
            for (std::uint32_t k = i; k < m; ++k) scale += std::fabs(u(k, i));
            if (!is_zero(scale)) {
                for (std::uint32_t k = i; k < m; ++k) {
                    u(k, i) /= scale;
                    s += u(k, i) * u(k, i);
                }
                const double f = u(i, i);
                g = -sign(std::sqrt(s), f);
                const double h = f * g - s;
                u(i, i) = f - g;
                for (std::uint32_t j = l; j < n; ++j) {
                    double sum = 0.0;
                    for (std::uint32_t k = i; k < m; ++k) sum += u(k, i) * u(k, j);
                    const double t = sum / h;
                    for (std::uint32_t k = i; k < m; ++k) u(k, j) += t * u(k, i);
                }
                for (std::uint32_t k = i; k < m; ++k) u(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i < m && i + 1 != n) {
            for (std::uint32_t k = l; k < n; ++k) scale += std::fabs(u(i, k));
            if (!is_zero(scale)) {
                for (std::uint32_t k = l; k < n; ++k) {
                    u(i, k) /= scale;
                    s += u(i, k) * u(i, k);
                }
                const double f = u(i, l);
                g = -sign(std::sqrt(s), f);
                const double h = f * g - s;
                u(i, l) = f - g;
                for (std::uint32_t k = l; k < n; ++k) rv1[k] = u(i, k) / h;
                for (std::uint32_t j = l; j < m; ++j) {
                    double sum = 0.0;
                    for (std::uint32_t k = l; k < n; ++k) sum += u(j, k) * u(i, k);
                    for (std::uint32_t k = l; k < n; ++k) u(j, k) += sum * rv1[k];
                }
                for (std::uint32_t k = l; k < n; ++k) u(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Right-hand transformations into v, last reflection first. g is the
    // leading value of row i's reflection (rv1 of the next column).
    for (std::uint32_t i = n; i-- > 0;) {
        if (i + 1 < n) {
            if (!is_zero(g)) {
                // Two divisions rather than one by the product, which could
                // underflow.
                for (std::uint32_t j = l; j < n; ++j) v(j, i) = (u(i, j) / u(i, l)) / g;
                for (std::uint32_t j = l; j < n; ++j) {
                    double s = 0.0;
                    for (std::uint32_t k = l; k < n; ++k) s += u(i, k) * v(k, j);
                    for (std::uint32_t k = l; k < n; ++k) v(k, j) += s * v(k, i);
                }
            }
            for (std::uint32_t j = l; j < n; ++j) {
                v(i, j) = 0.0;
                v(j, i) = 0.0;
            }
        }
        v(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }

    // Left-hand transformations, in place in u, last reflection first.
    for (std::uint32_t i = std::min(m, n); i-- > 0;) {
        l = i + 1;
        g = w[i];
        for (std::uint32_t j = l; j < n; ++j) u(i, j) = 0.0;
        if (!is_zero(g)) {
            g = 1.0 / g;
            for (std::uint32_t j = l; j < n; ++j) {
                double s = 0.0;
                for (std::uint32_t k = l; k < m; ++k) s += u(k, i) * u(k, j);
                const double f = (s / u(i, i)) * g;
                for (std::uint32_t k = i; k < m; ++k) u(k, j) += f * u(k, i);
            }
            for (std::uint32_t j = i; j < m; ++j) u(j, i) *= g;
        } else {
            for (std::uint32_t j = i; j < m; ++j) u(j, i) = 0.0;
        }
        u(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form: for each singular value from the
    // last down, implicit-shift QR sweeps over the unreduced block l..k until
    // rv1[k] is negligible and w[k] splits off.
    const double negligible = eps * anorm;
    for (std::uint32_t k = n; k-- > 0;) {
        for (int its = 0; its < 30; ++its) {
            // Find the top l of the block: rv1[l] negligible (the block
            // splits above l), or w[l - 1] negligible (then rv1[l] is
            // cancelled by rotations with row l - 1 first).
            bool cancel = true;
            std::uint32_t nm = 0;
            for (l = k;; --l) {
                if (l == 0 || std::fabs(rv1[l]) <= negligible) {
                    cancel = false;
                    break;
                }
                nm = l - 1;
                if (std::fabs(w[nm]) <= negligible) break;
            }
            if (cancel) {
                double c = 0.0;
                double s = 1.0;
                for (std::uint32_t i = l; i <= k; ++i) {
                    const double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) <= negligible) break;
                    g = w[i];
                    double h = pythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (std::uint32_t j = 0; j < m; ++j) {
                        const double y = u(j, nm);
                        const double z = u(j, i);
                        u(j, nm) = y * c + z * s;
                        u(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                // Converged; a negative value becomes positive with its column
                // of v negated, which keeps U diag(w) V^T.
                if (z < 0.0) {
                    w[k] = -z;
                    for (std::uint32_t j = 0; j < n; ++j) v(j, k) = -v(j, k);
                }
                break;
            }
            if (its == 29) QEL_THROW("no convergence in 30 svdcmp iterations");

            // Shift from the trailing 2 x 2 block: the eigenvalue of
            // B^T B nearer to w[k]^2.
            double x = w[l];
            nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            double h = rv1[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;

            // Chase the bulge down the block with Givens rotations, from the
            // right (into v) and from the left (into u).
            double c = 1.0;
            double s = 1.0;
            for (std::uint32_t j = l; j <= nm; ++j) {
                const std::uint32_t i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (std::uint32_t jj = 0; jj < n; ++jj) {
                    x = v(jj, j);
                    z = v(jj, i);
                    v(jj, j) = x * c + z * s;
                    v(jj, i) = z * c - x * s;
                }
                z = pythag(f, h);
                w[j] = z;
                if (!is_zero(z)) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (std::uint32_t jj = 0; jj < m; ++jj) {
                    y = u(jj, j);
                    z = u(jj, i);
                    u(jj, j) = y * c + z * s;
                    u(jj, i) = z * c - y * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
}

void SvdSolver::reorder() {
    Matrix<double> su(m, 1);
    Matrix<double> sv(n, 1);

    // Shell sort by decreasing w with the increments 1, 4, 13, 40, ...; the
    // columns of u and v travel with their values. Strict comparison keeps
    // equal values in their order.
    std::uint32_t inc = 1;
    while (inc <= n) inc = 3 * inc + 1;
    do {
        inc /= 3;
        for (std::uint32_t i = inc; i < n; ++i) {
            const double held = w[i];
            for (std::uint32_t k = 0; k < m; ++k) su[k] = u(k, i);
            for (std::uint32_t k = 0; k < n; ++k) sv[k] = v(k, i);
            std::uint32_t j = i;
            while (w[j - inc] < held) {
                w[j] = w[j - inc];
                for (std::uint32_t k = 0; k < m; ++k) u(k, j) = u(k, j - inc);
                for (std::uint32_t k = 0; k < n; ++k) v(k, j) = v(k, j - inc);
                j -= inc;
                if (j < inc) break;
            }
            w[j] = held;
            for (std::uint32_t k = 0; k < m; ++k) u(k, j) = su[k];
            for (std::uint32_t k = 0; k < n; ++k) v(k, j) = sv[k];
        }
    } while (inc > 1);

    // The decomposition fixes each pair of columns only up to a common sign;
    // choose the one with the fewer negative entries.
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t negatives = 0;
        for (std::uint32_t i = 0; i < m; ++i) {
            if (u(i, k) < 0.0) ++negatives;
        }
        for (std::uint32_t j = 0; j < n; ++j) {
            if (v(j, k) < 0.0) ++negatives;
        }
        if (negatives > (m + n) / 2) {
            for (std::uint32_t i = 0; i < m; ++i) u(i, k) = -u(i, k);
            for (std::uint32_t j = 0; j < n; ++j) v(j, k) = -v(j, k);
        }
    }
}

Matrix<double> SvdSolver::solve(const Matrix<double>& b, double thresh) {
    if (b.size() != m) QEL_THROW("bad sizes.");
    tsh = thresh >= 0.0 ? thresh : default_threshold();

    // tmp = diag(1 / w) U^T b over the kept singular values.
    Matrix<double> tmp(1, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        double s = 0.0;
        if (w[j] > tsh) {
            for (std::uint32_t i = 0; i < m; ++i) s += u(i, j) * b[i];
            s /= w[j];
        }
        tmp[j] = s;
    }
    Matrix<double> x(1, n);
    for (std::uint32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (std::uint32_t k = 0; k < n; ++k) s += v(j, k) * tmp[k];
        x[j] = s;
    }
    return x;
}

namespace {

// Element-wise copy in storage order; a matrix without elements fails in its
// iterators.
Matrix<double> element_copy(const Matrix<double>& a) {
    Matrix<double> copy(a.shape());
    std::transform(std::execution::par, a.cbegin(), a.cend(), copy.begin(), [](double x) { return x; });
    return copy;
}

}  // namespace

Matrix<double> svd_solve(const Matrix<double>& a, const Matrix<double>& b, double factor) {
    // The copy of A is released as soon as the solver holds its own.
    SvdSolver solver(element_copy(a));
    const double threshold = factor * solver.w[0];
    return solver.solve(element_copy(b), threshold);
}

}  // namespace qel
