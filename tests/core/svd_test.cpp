/*
 * Tests the singular value decomposition solver, starting with its pythag and sign helpers and
 * moving through decomposition to least-squares solving and error reporting. Small helpers build
 * matrices in storage order. They also give references that share no code with the solver, such as
 * plain products and a Gaussian elimination oracle. expect_decomposition checks every
 * decomposition for shapes, descending non-negative values, reconstruction, orthogonality and the
 * sign rule. expect_reported parses the reporter's File, Function, Line and Error text. Several
 * tests call solve repeatedly on one solver and watch whether its stored threshold tsh changes
 * between calls.
 */
#include "linalg/svd/qesvd_priv.h"

#include <gtest/gtest.h>

#include "core/raise_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "test_support.h"

namespace {

using Mat = qel::Matrix<double>;
using halvern_test::kNaN;
using halvern_test::kInf;
using halvern_test::kEps;

// Row-major rows x columns from a flat list.
Mat make(std::size_t rows, std::size_t columns, const std::vector<double>& values) {
    Mat a(rows, columns);
    // Writes by flat index, so values fill the matrix in its storage order; callers pass exactly
    // rows * columns values.
    for (std::size_t i = 0; i < values.size(); ++i) a[static_cast<long long>(i)] = values[i];
    return a;
}

// Reads back in the same storage order, which lets tests compare whole matrices with vector
// literals exactly.
std::vector<double> flat(const Mat& a) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[static_cast<long long>(i)]);
    return out;
}

// Entries are uniform in [-1, 1) and drawn from the caller's generator, so with a fixed seed the
// call order fixes every value and a failure reproduces.
Mat random_matrix(std::size_t rows, std::size_t columns, std::mt19937& rng) {
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Mat a(rows, columns);
    for (std::size_t i = 0; i < a.size(); ++i) a[static_cast<long long>(i)] = dist(rng);
    return a;
}

// Plain triple loop; a.columns() must equal b.rows(), which is not checked here.
Mat multiply(const Mat& a, const Mat& b) {
    Mat c(a.rows(), b.columns());
    for (std::size_t i = 0; i < a.rows(); ++i) {
        for (std::size_t j = 0; j < b.columns(); ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < a.columns(); ++k) s += a(i, k) * b(k, j);
            c(i, j) = s;
        }
    }
    return c;
}

Mat transpose(const Mat& a) {
    Mat t(a.columns(), a.rows());
    for (std::size_t i = 0; i < a.rows(); ++i) {
        for (std::size_t j = 0; j < a.columns(); ++j) t(j, i) = a(i, j);
    }
    return t;
}

