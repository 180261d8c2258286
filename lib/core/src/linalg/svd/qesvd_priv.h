#pragma once
// Linear least squares A x ~ b by singular value decomposition. Internal to
// the library: nothing here is exported.
//
// Notation: A is m x n (m equations, n unknowns); A = U diag(w) V^T with U
// m x n, w the n singular values (descending, non-negative) and V n x n.
// Singular values at or below a threshold count as zero, which gives the
// minimum-norm solution of rank-deficient and ill-conditioned systems.

#include <cstdint>

#include "qematrix.h"

namespace qel {

// x * x.
inline double sqr(double x) { return x * x; }

// sqrt(a^2 + b^2) without overflow or underflow in the squares. A larger
// magnitude at or below the machine epsilon counts as zero.
double pythag(double a, double b);

// |a| with the sign of b; -0.0 counts as non-negative, a NaN b as negative.
double sign(double a, double b);

// Decomposes its matrix once, at construction (Golub-Reinsch: Householder
// bidiagonalisation, accumulation of the transformations, implicit-shift QR),
// then solves any number of right-hand sides. The fields are public so that
// callers can read the factors; only solve() changes anything (tsh) later.
class SvdSolver {
public:
    std::uint32_t m;  // rows of A, cut to 32 bits
    std::uint32_t n;  // columns of A, cut to 32 bits
    Matrix<double> u;  // m x n: U, column j belonging to w[j]
    Matrix<double> v;  // n x n: V itself (not transposed)
    Matrix<double> w;  // 1 x n: singular values, descending
    double eps;        // machine epsilon, 2^-52
    double tsh;        // threshold of the last solve (the default one at first)

    // Fails with "no convergence in 30 svdcmp iterations" when the QR sweeps
    // do not split a singular value off, and with std::runtime_error
    // " has not been initialized." for a matrix without columns (there is no
    // largest singular value to scale the default threshold by). A matrix
    // with columns but no rows gives all singular values 0.
    explicit SvdSolver(const Matrix<double>& a);

    SvdSolver(const SvdSolver&) = delete;
    SvdSolver& operator=(const SvdSolver&) = delete;

    // x (1 x n) = V diag(1 / w[j] for w[j] > threshold, else 0) U^T b. b must
    // hold m elements, read in storage order ("bad sizes." otherwise). A
    // negative or NaN thresh takes the default threshold; the threshold used
    // is kept in tsh.
    Matrix<double> solve(const Matrix<double>& b, double thresh);

    // Called by the constructor only.
    void decompose();
    void reorder();

private:
    // 0.5 sqrt(m + n + 1) w[0] eps: singular values below it are rounding noise.
    double default_threshold() const;
};

// Solves A x ~ b in one call; singular values at or below factor * w[0] are
// dropped (a negative factor takes the solver's default threshold). A or b
// without elements fail with std::runtime_error " has not been initialized.".
Matrix<double> svd_solve(const Matrix<double>& a, const Matrix<double>& b, double factor);

}  // namespace qel
