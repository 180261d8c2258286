// The corrected iteration: banded solves, border strips, the restriction,
// and the corrected run's end against the plain passes' fixed point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qebandsweeper_priv.h"
#include "qeborderstrips_priv.h"
#include "qecoarsecorrection_priv.h"
#include "qestages_priv.h"
#include "qesettle_priv.h"
#include "qesweep_priv.h"

namespace {

using qel::Matrix;
using qel::Point3D;

// A deterministic value in [-0.5, 0.5).
double scatter(std::size_t k) { return std::fmod(0.618033988749895 * static_cast<double>(k) + 0.1, 1.0) - 0.5; }

TEST(BandLU, SolvesABandedSystemWithInterchanges) {
    struct Case {
        std::size_t n, kl, ku;
    };
    for (const Case c : {Case{1, 0, 0}, Case{7, 1, 2}, Case{40, 5, 5}, Case{40, 9, 3}}) {
        qel::BandLU lu(c.n, c.kl, c.ku);
        std::vector<std::vector<double>> dense(c.n, std::vector<double>(c.n, 0.0));
        std::size_t k = 0;
        for (std::size_t r = 0; r < c.n; ++r) {
            for (std::size_t col = r >= c.kl ? r - c.kl : 0; col <= std::min(c.n - 1, r + c.ku); ++col) {
                // A small diagonal, so that the elimination must interchange rows.
                const double v = col == r ? 0.01 * scatter(k++) : scatter(k++);
                dense[r][col] = v;
                lu.at(r, col) = v;
            }
        }
        std::vector<double> b(c.n);
        for (std::size_t r = 0; r < c.n; ++r) b[r] = scatter(1000 + r);
        const std::vector<double> rhs = b;
        lu.factor();
        lu.solve(b);
        for (std::size_t r = 0; r < c.n; ++r) {
            double sum = 0.0;
            for (std::size_t col = 0; col < c.n; ++col) sum += dense[r][col] * b[col];
            EXPECT_NEAR(sum, rhs[r], 1e-9) << c.n << " " << c.kl << " " << c.ku << " row " << r;
        }
    }
}

TEST(BandLU, RefusesASingularMatrix) {
    qel::BandLU lu(3, 1, 1);
    lu.at(0, 0) = 1.0;
    lu.at(1, 1) = 1.0;  // row 2 all zero
    EXPECT_THROW(lu.factor(), std::runtime_error);
}

// Franke's surface over [0, 1000]^2.
double franke(double x, double y) {
    x /= 1000.0;
    y /= 1000.0;
    return 1000.0 * (0.75 * std::exp(-((9 * x - 2) * (9 * x - 2) + (9 * y - 2) * (9 * y - 2)) / 4) +
                     0.75 * std::exp(-(9 * x + 1) * (9 * x + 1) / 49 - (9 * y + 1) / 10) +
                     0.5 * std::exp(-((9 * x - 7) * (9 * x - 7) + (9 * y - 3) * (9 * y - 3)) / 4) -
                     0.2 * std::exp(-(9 * x - 4) * (9 * x - 4) - (9 * y - 7) * (9 * y - 7)));
}

struct Problem {
    Problem(std::size_t rows, std::size_t columns, std::size_t count)
        : geometry(qel::GridGeometry::spanning({0.0, 1000.0}, {0.0, 1000.0 * static_cast<double>(rows - 1) /
                                                                        static_cast<double>(columns - 1)},
                                               rows, columns)) {
        for (std::size_t k = 0; k < count; ++k) {
            const double x = (scatter(k) + 0.5) * 1000.0;
            const double y = (std::fmod(0.754877666246693 * static_cast<double>(k) + 0.3, 1.0)) *
                             (geometry.dy * static_cast<double>(rows - 1));
            samples.emplace_back(x, y, franke(x, y));
        }
    }
    // A fresh constraint (the sweep rewrites the one it is given).
    std::shared_ptr<Matrix<Point3D>> constraint() const {
        Matrix<double> values(geometry.rows, geometry.columns, 0.0);
        std::shared_ptr<Matrix<Point3D>> c;
        qel::build_constraints(geometry, samples, {}, {}, {}, values, c);
        return c;
    }
    qel::GridGeometry geometry;
    std::vector<Point3D> samples;
};

// Row shares in order on the calling thread, and those of a pool.
const qel::RowShares in_order = [](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
    body(0, rows);
};
qel::RowShares pool_shares(qel::BandSweeper& sweeper) {
    return [&sweeper](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        sweeper.each_share(rows, body);
    };
}

// A sweeper's threads, by share, for `threads` shares.
std::vector<std::thread::id> share_threads(qel::BandSweeper& sweeper, std::size_t threads) {
    std::vector<std::thread::id> ids(threads);
    sweeper.each_share(threads, [&ids](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) ids[k] = std::this_thread::get_id();
    });
    return ids;
}

