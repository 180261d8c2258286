#pragma once
// The coarse-grid correction of the minimum-curvature iteration: a multigrid
// V-cycle in correction form over grids twice as coarse, recursively.
//
// The passes remove an error that varies from node to node within a few
// passes, but a smooth one shrinks by a part in 10^4 or 10^5 a pass on a
// 1001 x 1001 grid. What such an error is, the coarser grids can say: with
// g(u) the value a node's equation gives it (the pass before
// over-relaxation), the target u* is the fixed point u* = g(u*), and since g
// is affine the error e = u* - u solves e = g0(e) + r, with g0 the equations
// without data terms and r = g(u) - u the residual. Once the passes have
// smoothed e, the coarse grid solves that equation for the restricted r and
// its solution, carried back bilinearly, is added to the nodes.
//
// Scaling: a plain node's equation is the discrete biharmonic divided by its
// centre weight, so r is h^4 times the continuous residual over a constant;
// on a grid with cells sx and sy times larger the same residual is (sx sy)^2
// times larger. Nodes held by data (a data node's equation is its sample
// carried along the neighbours, not h^4 of anything) take no source: their
// error on the coarse grid follows their equation, and their residual on the
// finer grid is left out of the restriction. Grids with faults do not take
// the correction: their near-fault equations make free edges inside the
// grid, whose soft modes the coarse grids misjudge as they do the border's
// (qeborderstrips_priv.h), and no strip follows a fault.
//
// Each level: `pre` passes, the residual restricted to the next (full
// weighting with tent weights over the finer nodes within a coarse cell),
// the next level's solution carried back and added, `post` passes; the
// coarsest grid iterates until its change has shrunk by coarsest_reduction.
// Every step reads and writes whole rows in a fixed order, so the result is
// the same on any thread count.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "qebandsweeper_priv.h"
#include "qediscontinuity.h"
#include "qematrix.h"
#include "qepassmixer_priv.h"
#include "qestageinputs_priv.h"
#include "qesweep_priv.h"
#include "utils/qepoint.h"

namespace qel {

// The coarse grids of a correction, from the finest to the coarsest, and
// how each one's constraint (in world offsets; its z values are not used)
// is built: on demand, so that a grid's constraint lives only while its
// sweep is set up, and no two of them at once.
struct CorrectionGrids {
    std::vector<GridGeometry> geometries;
    std::function<std::shared_ptr<Matrix<Point3D>>(const GridGeometry&)> constraint;
    bool empty() const { return geometries.empty(); }
};

// Threads of a grid's pass scheduler, as the iteration chooses them.
using ThreadsFor = std::function<std::size_t(std::size_t rows, std::size_t columns, std::size_t special)>;

class CoarseCorrection {
public:
    static constexpr std::size_t pre_passes = 2;
    static constexpr std::size_t post_passes = 2;
    static constexpr std::size_t coarsest_pass_limit = 100;
    static constexpr double coarsest_reduction = 1e-3;

    // The grids from the finest (the next coarser than the target) to the
    // coarsest, at least one.
    CoarseCorrection(const GridGeometry& target, CorrectionGrids coarse, const ThreadsFor& threadsFor);
    ~CoarseCorrection();
    CoarseCorrection(const CoarseCorrection&) = delete;
    CoarseCorrection& operator=(const CoarseCorrection&) = delete;

    // Corrects the target's extended matrix `ext`, whose equations `sweep`
    // holds (its rings up to date), by the coarse grids' solution of its
    // residual equation; returns the largest change of a node (NaN if any
    // is NaN).
    double apply(const MinCurvSweep& sweep, Matrix<double>& ext, const RowShares& shares);

private:
    struct Level;
    // Restricts the residual of the grid above `level` (its equations
    // `sweep` over `ext`) to `level`, solves there, and adds the solution,
    // carried back, to `ext`; returns the largest change of a node.
    double descend(std::size_t level, const MinCurvSweep& sweep, Matrix<double>& ext, const RowShares& shares);
    void solve(std::size_t level);

    std::vector<std::unique_ptr<Level>> grids;
};

// The finer nodes within a coarse cell of a coarse node along one axis,
// the first of them and their tent weights.
struct Taps {
    std::size_t first = 0;
    std::vector<double> weights;
};

// The transfers between a grid and the next coarser one spanning the same
// extent, the fused forms of the restriction of the finer grid's residual
// and of the carry of the coarser grid's solution, neither of which holds
// a grid-sized matrix.
class GridTransfer {
public:
    GridTransfer(const Shape& fine, const Shape& coarse);

    // restrict_residual of the residual of `sweep` (the finer grid's
    // equations, rings up to date) into `coarse`, bit for bit: each share
    // of coarse rows computes the finer rows it takes into a few rows of
    // its own, once each (a row two shares take, both compute alike).
    void restrict_residual(const MinCurvSweep& sweep, Matrix<double>& coarse, const RowShares& shares) const;

    // Adds to the nodes of `fineExt` (extended) the carry of the nodes of
    // `coarseExt` (extended) that transfer_coarse_estimate gives
    // without faults; returns the largest |carry|, NaN if any is NaN.
    double add_carried(const Matrix<double>& coarseExt, Matrix<double>& fineExt, const RowShares& shares) const;

private:
    Shape fine, coarse;
    std::vector<Taps> rowTaps, columnTaps;
    std::size_t tapRows = 0;  // the most finer rows a coarse row takes
    double scale;             // (sx sy)^2
    std::vector<CoarsePlace> rowPlaces, columnPlaces;  // each finer node's place on the coarser axis
};

// The restriction of a finer grid's residual (NaN: left out) onto the
// coarser grid's source, both spanning the same extent: each coarse node
// takes the tent-weighted mean of the finer nodes within a coarse cell of
// it, times (sx sy)^2; 0 where none counts.
void restrict_residual(const Matrix<double>& fine, Matrix<double>& coarse, const RowShares& shares);

}  // namespace qel
