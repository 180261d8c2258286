// Anderson mixing of the minimum-curvature passes (qepassmixer_priv.h).

#include "qepassmixer_priv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace qel {

namespace {

// The dot product of a row of history with a row of doubles, in four
// running sums of fixed order: the same on every thread count, and four
// chains keep the core busy.
template <typename A, typename B>
double dot(const A* a, const B* b, std::size_t n) {
    // Four separate sums, combined in one fixed order at the end, so the result depends only on n
    // and the inputs and not on how rows are split across threads.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        s0 += static_cast<double>(a[j]) * static_cast<double>(b[j]);
        s1 += static_cast<double>(a[j + 1]) * static_cast<double>(b[j + 1]);
        s2 += static_cast<double>(a[j + 2]) * static_cast<double>(b[j + 2]);
        s3 += static_cast<double>(a[j + 3]) * static_cast<double>(b[j + 3]);
    }
    // The last zero to three elements go into s0.
    for (; j < n; ++j) s0 += static_cast<double>(a[j]) * static_cast<double>(b[j]);
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

PassMixer::PassMixer(std::size_t rows_, std::size_t columns_, std::size_t depth_)
    : rows(rows_), columns(columns_), depth(depth_), nodes(rows_ * columns_) {
    // The upper bound matches the fixed 16-element arrays used for gamma, b and the Cholesky
    // matrix in mix and solve.
    if (depth < 1 || depth > 16) throw std::invalid_argument("Mixing depth must be 1 to 16");
    x.resize(nodes);
    f.resize(nodes);
    // Each history holds depth columns of nodes floats, with column slot starting at slot * nodes.
    dX.resize(depth * nodes);
    dF.resize(depth * nodes);
    gram.assign(depth * depth, 0.0);
    rowSums.resize(rows * 2 * depth);
    rowSteps.resize(rows);
}

// Overwrites x with x_k. From the second call on, it first stores x_k - x_{k-1} in dX column
// `next`. keep never advances `next`, so this column pairs with the dF column that mix writes into
// the same slot afterwards.
void PassMixer::keep(const Matrix<double>& extended, const RowShares& shares) {
    const std::size_t W = columns + 4;
    const double* base = &extended[0];
    // The first call has no earlier x, so it has no dX to record.
    const bool record = kept > 0;
    HistoryValue* into = column(dX, next);
    shares(rows, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            // Row i + 2 and column 2 of the extended matrix (W = columns + 4) skip the two outer
            // rings on each side.
            const double* now = base + (i + 2) * W + 2;
            double* held = x.data() + i * columns;
            HistoryValue* d = into + i * columns;
            for (std::size_t j = 0; j < columns; ++j) {
                if (record) d[j] = static_cast<HistoryValue>(now[j] - held[j]);
                held[j] = now[j];
            }
        }
    });
    ++kept;
}