// An ended sweeper's threads serve the next one of as many, share by share;
// one of another count has threads of its own.
TEST(BandSweeper, TheNextSweeperOfAsManyThreadsTakesTheEndedOnesThreads) {
    std::vector<std::thread::id> first;
    {
        qel::BandSweeper sweeper(64, 3);
        first = share_threads(sweeper, 3);
    }
    const std::set<std::thread::id> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), 3u);
    {
        qel::BandSweeper other(64, 4);
        const std::vector<std::thread::id> ids = share_threads(other, 4);
        for (std::size_t k = 1; k < ids.size(); ++k) EXPECT_EQ(distinct.count(ids[k]), 0u) << k;
        qel::BandSweeper next(64, 3);
        EXPECT_EQ(share_threads(next, 3), first);
    }
}

TEST(BorderStrips, TheLastStripSolvedHoldsItsEquations) {
    const Problem p(40, 36, 60);
    auto constraint = p.constraint();
    const std::size_t R = 40, C = 36;
    Matrix<double> ext(R + 4, C + 4, 0.0);
    const qel::MinCurvSweep sweep = qel::min_curv_sweep(ext, p.geometry, *constraint, nullptr, nullptr);
    qel::BorderStrips strips(sweep, ext, R, C, p.geometry.ratio());
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) ext(i + 2, j + 2) = 1500.0 + 300.0 * scatter(i * C + j);
    }
    const double change = strips.solve(in_order);
    EXPECT_GT(change, 1.0);
    // The right strip is solved last: its equations hold, with the rings
    // as the sweep will see them.
    qel::update_min_curv_boundary(ext, C, R, p.geometry.ratio());
    std::vector<double> residual(qel::BorderStrips::width);
    for (std::size_t i = 0; i < R; ++i) {
        sweep.residual_row(i, C - qel::BorderStrips::width, C, true, residual.data());
        for (const double r : residual) EXPECT_NEAR(r, 0.0, 1e-8) << "row " << i;
    }
}

TEST(RestrictResidual, TakesTheTentMeanTimesTheCellAreaSquared) {
    struct Case {
        std::size_t fineRows, fineColumns, rows, columns;
    };
    const qel::RowShares inOrder = [](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
        body(0, rows);
    };
    for (const Case c : {Case{9, 9, 5, 5}, Case{11, 10, 6, 5}, Case{1002, 1001, 501, 501}}) {
        Matrix<double> fine(c.fineRows, c.fineColumns, 2.0);
        // A held node says nothing: it is left out, not taken as 0.
        fine(1, 1) = std::numeric_limits<double>::quiet_NaN();
        Matrix<double> coarse(c.rows, c.columns, -1.0);
        qel::restrict_residual(fine, coarse, inOrder);
        const double sx = static_cast<double>(c.fineColumns - 1) / static_cast<double>(c.columns - 1);
        const double sy = static_cast<double>(c.fineRows - 1) / static_cast<double>(c.rows - 1);
        for (std::size_t i = 0; i < c.rows; ++i) {
            for (std::size_t j = 0; j < c.columns; ++j) {
                EXPECT_NEAR(coarse(static_cast<long long>(i), static_cast<long long>(j)), 2.0 * sx * sx * sy * sy,
                            1e-12)
                    << c.fineRows << " x " << c.fineColumns << " at " << i << ", " << j;
            }
        }
    }
}

