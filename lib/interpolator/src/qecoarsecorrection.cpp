// The coarse-grid correction of the minimum-curvature iteration.

#include "qecoarsecorrection_priv.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qestages_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

// One coarse grid of the V-cycle: its error `ext` with two ring cells on each side, the restricted
// residual of the next finer grid as its source, its own sweep and pass scheduler, and the
// transfer from the finer grid's shape to its own.
struct CoarseCorrection::Level {
    GridGeometry geometry;
    // The error is solved from zero on each cycle; nodes sit at (i + 2, j + 2).
    Matrix<double> ext;     // the error, with its rings
    Matrix<double> source;  // the restricted residual of the finer grid
    MinCurvSweep sweep;
    BandSweeper sweeper;
    GridTransfer transfer;  // from and to the next finer grid

    // The sweep copies what it needs of `constraint` into its own records,
    // so the constraint can go once the level stands.
    Level(const GridGeometry& geometry_, const Shape& finer, Matrix<Point3D>& constraint, const ThreadsFor& threadsFor)
        : geometry(geometry_),
          ext(geometry.rows + 4, geometry.columns + 4, 0.0),
          source(geometry.rows, geometry.columns, 0.0),
          sweep(min_curv_sweep(ext, geometry, constraint, nullptr, nullptr)),
          sweeper(geometry.rows, threadsFor(geometry.rows, geometry.columns, sweep.data_nodes())),
          transfer(finer, Shape(geometry.rows, geometry.columns)) {
        // The error equation e = g0(e) + r has no data terms, and the restricted residual r enters
        // as the sweep's source.
        sweep.drop_data_terms();
        sweep.set_source(&source);
    }

    // Each pass refreshes the rings from the interior first, because the sweep reads the ring
    // cells.
    double pass() {
        update_min_curv_boundary(ext, geometry.columns, geometry.rows, geometry.ratio());
        return sweeper.pass(sweep);
    }
    // The next level down splits its rows over this level's pool, through this wrapper around the
    // sweeper's each_share.
    RowShares shares() {
        return [this](std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body) {
            sweeper.each_share(rows, body);
        };
    }
};

namespace {

// With fineCount 5 and coarseCount 3, step is 2. Coarse node 1 sits at 2 and takes rows 1..3 with
// weights 0.5, 1, 0.5. Coarse node 0 takes rows 0..1 with weights 1, 0.5. Nodes exactly a step
// away would weigh 0, so floor + 1 and ceil - 1 leave them out. Callers check that both counts are
// at least 2, since the code divides by coarseCount - 1.
std::vector<Taps> tent_taps(std::size_t fineCount, std::size_t coarseCount) {
    std::vector<Taps> taps(coarseCount);
    const double step = static_cast<double>(fineCount - 1) / static_cast<double>(coarseCount - 1);
    for (std::size_t c = 0; c < coarseCount; ++c) {
        // The position comes from the integer product c * (fineCount - 1), not c * step. A coarse
        // node that falls on a finer node then lands on it exactly, without the rounding of c *
        // step.
        const double at = static_cast<double>(c * (fineCount - 1)) / static_cast<double>(coarseCount - 1);
        const double lo = std::max(0.0, std::floor(at - step) + 1.0);
        const double hi = std::min(static_cast<double>(fineCount - 1), std::ceil(at + step) - 1.0);
        taps[c].first = static_cast<std::size_t>(lo);
        for (double f = lo; f <= hi; f += 1.0) taps[c].weights.push_back(1.0 - std::fabs(f - at) / step);
    }
    return taps;
}

// The tent-weighted mean of the rows `fine` (one per row tap; NaN: left
// out) about each coarse node of a row, times `scale`, 0 where none counts.
void restrict_row(const Taps& ti, const std::vector<Taps>& columns, const double* const* fine, double scale,
                  double* out) {
    // NaN nodes are skipped and the sum is divided by the weight that counted. The mean is then
    // renormalised over what remains: at the border, weights 1 and 0.5 divide by 1.5.
    for (std::size_t J = 0; J < columns.size(); ++J) {
        const Taps& tj = columns[J];
        double sum = 0.0;
        double weight = 0.0;
        for (std::size_t a = 0; a < ti.weights.size(); ++a) {
            const double* f = fine[a] + tj.first;
            for (std::size_t b = 0; b < tj.weights.size(); ++b) {
                if (std::isnan(f[b])) continue;
                const double w = ti.weights[a] * tj.weights[b];
                sum += w * f[b];
                weight += w;
            }
        }
        out[J] = weight > 0.0 ? scale * sum / weight : 0.0;
    }
}

}  // namespace