double PassMixer::mix(Matrix<double>& extended, const RowShares& shares) {
    const std::size_t W = columns + 4;
    double* base = &extended[0];
    // The columns held once this pass's pair (slot `next`) is in; the first
    // kept pass has no pair yet.
    const std::size_t held = kept > 1 ? std::min(count + 1, depth) : 0;
    const std::size_t slot = next;
    const std::size_t sums = 2 * depth;

    // f_k, the new dF column and, per row, its products with every held
    // column and those of f_k.
    shares(rows, [&](std::size_t first, std::size_t end) {
        std::vector<double> fk(columns);
        for (std::size_t i = first; i < end; ++i) {
            const double* g = base + (i + 2) * W + 2;
            const std::size_t row = i * columns;
            double* fRow = f.data() + row;
            const double* xRow = x.data() + row;
            for (std::size_t j = 0; j < columns; ++j) fk[j] = g[j] - xRow[j];
            double* s = rowSums.data() + i * sums;
            if (held > 0) {
                HistoryValue* dfNew = column(dF, slot) + row;
                // fRow still holds f_{k-1} here, because it is overwritten with f_k only at the
                // end of the row.
                for (std::size_t j = 0; j < columns; ++j) dfNew[j] = static_cast<HistoryValue>(fk[j] - fRow[j]);
                // The new column is among the held ones, so its product with itself gives gram's
                // diagonal entry.
                for (std::size_t c = 0; c < held; ++c) {
                    const HistoryValue* dfc = column(dF, c) + row;
                    s[c] = dot(dfc, dfNew, columns);
                    s[depth + c] = dot(dfc, fk.data(), columns);
                }
            }
            // When held is 0, this only records f_k so the next pass can form dF.
            std::copy_n(fk.data(), columns, fRow);
        }
    });

    double gamma[16] = {};
    bool mixing = held > 0;
    if (mixing) {
        double b[16] = {};
        // Only gram's row and column `slot` change, because every other held column is unchanged.
        // Row sums are added in row order so the result does not depend on the threads.
        for (std::size_t c = 0; c < held; ++c) gram[slot * depth + c] = 0.0;
        for (std::size_t i = 0; i < rows; ++i) {
            const double* s = rowSums.data() + i * sums;
            for (std::size_t c = 0; c < held; ++c) {
                gram[slot * depth + c] += s[c];
                b[c] += s[depth + c];
            }
        }
        // Mirrors the new row into the column so gram stays symmetric for the Cholesky solve.
        for (std::size_t c = 0; c < held; ++c) gram[c * depth + slot] = gram[slot * depth + c];
        std::copy_n(b, held, gamma);
        // gamma comes in holding the right-hand side b and comes back as the solution.
        mixing = solve(held, gamma);
        count = held;
        // The history is a ring of depth slots. The oldest column is replaced once count reaches
        // depth.
        next = (slot + 1) % depth;
        if (!mixing) {
            // The recent changes have become dependent: start the history
            // anew from this pass.
            count = 0;
            next = 0;
        }
    }

    // With used 0, v stays g_k, so this is a plain pass with no mixing.
    const std::size_t used = mixing ? held : 0;
    shares(rows, [&](std::size_t first, std::size_t end) {
        std::vector<double> v(columns);
        for (std::size_t i = first; i < end; ++i) {
            double* g = base + (i + 2) * W + 2;
            const std::size_t row = i * columns;
            std::copy_n(g, columns, v.data());
            for (std::size_t c = 0; c < used; ++c) {
                const HistoryValue* dxc = column(dX, c) + row;
                const HistoryValue* dfc = column(dF, c) + row;
                const double weight = gamma[c];
                for (std::size_t j = 0; j < columns; ++j) {
                    // x_k + f_k is g_k, so this forms x_{k+1} = g_k - (dX + dF) gamma.
                    v[j] -= weight * (static_cast<double>(dxc[j]) + static_cast<double>(dfc[j]));
                }
            }
            const double* xRow = x.data() + row;
            double step = 0.0;
            bool nan = false;
            for (std::size_t j = 0; j < columns; ++j) {
                const double d = std::fabs(v[j] - xRow[j]);
                step = d > step ? d : step;
                // d != d is true only for NaN. It is kept apart because a NaN never wins the
                // comparison with step.
                nan |= d != d;
            }
            std::copy_n(v.data(), columns, g);
            rowSteps[i] = nan ? std::numeric_limits<double>::quiet_NaN() : step;
        }
    });
    double step = 0.0;
    for (const double s : rowSteps) {
        // A NaN in any row is returned at once, ahead of any finite step.
        if (s != s) return s;
        step = s > step ? s : step;
    }
    return step;
}

// Solves (gram + a little of its trace) gamma = b by Cholesky, in place;
// false when a pivot is not positive, as when rounding has made the recent
// changes dependent.
bool PassMixer::solve(std::size_t n, double* gamma) const {
    double a[16][16];
    double trace = 0.0;
    for (std::size_t r = 0; r < n; ++r) trace += gram[r * depth + r];
    // A trace of zero, NaN or infinity turns mixing off for this pass.
    if (!(trace > 0.0) || !std::isfinite(trace)) return false;
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) a[r][c] = gram[r * depth + c];
        // Adding 1e-12 of the trace to the diagonal keeps a nearly dependent history from giving a
        // zero pivot.
        a[r][r] += 1e-12 * trace;
    }
    // The factor L is built in the lower triangle of a; the upper triangle is never read.
    for (std::size_t c = 0; c < n; ++c) {
        double pivot = a[c][c];
        for (std::size_t q = 0; q < c; ++q) pivot -= a[c][q] * a[c][q];
        if (!(pivot > 0.0)) return false;
        a[c][c] = std::sqrt(pivot);
        for (std::size_t r = c + 1; r < n; ++r) {
            double v = a[r][c];
            for (std::size_t q = 0; q < c; ++q) v -= a[r][q] * a[c][q];
            a[r][c] = v / a[c][c];
        }
    }
    // Forward substitution solves L y = b.
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t q = 0; q < r; ++q) gamma[r] -= a[r][q] * gamma[q];
        gamma[r] /= a[r][r];
    }
    // Back substitution solves L^T gamma = y. r-- > 0 counts an unsigned index down to 0.
    for (std::size_t r = n; r-- > 0;) {
        for (std::size_t q = r + 1; q < n; ++q) gamma[r] -= a[q][r] * gamma[q];
        gamma[r] /= a[r][r];
    }
    return true;
}

}  // namespace qel