// Solves the square system M z = r by Gaussian elimination with partial
// pivoting: an oracle that shares nothing with the decomposition.
std::vector<double> gauss_solve(Mat m, std::vector<double> r) {
    // m and r arrive by value, so elimination overwrites copies and the caller's normal matrix can
    // be reused for each refinement step.
    const std::size_t n = r.size();
    for (std::size_t c = 0; c < n; ++c) {
        // Partial pivoting picks the row at or below c with the largest magnitude in column c.
        // This keeps each factor f at most 1 in magnitude.
        std::size_t p = c;
        for (std::size_t i = c + 1; i < n; ++i) {
            if (std::fabs(m(i, c)) > std::fabs(m(p, c))) p = i;
        }
        // Columns left of c are never read again, so swapping them along with the rest of the row
        // does no harm; r is swapped too so the system stays the same.
        for (std::size_t j = 0; j < n; ++j) std::swap(m(c, j), m(p, j));
        std::swap(r[c], r[p]);
        // Elimination runs only below the pivot and only from column c on. The matrix must be
        // non-singular, as the r x r normal matrices in these tests are, or m(c, c) becomes zero.
        for (std::size_t i = c + 1; i < n; ++i) {
            const double f = m(i, c) / m(c, c);
            for (std::size_t j = c; j < n; ++j) m(i, j) -= f * m(c, j);
            r[i] -= f * r[c];
        }
    }
    std::vector<double> z(n);
    // Back substitution starts from the last row; i-- > 0 visits n - 1 down to 0 without the
    // unsigned index wrapping past zero.
    for (std::size_t i = n; i-- > 0;) {
        double s = r[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= m(i, j) * z[j];
        z[i] = s / m(i, i);
    }
    return z;
}

// Checks everything the decomposition promises: A = U diag(w) V^T, w
// descending and non-negative, V orthogonal, the columns of U that belong to
// non-zero singular values orthonormal (all n of them when m >= n), and at
// most (m + n) / 2 negative entries in each pair of columns.
void expect_decomposition(const Mat& a, const qel::SvdSolver& s, const std::string& why) {
    const std::size_t m = a.rows();
    const std::size_t n = a.columns();
    // An ASSERT in a void helper returns from the helper alone, so a wrong shape stops the index
    // loops below from reading outside the matrices.
    ASSERT_EQ(s.m, m) << why;
    ASSERT_EQ(s.n, n) << why;
    ASSERT_EQ(s.u.shape(), qel::Shape(m, n)) << why;
    ASSERT_EQ(s.v.shape(), qel::Shape(n, n)) << why;
    ASSERT_EQ(s.w.shape(), qel::Shape(1, n)) << why;

    // w[0] is the largest value once the order check below holds.
    const double w0 = s.w[0];
    // The tolerance grows with the largest singular value and the larger dimension. For example,
    // w0 = 3 with m = 5 and n = 3 gives 1e-13 * 3 * 5 = 1.5e-12; any w0 below 1 counts as 1.
    const double tol = 1e-13 * std::max(1.0, w0) * static_cast<double>(std::max(m, n));
    for (std::size_t j = 0; j < n; ++j) {
        EXPECT_GE(s.w[j], 0.0) << why << " w[" << j << "]";
        if (j > 0) {
            EXPECT_GE(s.w[j - 1], s.w[j]) << why << " w[" << j << "]";
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double r = 0.0;
            // Rebuilds A(i, j) as the sum over k of U(i, k) w[k] V(j, k); V is indexed (j, k)
            // because the product uses V transposed.
            for (std::size_t k = 0; k < n; ++k) r += s.u(i, k) * s.w[k] * s.v(j, k);
            EXPECT_NEAR(r, a(i, j), tol) << why << " A(" << i << ", " << j << ")";
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t q = 0; q < n; ++q) {
            double vv = 0.0;
            for (std::size_t k = 0; k < n; ++k) vv += s.v(k, p) * s.v(k, q);
            EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, 1e-13 * n) << why << " V^T V(" << p << ", " << q << ")";
            // With fewer rows than columns, columns of U for singular values at or below tsh carry
            // no promise, so a pair is checked only when both values lie above tsh.
            const bool u_column_defined = m >= n || (s.w[p] > s.tsh && s.w[q] > s.tsh);
            if (!u_column_defined) continue;
            double uu = 0.0;
            for (std::size_t k = 0; k < m; ++k) uu += s.u(k, p) * s.u(k, q);
            EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, 1e-13 * std::max(m, n))
                << why << " U^T U(" << p << ", " << q << ")";
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t negatives = 0;
        // The sign rule looks at column k of U and column k of V together, m + n entries. For 3 x
        // 2, at most (3 + 2) / 2 = 2 of them may be negative.
        for (std::size_t i = 0; i < m; ++i) negatives += s.u(i, k) < 0.0;
        for (std::size_t j = 0; j < n; ++j) negatives += s.v(j, k) < 0.0;
        EXPECT_LE(negatives, (m + n) / 2) << why << " column " << k;
    }
}

// An error raised through the reporter: function, message, the same text on
// standard error, and the solver's source named.
using core_test::Raised;
using core_test::raise;

