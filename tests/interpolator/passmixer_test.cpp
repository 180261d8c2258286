// Anderson mixing of passes, on an affine map whose fixed point is solved
// directly: it reaches that point in far fewer passes, does not depend on
// how rows are shared, leaves the rings alone and reports NaN.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

#include "qematrix.h"
#include "qepassmixer_priv.h"

namespace {

using qel::Matrix;
using qel::PassMixer;
using qel::RowShares;

constexpr std::size_t kRows = 5;
constexpr std::size_t kColumns = 7;
constexpr std::size_t kNodes = kRows * kColumns;
constexpr std::size_t kWidth = kColumns + 4;

double& node(Matrix<double>& ext, std::size_t n) {
    return ext[static_cast<long long>((n / kColumns + 2) * kWidth + n % kColumns + 2)];
}

// A chain over the nodes in row order, held weakly to a target t:
// x_n <- (x_{n-1} + x_{n+1} + eps t_n) / (2 + eps), in place, with free ends
// (a missing neighbour is the node itself). Its slowest mode, a shift of the
// whole chain, shrinks by about 1 - eps a pass: some 20 000 passes to settle,
// as weakly held strips along faults take.
struct Chain {
    double eps = 1e-3;
    std::vector<double> target;

    Chain() {
        for (std::size_t n = 0; n < kNodes; ++n) target.push_back(std::sin(0.3 * static_cast<double>(n)) * 10.0 + 3.0);
    }
    double pass(Matrix<double>& ext) const {
        double change = 0.0;
        for (std::size_t n = 0; n < kNodes; ++n) {
            const double left = n > 0 ? node(ext, n - 1) : node(ext, n);
            const double right = n + 1 < kNodes ? node(ext, n + 1) : node(ext, n);
            const double updated = (left + right + eps * target[n]) / (2.0 + eps);
            change = std::max(change, std::fabs(updated - node(ext, n)));
            node(ext, n) = updated;
        }
        return change;
    }
    // The fixed point, by the tridiagonal solve of
    // (2 + eps) x_n - x_{n-1} - x_{n+1} = eps t_n (1 + eps at the ends).
    std::vector<double> solution() const {
        std::vector<double> c(kNodes), d(kNodes), x(kNodes);
        const auto diagonal = [&](std::size_t n) { return n == 0 || n + 1 == kNodes ? 1.0 + eps : 2.0 + eps; };
        c[0] = -1.0 / diagonal(0);
        d[0] = eps * target[0] / diagonal(0);
        for (std::size_t n = 1; n < kNodes; ++n) {
            const double m = diagonal(n) + c[n - 1];
            c[n] = -1.0 / m;
            d[n] = (eps * target[n] + d[n - 1]) / m;
        }
        x[kNodes - 1] = d[kNodes - 1];
        for (std::size_t n = kNodes - 1; n-- > 0;) x[n] = d[n] - c[n] * x[n + 1];
        return x;
    }
};

double distance(Matrix<double>& ext, const std::vector<double>& solution) {
    double worst = 0.0;
    for (std::size_t n = 0; n < kNodes; ++n) worst = std::max(worst, std::fabs(node(ext, n) - solution[n]));
    return worst;
}

const RowShares kOneShare = [](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
    body(0, rows);
};

// Passes until the grid is within `tolerance` of the solution (or `limit`),
// mixing every `period`-th pass over `depth` as the iteration does (0: none).
std::size_t passes_to(const Chain& chain, std::size_t depth, std::size_t period, double tolerance, std::size_t limit,
                      const RowShares& shares = kOneShare, std::vector<double>* out = nullptr) {
    Matrix<double> ext(kRows + 4, kWidth, 0.0);
    const std::vector<double> solution = chain.solution();
    PassMixer mixer(kRows, kColumns, depth == 0 ? 1 : depth);
    std::size_t passes = 0;
    while (passes < limit && distance(ext, solution) > tolerance) {
        const std::size_t phase = passes % period;
        if (depth > 0 && phase == 0) mixer.keep(ext, shares);
        chain.pass(ext);
        if (depth > 0 && phase == period - 1) mixer.mix(ext, shares);
        ++passes;
    }
    if (out != nullptr) out->assign(ext.begin(), ext.end());
    return passes;
}

TEST(PassMixer, ReachesTheFixedPointInAFractionOfThePasses) {
    const Chain chain;
    const std::size_t plain = passes_to(chain, 0, 1, 1e-9, 200000);
    ASSERT_GT(plain, 5000u);
    ASSERT_LT(plain, 200000u);
    struct Row {
        std::size_t depth, period;
    };
    for (const Row row : {Row{6, 3}, Row{6, 1}, Row{2, 3}}) {
        const std::size_t mixed = passes_to(chain, row.depth, row.period, 1e-9, plain);
        EXPECT_LT(mixed * 10, plain) << "depth " << row.depth << ", period " << row.period;
    }
}

// Sums over rows in a fixed order: the same iterate whether all rows form
// one share, each row its own, or shares of uneven size.
TEST(PassMixer, SameIterateForEveryShareOfRows) {
    const Chain chain;
    const RowShares perRow = [](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        for (std::size_t i = rows; i-- > 0;) body(i, i + 1);
    };
    const RowShares uneven = [](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        body(3, rows);
        body(0, 3);
    };
    std::vector<double> reference;
    passes_to(chain, 6, 3, 0.0, 300, kOneShare, &reference);
    for (const RowShares& shares : {perRow, uneven}) {
        std::vector<double> other;
        passes_to(chain, 6, 3, 0.0, 300, shares, &other);
        EXPECT_EQ(other, reference);
    }
}

TEST(PassMixer, StepIsTheLargestNodeChangeAndRingsStay) {
    const Chain chain;
    Matrix<double> ext(kRows + 4, kWidth, 0.0);
    // Rings hold values of their own, which mixing must not touch.
    for (std::size_t i = 0; i < kRows + 4; ++i) {
        for (std::size_t j = 0; j < kWidth; ++j) {
            const bool inner = i >= 2 && i < kRows + 2 && j >= 2 && j < kColumns + 2;
            if (!inner) ext[static_cast<long long>(i * kWidth + j)] = 1000.0 + static_cast<double>(i * kWidth + j);
        }
    }
    const std::vector<double> rings(ext.begin(), ext.end());
    PassMixer mixer(kRows, kColumns, 4);
    for (std::size_t pass = 0; pass < 12; ++pass) {
        std::vector<double> before(kNodes);
        for (std::size_t n = 0; n < kNodes; ++n) before[n] = node(ext, n);
        mixer.keep(ext, kOneShare);
        chain.pass(ext);
        const double step = mixer.mix(ext, kOneShare);
        double largest = 0.0;
        for (std::size_t n = 0; n < kNodes; ++n) largest = std::max(largest, std::fabs(node(ext, n) - before[n]));
        EXPECT_EQ(step, largest) << pass;
    }
    for (std::size_t i = 0; i < kRows + 4; ++i) {
        for (std::size_t j = 0; j < kWidth; ++j) {
            const bool inner = i >= 2 && i < kRows + 2 && j >= 2 && j < kColumns + 2;
            const auto k = static_cast<long long>(i * kWidth + j);
            if (!inner) {
                ASSERT_EQ(ext[k], rings[static_cast<std::size_t>(k)]) << i << ", " << j;
            }
        }
    }
}

TEST(PassMixer, NaNNodeGivesANaNStep) {
    const Chain chain;
    Matrix<double> ext(kRows + 4, kWidth, 0.0);
    PassMixer mixer(kRows, kColumns, 3);
    for (std::size_t pass = 0; pass < 4; ++pass) {
        mixer.keep(ext, kOneShare);
        chain.pass(ext);
        if (pass == 3) node(ext, 17) = std::numeric_limits<double>::quiet_NaN();
        const double step = mixer.mix(ext, kOneShare);
        if (pass < 3) {
            EXPECT_FALSE(std::isnan(step));
        } else {
            EXPECT_TRUE(std::isnan(step));
        }
    }
}

TEST(PassMixer, DepthIsChecked) {
    for (const std::size_t depth : {0u, 17u}) {
        EXPECT_THROW(PassMixer(kRows, kColumns, depth), std::invalid_argument) << depth;
    }
    EXPECT_NO_THROW(PassMixer(kRows, kColumns, 16));
}

}  // namespace
