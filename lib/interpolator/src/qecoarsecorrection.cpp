// The coarse-grid correction of the minimum-curvature iteration.

#include "qecoarsecorrection_priv.h"

#include <cmath>
#include <limits>
#include <utility>

#include "qestages_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

struct CoarseCorrection::Level {
    GridGeometry geometry;
    Matrix<double> ext;      // the error, with its rings
    Matrix<double> source;   // the restricted residual of the finer grid
    Matrix<double> scratch;  // this grid's residual, then the coarser grid's correction
    MinCurvSweep sweep;
    BandSweeper sweeper;

    Level(CorrectionGrid& grid, const ThreadsFor& threadsFor)
        : geometry(grid.geometry),
          ext(geometry.rows + 4, geometry.columns + 4, 0.0),
          source(geometry.rows, geometry.columns, 0.0),
          scratch(geometry.rows, geometry.columns, 0.0),
          sweep(min_curv_sweep(ext, geometry, *grid.constraint, nullptr, nullptr)),
          sweeper(geometry.rows, threadsFor(geometry.rows, geometry.columns)) {
        sweep.drop_data_terms();
        sweep.set_source(&source);
    }

    double pass() {
        update_min_curv_boundary(ext, geometry.columns, geometry.rows, geometry.ratio());
        return sweeper.pass(sweep);
    }
    RowShares shares() {
        return [this](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
            sweeper.each_share(rows, body);
        };
    }
};

namespace {

// The finer nodes within a coarse cell of each coarse node along one axis,
// with their tent weights.
struct Taps {
    std::size_t first = 0;
    std::vector<double> weights;
};

std::vector<Taps> tent_taps(std::size_t fineCount, std::size_t coarseCount) {
    std::vector<Taps> taps(coarseCount);
    const double step = static_cast<double>(fineCount - 1) / static_cast<double>(coarseCount - 1);
    for (std::size_t c = 0; c < coarseCount; ++c) {
        const double at = static_cast<double>(c * (fineCount - 1)) / static_cast<double>(coarseCount - 1);
        const double lo = std::max(0.0, std::floor(at - step) + 1.0);
        const double hi = std::min(static_cast<double>(fineCount - 1), std::ceil(at + step) - 1.0);
        taps[c].first = static_cast<std::size_t>(lo);
        for (double f = lo; f <= hi; f += 1.0) taps[c].weights.push_back(1.0 - std::fabs(f - at) / step);
    }
    return taps;
}

// Carries the coarse error of `from` (its nodes, NaN-free) into `into` (a
// finer grid's size, every node overwritten) bilinearly.
void carry_back(const Matrix<double>& from, Matrix<double>& into, const RunContext& run) {
    into.fill(std::numeric_limits<double>::quiet_NaN());
    transfer_coarse_estimate(from, 2, std::numeric_limits<double>::quiet_NaN(), run, into, nullptr);
}

// The nodes of an extended matrix into a grid-sized one.
void take_nodes(const Matrix<double>& ext, Matrix<double>& nodes, const RowShares& shares) {
    const std::size_t C = nodes.columns();
    shares(nodes.rows(), [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            std::copy_n(&ext[static_cast<long long>((i + 2) * (C + 4) + 2)], C, &nodes[static_cast<long long>(i * C)]);
        }
    });
}

// Adds `delta` (grid-sized) to the nodes of `ext`; the largest |delta|, NaN
// if any is NaN.
double add_nodes(Matrix<double>& ext, const Matrix<double>& delta, const RowShares& shares) {
    const std::size_t R = delta.rows();
    const std::size_t C = delta.columns();
    std::vector<double> largest(R, 0.0);
    shares(R, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            double* row = &ext[static_cast<long long>((i + 2) * (C + 4) + 2)];
            const double* d = &delta[static_cast<long long>(i * C)];
            double m = 0.0;
            for (std::size_t j = 0; j < C; ++j) {
                row[j] += d[j];
                m = combine_change(m, std::fabs(d[j]));
            }
            largest[i] = m;
        }
    });
    double m = 0.0;
    for (const double v : largest) m = combine_change(m, v);
    return m;
}

}  // namespace