// The message layout is "File: path" followed by "\n\tFunction: ", "\n\tLine: " and "\n\tError: "
// sections. The offsets 6, 12, 8 and 9 used below are the lengths of those labels.
void expect_reported(const Raised& r, const std::string& function, const std::string& message) {
    ASSERT_TRUE(r.thrown);
    // The reporter writes the same text to standard error as it throws, so the captured stream
    // must equal the message.
    EXPECT_EQ(r.err, r.what);
    const auto l1 = r.what.find("\n\tFunction: ");
    const auto l2 = r.what.find("\n\tLine: ");
    const auto l3 = r.what.find("\n\tError: ");
    ASSERT_TRUE(l1 != std::string::npos && l2 != std::string::npos && l3 != std::string::npos) << r.what;
    EXPECT_EQ(r.what.substr(0, 6), "File: ");
    EXPECT_TRUE(r.what.substr(6, l1 - 6).ends_with("qesvd.cpp")) << r.what;
    EXPECT_EQ(r.what.substr(l1 + 12, l2 - l1 - 12), function);
    // Only a positive line number is required; the exact line is not pinned.
    EXPECT_GT(std::stoi(r.what.substr(l2 + 8, l3 - l2 - 8)), 0);
    EXPECT_EQ(r.what.substr(l3 + 9), message);
}

void expect_uninitialized(const Raised& r) {
    ASSERT_TRUE(r.thrown);
    // The message is compared whole, leading blank included. It carries no File or Function
    // sections because it does not pass through the reporter.
    EXPECT_EQ(r.what, " has not been initialized.");
    EXPECT_EQ(r.err, "");  // the iterators' error, thrown directly
}

// ------------------------------------------------------------ arithmetic