// A finer grid, its sweep over nodes of scattered values (rings applied),
// as the target (data terms) or as a level of the correction (no data
// terms, a source) takes it.
struct FineGrid {
    FineGrid(std::size_t rows, std::size_t columns, bool level)
        : problem(rows, columns, rows * columns / 12),
          constraint(problem.constraint()),
          ext(rows + 4, columns + 4, 0.0),
          source(rows, columns, 0.0),
          sweep(qel::min_curv_sweep(ext, problem.geometry, *constraint, nullptr, nullptr)) {
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t j = 0; j < columns; ++j) {
                ext(i + 2, j + 2) = 1500.0 + 300.0 * scatter(i * columns + j);
                source(i, j) = 0.01 * scatter(7 * (i * columns + j) + 3);
            }
        }
        if (level) {
            sweep.drop_data_terms();
            sweep.set_source(&source);
        }
        qel::update_min_curv_boundary(ext, columns, rows, problem.geometry.ratio());
    }
    Problem problem;
    std::shared_ptr<Matrix<Point3D>> constraint;
    Matrix<double> ext;
    Matrix<double> source;
    qel::MinCurvSweep sweep;
};

// Fine and coarse shapes: halved (odd sizes nest, even ones do not), a
// grid with one size kept, and coarse grids several cells apart, whose
// rows take more finer rows than a halving.
struct TransferCase {
    std::size_t fineRows, fineColumns, rows, columns;
};
const TransferCase transfer_cases[] = {
    {33, 33, 17, 17}, {34, 31, 18, 16}, {40, 36, 21, 19}, {65, 66, 33, 34},
    {9, 12, 9, 7},    {30, 29, 8, 5},   {25, 26, 2, 2},
};

// The fused restriction against restrict_residual of the whole residual,
// on one thread and on pools whose shares split the coarse rows.
TEST(GridTransfer, RestrictsTheResidualAsTheWholeResidualRestricted) {
    for (const TransferCase& c : transfer_cases) {
        for (const bool level : {false, true}) {
            FineGrid fine(c.fineRows, c.fineColumns, level);
            Matrix<double> residual(c.fineRows, c.fineColumns, 0.0);
            fine.sweep.residual(0, c.fineRows, &residual[0]);
            std::size_t held = 0;
            for (const double r : residual) held += std::isnan(r) ? 1 : 0;
            // The held nodes' NaN residuals are among what is left out.
            EXPECT_GT(held, 0u) << c.fineRows << " x " << c.fineColumns;
            Matrix<double> expected(c.rows, c.columns, -1.0);
            qel::restrict_residual(residual, expected, in_order);
            const qel::GridTransfer transfer(qel::Shape(c.fineRows, c.fineColumns), qel::Shape(c.rows, c.columns));
            for (const std::size_t threads : {0u, 2u, 3u, 5u}) {
                qel::BandSweeper sweeper(c.fineRows, threads);
                Matrix<double> got(c.rows, c.columns, -1.0);
                transfer.restrict_residual(fine.sweep, got, threads == 0 ? in_order : pool_shares(sweeper));
                for (std::size_t k = 0; k < got.size(); ++k) {
                    const auto n = static_cast<long long>(k);
                    ASSERT_EQ(got[n], expected[n]) << c.fineRows << " x " << c.fineColumns << " -> " << c.rows
                                                   << " x " << c.columns << (level ? " level" : " target")
                                                   << ", threads " << threads << ", node " << k;
                }
            }
        }
    }
}