// Taps, scale and places are derived once here and reused on every cycle.
GridTransfer::GridTransfer(const Shape& fine_, const Shape& coarse_) : fine(fine_), coarse(coarse_) {
    if (coarse.rows < 2 || coarse.columns < 2 || fine.rows < 2 || fine.columns < 2) {
        QEL_THROW("Restriction needs two rows and columns");
    }
    rowTaps = tent_taps(fine.rows, coarse.rows);
    columnTaps = tent_taps(fine.columns, coarse.columns);
    // tapRows sizes the rotating row buffer of restrict_residual; in the 5-to-3 example it is 3.
    for (const Taps& t : rowTaps) tapRows = std::max(tapRows, t.weights.size());
    const double sx = static_cast<double>(fine.columns - 1) / static_cast<double>(coarse.columns - 1);
    const double sy = static_cast<double>(fine.rows - 1) / static_cast<double>(coarse.rows - 1);
    // For a 1001-node axis over a 501-node one, sx = sy = 1000 / 500 = 2, so scale is 16.
    scale = sx * sx * sy * sy;
    // As transfer_coarse_estimate places a finer node.
    for (std::size_t i = 0; i < fine.rows; ++i) rowPlaces.push_back(coarse_place(i, fine.rows - 1, coarse.rows - 1));
    for (std::size_t j = 0; j < fine.columns; ++j) {
        columnPlaces.push_back(coarse_place(j, fine.columns - 1, coarse.columns - 1));
    }
}

// Example, 5 finer rows onto 3 coarse, one share. Coarse row 0 computes rows 0 and 1 into slots 0
// and 1. Coarse row 1 computes rows 2 and 3 into slots 2 and 0; row 3 replaces row 0, which no
// later coarse row takes. Coarse row 2 computes only row 4, into slot 1, and reads rows 3 and 4
// from slots 0 and 1.
void GridTransfer::restrict_residual(const MinCurvSweep& sweep, Matrix<double>& out, const RowShares& shares) const {
    const std::size_t Cf = fine.columns;
    const std::size_t Cc = coarse.columns;
    shares(coarse.rows, [&](std::size_t first, std::size_t end) {
        // An empty share would read rowTaps[first] past its end when first equals coarse.rows.
        if (first >= end) return;
        // Finer row f sits in slot f mod tapRows. A coarse row takes
        // consecutive rows, at most tapRows of them, and no later coarse row
        // takes a row below its first, so a row is overwritten only once no
        // coarse row still to come takes it.
        std::vector<double> rows(tapRows * Cf);
        std::vector<const double*> taken(tapRows);
        std::size_t computed = rowTaps[first].first;  // rows below it are done
        for (std::size_t I = first; I < end; ++I) {
            const Taps& ti = rowTaps[I];
            const std::size_t last = ti.first + ti.weights.size();
            // Starting at computed keeps a row that the previous coarse row already put in the
            // buffer from being computed twice within a share.
            for (std::size_t f = std::max(computed, ti.first); f < last; ++f) {
                sweep.residual_row(f, 0, Cf, false, &rows[(f % tapRows) * Cf]);
            }
            computed = std::max(computed, last);
            for (std::size_t a = 0; a < ti.weights.size(); ++a) taken[a] = &rows[((ti.first + a) % tapRows) * Cf];
            restrict_row(ti, columnTaps, taken.data(), scale, &out[static_cast<long long>(I * Cc)]);
        }
    });
}