TEST(SvdArithmetic, Pythag) {
    struct Row {
        double a, b, expected;
        const char* why;
    };
    // The zero shortcut applies only on the branch where |b| is at least |a|. 1e-300 with 1e-300
    // takes that branch and gives 0, while kEps with 0 takes the other branch and keeps kEps.
    const Row rows[] = {
        {3, 4, 5, "3-4-5 triangle, |b| larger"},
        {4, -3, 5, "|a| larger; signs do not matter"},
        {-3, -4, 5, "both negative"},
        {0, 0, 0, "zero"},
        {1e-300, 1e-300, 0, "larger magnitude at most 2^-52 counts as zero"},
        {0, 1e-10, 1e-10, "above 2^-52: the ordinary value"},
        {1e-10, 0, 1e-10, "|a| larger: never treated as zero"},
        {0, kEps, 0, "exactly 2^-52 is still zero"},
        {kEps, 0, kEps, "|a| larger branch takes no zero test"},
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(qel::pythag(r.a, r.b), r.expected) << r.why;
    // The squares would overflow; the scaled form does not.
    EXPECT_DOUBLE_EQ(qel::pythag(1e200, 1e200), 1e200 * std::sqrt(2.0));
    // 1e308 and 5e307 give about 1.118e308, which is below the double maximum of about 1.797e308,
    // although their squares overflow.
    EXPECT_TRUE(std::isfinite(qel::pythag(1e308, 1e308 / 2)));
    EXPECT_DOUBLE_EQ(qel::sqr(-3.0), 9.0);
}

TEST(SvdArithmetic, SignTakesTheMagnitudeOfTheFirstAndTheSignOfTheSecond) {
    struct Row {
        double a, b, expected;
        const char* why;
    };
    // The rows fix the rule sign(a, b) = |a| when b >= 0 and -|a| otherwise. -0.0 >= 0 holds in
    // IEEE arithmetic, and any comparison with NaN fails.
    const Row rows[] = {
        {-3, 0, 3, "zero counts as non-negative"},
        {3, -0.5, -3, "negative b"},
        {-3, -0.0, 3, "-0.0 counts as non-negative"},
        {-2, 5, 2, "positive b"},
        {2, -kInf, -2, "infinite b"},
        {3, kNaN, -3, "NaN b fails b >= 0 and gives the negative"},
    };
    for (const Row& r : rows) EXPECT_EQ(qel::sign(r.a, r.b), r.expected) << r.why;
}

// ------------------------------------------------------------ decomposition

TEST(SvdDecompose, InvariantsOnAssortedShapes) {
    // A fixed seed makes the random matrices, and so any failure, reproducible.
    std::mt19937 rng(20240611);
    struct Row {
        std::size_t m, n;
        const char* why;
    };
    const Row rows[] = {
        {1, 1, "scalar"},      {1, 4, "single row"},        {4, 1, "single column"},
        {2, 2, "square"},      {5, 3, "overdetermined"},    {3, 5, "underdetermined"},
        {8, 8, "larger square"}, {20, 7, "tall"},           {7, 20, "wide"},
        {30, 30, "enough sweeps to exercise the shift"},
    };
    for (const Row& r : rows) {
        // Three matrices per shape vary the values while the shape stays fixed.
        for (int trial = 0; trial < 3; ++trial) {
            const Mat a = random_matrix(r.m, r.n, rng);
            const qel::SvdSolver s(a);
            expect_decomposition(a, s, std::string(r.why) + " trial " + std::to_string(trial));
        }
    }
}

TEST(SvdDecompose, InvariantsOnDegenerateMatrices) {
    std::mt19937 rng(7);
    // A 6 x 2 matrix times a 2 x 5 matrix has rank at most 2, so three of the product's five
    // singular values should vanish.
    const Mat b = random_matrix(6, 2, rng);
    const Mat c = random_matrix(2, 5, rng);
    struct Row {
        Mat a;
        std::size_t zero_values;  // singular values expected to vanish
        const char* why;
    };
    Row rows[] = {
        {make(3, 2, {0, 0, 0, 0, 0, 0}), 2, "zero matrix: no reflection at all"},
        {make(3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}), 2, "rank one"},
        {make(4, 3, {1, 1, 2, 2, 2, 4, 3, 3, 6, 4, 4, 9}), 1, "two equal columns"},
        {multiply(b, c), 3, "random rank 2, 6 x 5"},
        {make(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 5}), 2, "only the last element set"},
        {make(2, 4, {1, 2, 3, 4, 2, 4, 6, 8}), 3, "wide, rank one"},
    };
    for (Row& r : rows) {
        const qel::SvdSolver s(r.a);
        expect_decomposition(r.a, s, r.why);
        // The last zero_values entries must be negligible next to w[0]. For the 3 x 3 rank-one
        // row, zero_values is 2, so w[1] and w[2] are checked.
        for (std::size_t j = r.a.columns() - r.zero_values; j < r.a.columns(); ++j) {
            EXPECT_LE(s.w[j], 1e-14 * std::max(1.0, s.w[0])) << r.why << " w[" << j << "]";
        }
        // The value just before the zeros must stay clearly above them, so the expected zero count
        // is exact and no genuine value was lost.
        if (r.zero_values < r.a.columns()) {
            EXPECT_GT(s.w[r.a.columns() - r.zero_values - 1], 1e-3) << r.why;
        }
    }
}

TEST(SvdDecompose, KnownSingularValues) {
    struct Row {
        Mat a;
        std::vector<double> w;
        const char* why;
    };
    Row rows[] = {
        {make(2, 2, {1, 0, 0, 1}), {1, 1}, "identity"},
        {make(2, 2, {1, 0, 0, 0}), {1, 0}, "diagonal with a zero"},
        {make(2, 2, {3, 0, 4, 5}), {std::sqrt(45.0), std::sqrt(5.0)}, "eigenvalues of A^T A are 45 and 5"},
        {make(2, 2, {0, -2, 3, 0}), {3, 2}, "negative entries: singular values stay positive"},
        {make(3, 1, {2, 3, 6}), {7}, "a column: its length"},
    };
    for (Row& r : rows) {
        const qel::SvdSolver s(r.a);
        expect_decomposition(r.a, s, r.why);
        // The expected values are square roots of the eigenvalues of A^T A. For example, [[0, -2],
        // [3, 0]] gives A^T A = diag(9, 4), so the values are 3 and 2.
        for (std::size_t j = 0; j < r.w.size(); ++j) EXPECT_NEAR(s.w[j], r.w[j], 1e-14 * 10) << r.why;
    }
}