// The fused carry against transfer_coarse_estimate into a NaN-filled grid,
// added node by node, with its largest |carry|; a NaN coarse node makes it
// NaN.
TEST(GridTransfer, AddsTheCarryAsTheTransferThenTheSum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const TransferCase& c : transfer_cases) {
        for (const bool withNan : {false, true}) {
            Matrix<double> coarseExt(c.rows + 4, c.columns + 4, 0.0);
            Matrix<double> nodes(c.rows, c.columns, 0.0);
            for (std::size_t i = 0; i < c.rows; ++i) {
                for (std::size_t j = 0; j < c.columns; ++j) {
                    const double v = withNan && i == c.rows / 2 && j == c.columns - 1 ? nan : 3.0 * scatter(i * 31 + j);
                    coarseExt(i + 2, j + 2) = v;
                    nodes(i, j) = v;
                }
            }
            Matrix<double> expected(c.fineRows + 4, c.fineColumns + 4, 0.0);
            for (std::size_t k = 0; k < expected.size(); ++k) {
                expected[static_cast<long long>(k)] = 100.0 * scatter(5 * k + 1);
            }
            Matrix<double> fineExt = expected;
            Matrix<double> carried(c.fineRows, c.fineColumns, nan);
            qel::transfer_coarse_estimate(nodes, 2, nan, {}, carried, nullptr);
            double largest = 0.0;
            for (std::size_t i = 0; i < c.fineRows; ++i) {
                for (std::size_t j = 0; j < c.fineColumns; ++j) {
                    expected(i + 2, j + 2) += carried(i, j);
                    largest = qel::combine_change(largest, std::fabs(carried(i, j)));
                }
            }
            ASSERT_EQ(std::isnan(largest), withNan);
            const qel::GridTransfer transfer(qel::Shape(c.fineRows, c.fineColumns), qel::Shape(c.rows, c.columns));
            for (const std::size_t threads : {0u, 3u}) {
                qel::BandSweeper sweeper(c.fineRows, threads);
                Matrix<double> got = fineExt;
                const double change =
                    transfer.add_carried(coarseExt, got, threads == 0 ? in_order : pool_shares(sweeper));
                const std::string name = std::to_string(c.fineRows) + " x " + std::to_string(c.fineColumns) +
                                         (withNan ? " with NaN" : "") + ", threads " + std::to_string(threads);
                if (withNan) {
                    EXPECT_TRUE(std::isnan(change)) << name;
                } else {
                    EXPECT_EQ(change, largest) << name;
                }
                for (std::size_t k = 0; k < got.size(); ++k) {
                    const auto n = static_cast<long long>(k);
                    const bool same = got[n] == expected[n] || (std::isnan(got[n]) && std::isnan(expected[n]));
                    ASSERT_TRUE(same) << name << ", cell " << k << ": " << got[n] << " against " << expected[n];
                }
            }
        }
    }
}

// The strips of a cascade grid are probed mid-run, around the values the
// nodes hold: the probes leave them as they were, and the factors solve the
// strips as those probed on zeros do (to rounding: the responses are
// differences of residuals of values near 1500).
TEST(BorderStrips, ProbedAroundTheNodesSolveAsProbedOnZeros) {
    const std::size_t R = 40, C = 36;
    FineGrid onZeros(R, C, false);
    FineGrid around(R, C, false);
    const double ratio = around.problem.geometry.ratio();
    const Matrix<double> before(around.ext);
    onZeros.ext.fill(0.0);
    qel::BorderStrips zeroStrips(onZeros.sweep, onZeros.ext, R, C, ratio);
    qel::BorderStrips aroundStrips(around.sweep, around.ext, R, C, ratio);
    for (std::size_t k = 0; k < around.ext.size(); ++k) {
        ASSERT_EQ(around.ext[static_cast<long long>(k)], before[static_cast<long long>(k)]) << "cell " << k;
    }
    std::copy(before.cbegin(), before.cend(), onZeros.ext.begin());
    const double zeroChange = zeroStrips.solve(in_order);
    const double aroundChange = aroundStrips.solve(in_order);
    EXPECT_GT(zeroChange, 1.0);
    // Within a part in 10^8 of the change (rough random nodes make it
    // thousands of metres, and the strips' matrices magnify rounding).
    const double tolerance = 1e-8 * zeroChange;
    EXPECT_NEAR(aroundChange, zeroChange, tolerance);
    for (std::size_t k = 0; k < around.ext.size(); ++k) {
        const auto n = static_cast<long long>(k);
        ASSERT_NEAR(around.ext[n], onZeros.ext[n], tolerance) << "cell " << k;
    }
}