void restrict_residual(const Matrix<double>& fine, Matrix<double>& coarse, const RowShares& shares) {
    const std::size_t Rc = coarse.rows();
    const std::size_t Cc = coarse.columns();
    if (Rc < 2 || Cc < 2 || fine.rows() < 2 || fine.columns() < 2) QEL_THROW("Restriction needs two rows and columns");
    const std::vector<Taps> rows = tent_taps(fine.rows(), Rc);
    const std::vector<Taps> columns = tent_taps(fine.columns(), Cc);
    const double sx = static_cast<double>(fine.columns() - 1) / static_cast<double>(Cc - 1);
    const double sy = static_cast<double>(fine.rows() - 1) / static_cast<double>(Rc - 1);
    const double scale = sx * sx * sy * sy;
    shares(Rc, [&](std::size_t first, std::size_t end) {
        for (std::size_t I = first; I < end; ++I) {
            const Taps& ti = rows[I];
            for (std::size_t J = 0; J < Cc; ++J) {
                const Taps& tj = columns[J];
                double sum = 0.0;
                double weight = 0.0;
                for (std::size_t a = 0; a < ti.weights.size(); ++a) {
                    const double* f = &fine[static_cast<long long>((ti.first + a) * fine.columns() + tj.first)];
                    for (std::size_t b = 0; b < tj.weights.size(); ++b) {
                        if (std::isnan(f[b])) continue;
                        const double w = ti.weights[a] * tj.weights[b];
                        sum += w * f[b];
                        weight += w;
                    }
                }
                coarse(static_cast<long long>(I), static_cast<long long>(J)) = weight > 0.0 ? scale * sum / weight : 0.0;
            }
        }
    });
}

CoarseCorrection::CoarseCorrection(const GridGeometry& target_, CorrectionGrids coarse, const ThreadsFor& threadsFor)
    : target(target_), scratch(target_.rows, target_.columns, 0.0) {
    if (coarse.empty()) QEL_THROW("A coarse correction needs a coarse grid");
    for (CorrectionGrid& grid : coarse) grids.push_back(std::make_unique<Level>(grid, threadsFor));
}

CoarseCorrection::~CoarseCorrection() = default;

double CoarseCorrection::apply(const MinCurvSweep& sweep, Matrix<double>& ext, const RowShares& shares,
                               const RunContext& run) {
    shares(target.rows, [&](std::size_t first, std::size_t end) { sweep.residual(first, end - first, &scratch[0]); });
    return descend(0, ext, scratch, shares, run);
}

double CoarseCorrection::descend(std::size_t level, Matrix<double>& ext, Matrix<double>& scratch,
                                 const RowShares& shares, const RunContext& run) {
    Level& next = *grids[level];
    restrict_residual(scratch, next.source, next.shares());
    solve(level, run);
    take_nodes(next.ext, next.scratch, next.shares());
    carry_back(next.scratch, scratch, run);
    return add_nodes(ext, scratch, shares);
}

void CoarseCorrection::solve(std::size_t level, const RunContext& run) {
    Level& v = *grids[level];
    v.ext.fill(0.0);
    if (level + 1 == grids.size()) {
        double first = 0.0;
        for (std::size_t pass = 0; pass < coarsest_pass_limit; ++pass) {
            const double change = v.pass();
            if (pass == 0) first = change;
            if (!(change > coarsest_reduction * first)) break;  // NaN too
        }
        return;
    }
    for (std::size_t pass = 0; pass < pre_passes; ++pass) v.pass();
    update_min_curv_boundary(v.ext, v.geometry.columns, v.geometry.rows, v.geometry.ratio());
    v.shares()(v.geometry.rows,
               [&](std::size_t first, std::size_t end) { v.sweep.residual(first, end - first, &v.scratch[0]); });
    descend(level + 1, v.ext, v.scratch, v.shares(), run);
    for (std::size_t pass = 0; pass < post_passes; ++pass) v.pass();
}

}  // namespace qel