TEST(SvdDecompose, ReorderMovesTheColumnsWithTheirValues) {
    // The smaller singular value comes first: column 0 has length 1, column 1
    // length 5. After sorting, value 5 belongs to e1 in both U and V.
    const Mat a = make(3, 2, {1, 0, 0, 5, 0, 0});
    const qel::SvdSolver s(a);
    expect_decomposition(a, s, "3 x 2, ascending columns");
    EXPECT_DOUBLE_EQ(s.w[0], 5.0);
    EXPECT_DOUBLE_EQ(s.w[1], 1.0);
    // Absolute values are compared because the test fixes where each column's weight lies, not its
    // sign; exact zeros and ones are expected.
    const std::vector<double> u0 = {std::fabs(s.u(0, 0)), std::fabs(s.u(1, 0)), std::fabs(s.u(2, 0))};
    const std::vector<double> v0 = {std::fabs(s.v(0, 0)), std::fabs(s.v(1, 0))};
    EXPECT_EQ(u0, (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(v0, (std::vector<double>{0, 1}));
    // Column 1, paired with value 1, must be e0 in both U and V.
    EXPECT_DOUBLE_EQ(std::fabs(s.u(0, 1)), 1.0);
    EXPECT_DOUBLE_EQ(std::fabs(s.v(0, 1)), 1.0);
}

TEST(SvdDecompose, EqualValuesKeepTheirOrderAndSignsFavourPositive) {
    // diag(2, 2, 2): the sort moves nothing past an equal value, so V stays
    // the identity up to sign, and the sign rule leaves no column mostly
    // negative.
    const Mat a = make(3, 3, {2, 0, 0, 0, 2, 0, 0, 0, 2});
    const qel::SvdSolver s(a);
    expect_decomposition(a, s, "diag(2, 2, 2)");
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(std::fabs(s.v(k, k)), 1.0) << k;
        EXPECT_DOUBLE_EQ(s.w[k], 2.0) << k;
    }
    // -I: every pair of columns has two negatives among six entries before
    // the rule; the rule only flips above (m + n) / 2 = 3.
    const Mat neg = make(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, -1});
    // The solver is a temporary passed straight to the checker, which allows 3 negatives per
    // column pair here.
    expect_decomposition(neg, qel::SvdSolver(neg), "-I");
}

TEST(SvdDecompose, DefaultThresholdAfterConstruction) {
    const Mat a = make(3, 2, {1, 2, 3, 4, 5, 6});
    const qel::SvdSolver s(a);
    EXPECT_DOUBLE_EQ(s.tsh, 0.5 * std::sqrt(6.0) * s.w[0] * kEps);  // sqrt(m + n + 1)
    EXPECT_EQ(s.eps, kEps);
}