// Each finer node gets the bilinear mix of the four coarse nodes around it. For example, bottom
// values 2 and 4 with x.weight 0.5 give 3. In the last coarse row or column there is no next node,
// so the carry is the nearer coarse node's value alone.
double GridTransfer::add_carried(const Matrix<double>& coarseExt, Matrix<double>& fineExt,
                                 const RowShares& shares) const {
    const std::size_t Wc = coarse.columns + 4;
    const std::size_t Wf = fine.columns + 4;
    // Each share writes only its own rows' entries, and the fold into one maximum runs afterwards
    // on the calling thread.
    std::vector<double> largest(fine.rows, 0.0);
    shares(fine.rows, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const CoarsePlace y = rowPlaces[i];
            const bool inside = y.node + 1 < coarse.rows;
            // The + 2 steps past the two ring rows and columns of each extended matrix; Wc and Wf
            // are their row strides.
            const double* e0 = &coarseExt[static_cast<long long>((y.node + 2) * Wc + 2)];
            const double* e1 = inside ? e0 + Wc : e0;
            double* row = &fineExt[static_cast<long long>((i + 2) * Wf + 2)];
            double m = 0.0;
            for (std::size_t j = 0; j < fine.columns; ++j) {
                const CoarsePlace x = columnPlaces[j];
                const double v = e0[x.node];
                double d = v;
                if (x.node + 1 < coarse.columns && inside) {
                    const double bottom = v + (e0[x.node + 1] - v) * x.weight;
                    const double top = e1[x.node] + (e1[x.node + 1] - e1[x.node]) * x.weight;
                    d = bottom + (top - bottom) * y.weight;
                }
                row[j] += d;
                m = combine_change(m, std::fabs(d));
            }
            largest[i] = m;
        }
    });
    double m = 0.0;
    for (const double v : largest) m = combine_change(m, v);
    return m;
}

// The arithmetic matches restrict_row, but reads a whole residual matrix without rings instead of
// rows computed on demand.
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

// Levels go from finest to coarsest, and each level's transfer maps from the shape of the level
// before it, which for the first level is the target.
CoarseCorrection::CoarseCorrection(const GridGeometry& target, CorrectionGrids coarse, const ThreadsFor& threadsFor) {
    if (coarse.empty()) QEL_THROW("A coarse correction needs a coarse grid");
    Shape finer(target.rows, target.columns);
    for (const GridGeometry& geometry : coarse.geometries) {
        // Built one at a time, each constraint freed once its level stands.
        const std::shared_ptr<Matrix<Point3D>> constraint = coarse.constraint(geometry);
        grids.push_back(std::make_unique<Level>(geometry, finer, *constraint, threadsFor));
        finer = Shape(geometry.rows, geometry.columns);
    }
}

CoarseCorrection::~CoarseCorrection() = default;

// Level 0's transfer maps from the target, so the target's sweep and ext enter as the finer grid.
double CoarseCorrection::apply(const MinCurvSweep& sweep, Matrix<double>& ext, const RowShares& shares) {
    return descend(0, sweep, ext, shares);
}

// The order is restrict into the source, solve the error, then carry back. The caller's rings must
// be current, because the restriction reads the finer residual through them.
double CoarseCorrection::descend(std::size_t level, const MinCurvSweep& sweep, Matrix<double>& ext,
                                 const RowShares& shares) {
    Level& next = *grids[level];
    next.transfer.restrict_residual(sweep, next.source, shares);
    solve(level);
    return next.transfer.add_carried(next.ext, ext, shares);
}

void CoarseCorrection::solve(std::size_t level) {
    Level& v = *grids[level];
    v.ext.fill(0.0);
    // On the coarsest grid, iteration runs until a pass's change is at most 1e-3 of the first
    // pass's change, with at most 100 passes. A first change of 0.5 stops at 5e-4 or below. A
    // first change of 0 stops after one pass, and so does a NaN.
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
    // The passes leave the rings behind the nodes, and the restriction below reads this level's
    // residual through them.
    update_min_curv_boundary(v.ext, v.geometry.columns, v.geometry.rows, v.geometry.ratio());
    // This level's sweep and error become the finer grid of the next level, which splits its rows
    // on this level's pool.
    descend(level + 1, v.sweep, v.ext, v.shares());
    for (std::size_t pass = 0; pass < post_passes; ++pass) v.pass();
}

}  // namespace qel