// Bottom and top, then left and right, at once against every strip in
// turn: the same nodes and change, on grids whose strips lie at the least
// distance for that and below it (those are solved in turn). The strips
// solved at once are also factored at once.
TEST(BorderStrips, PairsAtOnceGiveTheStripsInTurn) {
    struct Case {
        std::size_t rows, columns;
    };
    for (const Case c : {Case{24, 24}, Case{25, 40}, Case{40, 36}, Case{70, 66}, Case{23, 30}, Case{16, 16}}) {
        const FineGrid start(c.rows, c.columns, false);
        for (const std::size_t threads : {0u, 2u, 3u}) {
            FineGrid inTurn(c.rows, c.columns, false);
            FineGrid atOnce(c.rows, c.columns, false);
            const double ratio = start.problem.geometry.ratio();
            // The strips are probed on zeros, then solved from the start.
            inTurn.ext.fill(0.0);
            atOnce.ext.fill(0.0);
            qel::BandSweeper sweeper(c.rows, threads);
            const qel::RowShares shares = threads == 0 ? in_order : pool_shares(sweeper);
            qel::BorderStrips turnStrips(inTurn.sweep, inTurn.ext, c.rows, c.columns, ratio);
            qel::BorderStrips onceStrips(atOnce.sweep, atOnce.ext, c.rows, c.columns, ratio, shares);
            std::copy(start.ext.cbegin(), start.ext.cend(), inTurn.ext.begin());
            std::copy(start.ext.cbegin(), start.ext.cend(), atOnce.ext.begin());
            const double turnChange = turnStrips.solve_in_turn();
            const double onceChange = onceStrips.solve(shares);
            const std::string name =
                std::to_string(c.rows) + " x " + std::to_string(c.columns) + ", threads " + std::to_string(threads);
            EXPECT_GT(turnChange, 1.0) << name;
            EXPECT_EQ(onceChange, turnChange) << name;
            qel::update_min_curv_boundary(inTurn.ext, c.columns, c.rows, ratio);
            qel::update_min_curv_boundary(atOnce.ext, c.columns, c.rows, ratio);
            for (std::size_t k = 0; k < inTurn.ext.size(); ++k) {
                const auto n = static_cast<long long>(k);
                ASSERT_EQ(atOnce.ext[n], inTurn.ext[n]) << name << ", cell " << k;
            }
        }
    }
}

qel::IterationSettings settings(double bound, std::size_t threads) {
    qel::IterationSettings s;
    s.changeBound = bound;
    s.passLimit = 200000;
    s.multiThreaded = threads != 0;
    s.threads = threads;
    return s;
}

double worst_difference(const Matrix<double>& a, const Matrix<double>& b) {
    double worst = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        worst = std::max(worst, std::fabs(a[static_cast<long long>(k)] - b[static_cast<long long>(k)]));
    }
    return worst;
}