TEST(SvdDecompose, NoRowsGivesZeroValuesAndZeroSolutions) {
    const Mat a(0, 3);
    // Not const, because solve below stores its threshold in tsh.
    qel::SvdSolver s(a);
    EXPECT_EQ(s.m, 0u);
    EXPECT_EQ(s.n, 3u);
    EXPECT_EQ(flat(s.w), (std::vector<double>{0, 0, 0}));
    // An empty b matches m = 0, so solve accepts it. A negative threshold picks the default, 0.5 *
    // sqrt(0 + 3 + 1) * w[0] * eps, which is 0 because w[0] is 0.
    EXPECT_EQ(flat(s.solve(Mat(), -1)), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(s.tsh, 0.0);
}

TEST(SvdDecompose, NoColumnsFailsWithTheEmptyMatrixError) {
    // Braces stop s{Mat()} from being read as a function declaration. Both an empty matrix and one
    // with rows but no columns fail with the uninitialized error.
    expect_uninitialized(raise<std::runtime_error>([] { qel::SvdSolver s{Mat(4, 0)}; }));
    expect_uninitialized(raise<std::runtime_error>([] { qel::SvdSolver s{Mat()}; }));
}

TEST(SvdDecompose, NonConvergenceIsReported) {
    // NaN makes every negligibility test false, so no value ever splits off.
    // Such input is not screened; it must end in the iteration limit.
    const Mat a = make(2, 2, {1, kNaN, 3, 4});
    expect_reported(raise<std::invalid_argument>([&] { qel::SvdSolver s(a); }), "decompose",
                    "no convergence in 30 svdcmp iterations");
    // svd_solve decomposes before it solves, so the same report names decompose as its function.
    expect_reported(raise<std::invalid_argument>([&] { qel::svd_solve(a, make(2, 1, {1, 1}), 1e-12); }),
                    "decompose", "no convergence in 30 svdcmp iterations");
}

// ------------------------------------------------------------ solving

TEST(SvdSolve, SmallSystemsWithKnownSolutions) {
    // Plane z = 2x + 3y + 1 sampled at points not on one line.
    const double pts[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 3}, {-1, 4}};
    // Each point adds the row (x, y, 1) to A and 2x + 3y + 1 to b, so the exact solution is (2, 3,
    // 1).
    std::vector<double> av, bv;
    for (const auto& p : pts) {
        av.insert(av.end(), {p[0], p[1], 1.0});
        bv.push_back(2 * p[0] + 3 * p[1] + 1);
    }
    struct Row {
        Mat a, b;
        double factor;
        std::vector<double> x;
        const char* why;
    };
    // The expected results fit a threshold of factor * w[0]. With w = (2, 1), 0.5 * 2 = 1 equals
    // w[1] and drops it, while 0.49 * 2 = 0.98 keeps it. For [[1, 1], [1, 1]] with b = (2, 4), the
    // best fit is A x = (3, 3), and the shortest such x is (1.5, 1.5).
    Row rows[] = {
        {make(2, 2, {1, 0, 0, 1}), make(1, 2, {1, 2}), 1e-12, {1, 2}, "identity"},
        {make(2, 2, {1, 0, 0, 0}), make(1, 2, {3, 5}), 1e-12, {3, 0}, "zero singular value dropped"},
        {make(5, 3, av), make(5, 1, bv), 1e-12, {2, 3, 1}, "plane fit, exact data"},
        {make(3, 1, {1, 1, 1}), make(3, 1, {1, 2, 6}), 1e-12, {3}, "least squares of a constant: the mean"},
        {make(1, 2, {1, 1}), make(1, 1, {2}), 1e-12, {1, 1}, "underdetermined: minimum norm"},
        {make(2, 2, {1, 1, 1, 1}), make(2, 1, {2, 4}), 1e-12, {1.5, 1.5}, "singular: minimum-norm least squares"},
        {make(2, 2, {2, 0, 0, 1}), make(2, 1, {4, 5}), 0.5, {2, 0}, "threshold equal to w[1] drops it (strict)"},
        {make(2, 2, {2, 0, 0, 1}), make(2, 1, {4, 5}), 0.49, {2, 5}, "threshold just below w[1] keeps it"},
        {make(2, 2, {2, 0, 0, 1}), make(2, 1, {4, 5}), -1, {2, 5}, "negative factor: default threshold"},
    };
    for (Row& r : rows) {
        const Mat x = qel::svd_solve(r.a, r.b, r.factor);
        // The solution comes back as a 1 x n row whatever the shape of b.
        ASSERT_EQ(x.shape(), qel::Shape(1, r.a.columns())) << r.why;
        for (std::size_t j = 0; j < r.x.size(); ++j) {
            EXPECT_NEAR(x[static_cast<long long>(j)], r.x[j], 1e-12) << r.why << " x[" << j << "]";
        }
    }
}

TEST(SvdSolve, RandomRankDeficientSystemsGiveTheMinimumNormLeastSquaresSolution) {
    // A = B C with B m x r and C r x n of full rank r. The minimum-norm
    // least-squares solution lies in the row space of C: x = C^T z with z from
    // the normal equations of M = A C^T (r x r, solved by elimination).
    std::mt19937 rng(1234);
    struct Row {
        std::size_t m, n, r;
        const char* why;
    };
    const Row rows[] = {
        {8, 5, 3, "overdetermined, rank 3 of 5"}, {5, 8, 3, "underdetermined, rank 3 of 5"},
        {6, 6, 1, "square, rank 1"},              {10, 4, 4, "overdetermined, full rank"},
        {3, 7, 3, "underdetermined, full row rank"}, {12, 12, 7, "square, rank 7"},
    };
    for (const Row& row : rows) {
        for (int trial = 0; trial < 4; ++trial) {
            const std::string why = std::string(row.why) + " trial " + std::to_string(trial);
            const Mat b_ = random_matrix(row.m, row.r, rng);
            const Mat c = random_matrix(row.r, row.n, rng);
            const Mat a = multiply(b_, c);
            const Mat rhs = random_matrix(row.m, 1, rng);

            const Mat ct = transpose(c);
            // M = A C^T is m x r, and the normal matrix M^T M is r x r and of full rank, so the
            // elimination oracle always meets a non-singular system.
            const Mat mm = multiply(a, ct);
            const Mat normal = multiply(transpose(mm), mm);
            const Mat mtb = multiply(transpose(mm), rhs);
            std::vector<double> z = gauss_solve(Mat(normal), flat(mtb));
            // The normal equations square the condition; two steps of
            // refinement on the residual M^T (b - M z) win the accuracy back.
            for (int step = 0; step < 2; ++step) {
                const Mat mz = multiply(mm, make(row.r, 1, z));
                Mat rz(row.m, 1);
                for (std::size_t i = 0; i < row.m; ++i) rz(i, 0) = rhs(i, 0) - mz(i, 0);
                const std::vector<double> dz = gauss_solve(Mat(normal), flat(multiply(transpose(mm), rz)));
                for (std::size_t i = 0; i < row.r; ++i) z[i] += dz[i];
            }
            // x = C^T z maps back to n unknowns inside the row space of C, which equals the row
            // space of A because B has full column rank.
            const Mat xref = multiply(ct, make(row.r, 1, z));

            // The factor 1e-10 drops the rank-deficient values, which the check below keeps under
            // 1e-12 * w[0].
            const Mat x = qel::svd_solve(a, rhs, 1e-10);
            for (std::size_t j = 0; j < row.n; ++j) {
                EXPECT_NEAR(x[static_cast<long long>(j)], xref[static_cast<long long>(j)], 1e-8)
                    << why << " x[" << j << "]";
            }
            // Least squares on its own: A^T (A x - b) = 0.
            const Mat res = multiply(a, transpose(x));
            Mat r(row.m, 1);
            for (std::size_t i = 0; i < row.m; ++i) r(i, 0) = res(i, 0) - rhs(i, 0);
            const Mat grad = multiply(transpose(a), r);
            // A zero gradient confirms the least-squares condition independently of the reference
            // solution.
            for (std::size_t j = 0; j < row.n; ++j) EXPECT_NEAR(grad(j, 0), 0.0, 1e-10) << why;

            // Without a threshold the zero singular values' rounding noise
            // would be inverted; the default one is far too small to drop it.
            const qel::SvdSolver s(a);
            expect_decomposition(a, s, why);
            // Indices r to min(m, n) - 1 must be negligible; for 12 x 12 of rank 7 these are w[7]
            // to w[11].
            for (std::size_t j = row.r; j < std::min(row.m, row.n); ++j) {
                EXPECT_LT(s.w[j], 1e-12 * s.w[0]) << why;
            }
        }
    }
}

TEST(SvdSolve, OneSolverManyRightHandSides) {
    const Mat a = make(3, 2, {1, 0, 0, 1, 1, 1});
    // Not const, because each solve stores its threshold in the solver.
    qel::SvdSolver s(a);
    // Exact data for x = (1, 2) and for x = (-1, 0.5), given as a column and
    // as a row: b is read in storage order, its shape does not matter.
    const Mat x1 = s.solve(make(3, 1, {1, 2, 3}), -1);
    const Mat x2 = s.solve(make(1, 3, {-1, 0.5, -0.5}), -1);
    EXPECT_NEAR(x1[0], 1.0, 1e-14);
    EXPECT_NEAR(x1[1], 2.0, 1e-14);
    EXPECT_NEAR(x2[0], -1.0, 1e-14);
    EXPECT_NEAR(x2[1], 0.5, 1e-14);
}