// The plain passes' fixed point, to 1e-11 of the range, is what the
// corrected run must end near: within its bound, where plain passes at the
// same bound stop several bounds away.
TEST(CorrectedIteration, EndsWithinItsBoundOfThePlainFixedPoint) {
    const std::size_t n = 65;
    const Problem p(n, n, 120);
    const double range = 1000.0;
    Matrix<double> reference(n, n, 500.0);
    const auto referenceRun = qel::iterate_min_curvature(p.geometry, reference, *p.constraint(), nullptr, nullptr,
                                                         settings(1e-11 * range, 0), {});
    ASSERT_TRUE(referenceRun.settled);

    const double bound = 1e-4 * range;
    Matrix<double> plain(n, n, 500.0);
    const auto plainRun =
        qel::iterate_min_curvature(p.geometry, plain, *p.constraint(), nullptr, nullptr, settings(bound, 0), {});
    Matrix<double> corrected(n, n, 500.0);
    const auto correctedRun =
        qel::iterate_min_curvature(p.geometry, corrected, *p.constraint(), nullptr, nullptr, settings(bound, 0), {}, {},
                                   qel::correction_grids(p.geometry, p.samples, {}, {}));
    ASSERT_TRUE(correctedRun.succeeded);
    EXPECT_LT(worst_difference(corrected, reference), bound);
    EXPECT_LT(correctedRun.passes, plainRun.passes);
    // What the correction mends: the plain run stops farther off.
    EXPECT_GT(worst_difference(plain, reference), worst_difference(corrected, reference));
}

// The banded passes (any thread count) visit the nodes in another order
// than the plain row order, so the one-thread row-order run is not among
// these.
// Cycles that grow the error send the run back to its start for plain
// passes, which then end as a plain run from that start does. Coarse grids
// whose cells are four times higher than wide (the target's are square)
// misjudge every smooth error, so their correction grows it.
TEST(CorrectedIteration, GoesBackToItsStartWhenTheCyclesGrow) {
    const std::size_t n = 65;
    const Problem p(n, n, 120);
    const double bound = 1e-4 * 1000.0;
    Matrix<double> plain(n, n, 500.0);
    const auto plainRun =
        qel::iterate_min_curvature(p.geometry, plain, *p.constraint(), nullptr, nullptr, settings(bound, 0), {});
    ASSERT_TRUE(plainRun.settled);

    qel::CorrectionGrids wrong = qel::correction_grids(p.geometry, p.samples, {}, {});
    ASSERT_FALSE(wrong.empty());
    for (qel::GridGeometry& g : wrong.geometries) g.dy = 4.0 * g.dx;
    Matrix<double> fallen(n, n, 500.0);
    const auto fallenRun = qel::iterate_min_curvature(p.geometry, fallen, *p.constraint(), nullptr, nullptr,
                                                      settings(bound, 0), {}, {}, std::move(wrong));
    ASSERT_TRUE(fallenRun.settled);
    // The cycles' passes come before the plain ones.
    EXPECT_GT(fallenRun.passes, plainRun.passes);
    EXPECT_EQ(worst_difference(fallen, plain), 0.0);
}

// A grid that has not settled after stripsFrom plain passes goes on in
// cycles of passes and the strips' solves; it settles as close to the fixed
// point as its bound says, and a grid that settles before is a plain run.
TEST(LateStrips, SettleWithinTheBoundOrLeaveAPlainRun) {
    const std::size_t n = 65;
    const Problem p(n, n, 120);
    const double range = 1000.0;
    Matrix<double> reference(n, n, 500.0);
    ASSERT_TRUE(qel::iterate_min_curvature(p.geometry, reference, *p.constraint(), nullptr, nullptr,
                                           settings(1e-11 * range, 0), {})
                    .settled);
    const double bound = 1e-4 * range;
    // Row order on one thread gives ThreadSanitizer nothing to check.
#ifdef HALVERN_TSAN_BUILD
    const std::size_t threadCounts[] = {2};
#else
    const std::size_t threadCounts[] = {0, 2};
#endif
    for (const std::size_t threads : threadCounts) {
        Matrix<double> plain(n, n, 500.0);
        const auto plainRun = qel::iterate_min_curvature(p.geometry, plain, *p.constraint(), nullptr, nullptr,
                                                         settings(bound, threads), {});
        qel::IterationSettings late = settings(bound, threads);
        late.stripsFrom = 64;
        Matrix<double> stripped(n, n, 500.0);
        const auto run = qel::iterate_min_curvature(p.geometry, stripped, *p.constraint(), nullptr, nullptr, late, {});
        ASSERT_TRUE(run.settled) << threads;
        EXPECT_LT(worst_difference(stripped, reference), bound) << threads;
        EXPECT_LT(run.passes, plainRun.passes) << threads;

        late.stripsFrom = plainRun.passes + 1;
        Matrix<double> unstripped(n, n, 500.0);
        const auto plainAgain =
            qel::iterate_min_curvature(p.geometry, unstripped, *p.constraint(), nullptr, nullptr, late, {});
        EXPECT_EQ(plainAgain.passes, plainRun.passes) << threads;
        EXPECT_EQ(worst_difference(unstripped, plain), 0.0) << threads;
    }
}