TEST(SvdSolve, ThresholdRules) {
    // w = (1, 0) with the zero exact: a scale at or below 2^-52 skips the
    // reflection, so nothing is left to invert.
    qel::SvdSolver s(make(2, 2, {1, 0, 0, 0}));
    ASSERT_EQ(s.w[1], 0.0);
    // For 2 x 2, sqrt(m + n + 1) = sqrt(5).
    const double def = 0.5 * std::sqrt(5.0) * s.w[0] * kEps;
    EXPECT_DOUBLE_EQ(s.tsh, def);

    struct Row {
        double thresh, stored;
        std::vector<double> x;
        const char* why;
    };
    // The rows run in order on one solver, so each stored value reflects only the latest call. A
    // value is dropped when w <= threshold, so thresholds 1 and 2 both clear w[0] = 1 and leave x
    // = (0, 0).
    const Row rows[] = {
        {0, 0, {3, 0}, "0: only exact zeros dropped"},
        {-1, def, {3, 0}, "negative: default threshold, stored"},
        {kNaN, def, {3, 0}, "NaN: default threshold"},
        {2, 2, {0, 0}, "above w[0]: everything dropped"},
        {1, 1, {0, 0}, "equal to w[0]: dropped (strict)"},
    };
    for (const Row& r : rows) {
        // With b = (3, 5), the first three rows keep only w[0] = 1, which gives x = (3, 0).
        const Mat x = s.solve(make(2, 1, {3, 5}), r.thresh);
        EXPECT_EQ(flat(x), r.x) << r.why;
        EXPECT_EQ(s.tsh, r.stored) << r.why;
    }
}

TEST(SvdSolve, BadSizesLeaveTheThresholdAlone) {
    qel::SvdSolver s(make(3, 2, {1, 0, 0, 1, 1, 1}));
    // A valid call first stores 0.25, so the failing calls below can show that they leave it
    // unchanged.
    s.solve(make(3, 1, {1, 2, 3}), 0.25);
    struct Row {
        Mat b;
        const char* why;
    };
    Row rows[] = {
        {make(4, 1, {1, 2, 3, 4}), "m + 1 elements"},
        {make(1, 2, {1, 2}), "m - 1 elements"},
        {make(2, 2, {1, 2, 3, 4}), "m + 1 elements in another shape"},
        {Mat(), "no elements"},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Each b holds a number of elements other than m = 3, and the call fails without storing
        // the threshold 7.0.
        expect_reported(raise<std::invalid_argument>([&] { s.solve(r.b, 7.0); }), "solve", "bad sizes.");
        EXPECT_EQ(s.tsh, 0.25);
    }
}

TEST(SvdSolve, MatricesWithoutElementsFailInTheCopy) {
    // svd_solve copies its inputs, and copying any matrix without elements raises the
    // uninitialized error.
    expect_uninitialized(raise<std::runtime_error>([] { qel::svd_solve(Mat(), Mat(), 1e-12); }));
    // An A with no rows fails here, even though SvdSolver itself accepts one, as the no-rows test
    // shows.
    expect_uninitialized(raise<std::runtime_error>([] { qel::svd_solve(Mat(0, 3), Mat(), 1e-12); }));
    expect_uninitialized(raise<std::runtime_error>([] { qel::svd_solve(Mat(3, 0), make(3, 1, {1, 2, 3}), 1e-12); }));
    // An empty b beside a valid A also fails with the uninitialized error rather than bad sizes.
    expect_uninitialized(raise<std::runtime_error>([] { qel::svd_solve(make(1, 1, {2}), Mat(), 1e-12); }));
}

}  // namespace