TEST(CorrectedIteration, IsTheSameOnAnyThreadCount) {
    const Problem p(131, 97, 300);
    std::vector<Matrix<double>> grids;
    for (const std::size_t threads : {1u, 2u, 3u, 5u}) {
        Matrix<double> grid(131, 97, 500.0);
        const auto run = qel::iterate_min_curvature(p.geometry, grid, *p.constraint(), nullptr, nullptr,
                                                    settings(1e-5 * 1000.0, threads), {}, {},
                                                    qel::correction_grids(p.geometry, p.samples, {}, {}));
        EXPECT_TRUE(run.settled) << threads;
        grids.push_back(std::move(grid));
    }
    for (std::size_t k = 1; k < grids.size(); ++k) EXPECT_EQ(worst_difference(grids[k], grids[0]), 0.0) << k;
}

}  // namespace

namespace {

// Cycles that grow the error send the run back to plain passes; the first
// three are the start's transient, and noise within twice the least change
// is not growth.
// Cycles that no longer shrink the error, without growing it, leave the
// grid to plain passes: from the twelfth cycle on, a change above 0.98 of
// the one eight cycles before.
TEST(CycleGuard, TellsAStallFromSlowShrinking) {
    struct Case {
        const char* name;
        double rate;              // each change is the one before times this
        std::size_t firstStalled;  // index of the first stalled cycle; 40 for none
    };
    const Case cases[] = {
        {"working cycles (0.65)", 0.65, 40},
        {"slow but shrinking (0.99: 0.92 over eight)", 0.99, 40},
        {"level (1.0)", 1.0, 11},
        {"all but level (0.999: 0.99 over eight)", 0.999, 11},
    };
    for (const Case& c : cases) {
        qel::CycleGuard guard;
        std::size_t first = 40;
        double change = 100.0;
        for (std::size_t k = 0; k < 40; ++k, change *= c.rate) {
            EXPECT_FALSE(guard.growing(change)) << c.name;
            if (guard.stalled() && first == 40) first = k;
        }
        EXPECT_EQ(first, c.firstStalled) << c.name;
    }
}

TEST(CycleGuard, TellsGrowthFromTheStartAndFromNoise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> changes;
        std::size_t firstGrowing;  // index of the first growing cycle; changes.size() for none
    };
    const std::vector<Case> cases{
        {"shrinking", {100, 50, 20, 10, 5, 2, 1}, 7},
        {"start's rise", {10, 30, 25, 9, 4}, 5},
        {"noise at the end", {100, 10, 1, 1.5, 0.9, 1.7, 1.2}, 7},
        {"growth", {100, 50, 20, 10, 15, 21}, 5},
        {"NaN at once", {nan}, 0},
        {"NaN later", {100, 50, 20, 10, nan}, 4},
    };
    for (const Case& c : cases) {
        qel::CycleGuard guard;
        std::size_t first = c.changes.size();
        for (std::size_t k = 0; k < c.changes.size(); ++k) {
            if (guard.growing(c.changes[k]) && first == c.changes.size()) first = k;
        }
        EXPECT_EQ(first, c.firstGrowing) << c.name;
    }
}

}  // namespace
