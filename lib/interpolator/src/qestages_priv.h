#pragma once
// The stages of a run as functions of their explicit inputs. The
// interpolator's members of the same purpose gather those inputs for the
// grid they are given and call these; the coarse first estimate calls them
// with the coarse grid's own geometry.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interpolator/qeinterpolatorsupport.h"
#include "qecoarsecorrection_priv.h"
#include "qediscontinuity.h"
#include "qegridinterpolator_result_priv.h"
#include "qematrix.h"
#include "qestageinputs_priv.h"
#include "utils/qepoint.h"

namespace qel {

// Fault impact: which nodes lie in or on a fault (faultAffect, with a frame
// of two cells) and which of every node's 5 x 5 neighbours a fault cuts off
// (pointInFault, a 25-bit mask). Missing matrices are created; without
// faults nothing happens.
void build_fault_impact(const GridGeometry& grid, const std::vector<Fault>& faults, const RunContext& run,
                        std::shared_ptr<Matrix<double>>& pointInFault, std::shared_ptr<Matrix<double>>& faultAffect);

// The sample points of a break line on the grid's lines: its vertices and
// its crossings with the columns (rows when it runs steeper than 45 degrees).
std::vector<Point3D> break_line_points(const GridGeometry& grid, const BreakLine& line);

// Whether a link from point p to the node at n is cut: the node lies in or
// on a fault, or the link crosses a fault segment (every fault, plain scan).
bool node_rejected(const std::vector<Fault>& faults, const Point2D& n, const Point2D& p);

// Offers `point`, at (dx, dy) from node (column, row), to that node's
// element: nothing for a node off the matrix or one the point's link to it
// is cut from (node_rejected); the nearer offer wins, and on a tie the
// element keeps what it holds unless that has a NaN coordinate (empty).
void offer_constraint_point(const GridGeometry& grid, const std::vector<Fault>& faults, Matrix<Point3D>& constraint,
                            std::size_t column, std::size_t row, double dx, double dy, const Point3D& point);

// Binds every node to the nearest offered point (samples first, then each
// break line's points) of the four cells around it whose link crosses no
// fault, and writes the bound z (or NaN) into `target`. A missing constraint
// matrix is created empty. The points are offered slicePoints at a time
// (clamped to 1 .. 2^28), which bounds the stage's bookkeeping to 4 bytes
// per point of a slice and band; the result does not depend on it.
inline constexpr std::size_t constraint_slice_points = std::size_t{1} << 20;
void build_constraints(const GridGeometry& grid, const std::vector<Point3D>& samples,
                       const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults,
                       const RunContext& run, Matrix<double>& target,
                       std::shared_ptr<Matrix<Point3D>>& constraint,
                       std::size_t slicePoints = constraint_slice_points);

// The constraint matrix of build_constraints over the grid's rows and
// columns without faults, where no target takes the bound z.
std::shared_ptr<Matrix<Point3D>> bound_points(const GridGeometry& grid, const std::vector<Point3D>& samples,
                                              const std::vector<BreakLine>& breakLines, const RunContext& run);

// The constraint stage as a run calls it: its stage line, then
// std::invalid_argument without a grid or without samples, else
// build_constraints over `grid` with its geometry.
void constraint_stage(Matrix<double>* grid, const GridGeometry& geometry, const std::vector<Point3D>& samples,
                      const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults, const RunContext& run,
                      std::shared_ptr<Matrix<Point3D>>& constraint);

// NaN border nodes take `fill` (FillValue) or the mean of the nearest values.
void fill_edge_nodes(Matrix<double>& grid, EdgeNodeValueMethod method, double fill);

// Every NaN node takes `fill` (nothing when fill is NaN); the count of NaN
// nodes found, 0 when none was replaced.
std::size_t fill_nan_nodes(Matrix<double>& grid, double fill);

// Carries the coarse solution into the no-data nodes of `target` by bilinear
// interpolation at their places: both grids span the same extent, so when
// the fine cells are f times the coarse ones coarse node (ey, ex) sits at
// fine node (ey * f, ex * f).
// With `cut`, a fine node takes no value from a coarse node that a fault
// separates from it (the weights of the others are scaled up), so that the
// throw of a fault is not smeared over the coarse cells along it.
struct TransferCut {
    const std::vector<Fault>* faults = nullptr;
    GridGeometry fine;
    GridGeometry coarse;
};
void transfer_coarse_estimate(const Matrix<double>& coarse, std::size_t factor, double fill, const RunContext& run,
                              Matrix<double>& target, const TransferCut* cut = nullptr);

// The transfer as a run calls it: its stage line; nothing without a factor
// f, a coarse grid or target nodes; std::invalid_argument when the coarse
// grid does not reach the target's last row and column (node i reads coarse
// node i / f); else transfer_coarse_estimate, cut by the faults.
void estimate_to_target(const Matrix<double>* coarse, const GridGeometry& coarseGrid, std::size_t f, double fill,
                        const std::vector<Fault>& faults, Matrix<double>* target, const GridGeometry& targetGrid,
                        const RunContext& run);

// The factor of the coarse first estimate: `given` unless it is 0 or there
// are no samples; else ceil(sqrt(0.015 x nodes per sample)) over the extents
// x, y with spacings dx, dy when that is above 1 (and finite), else 0.
std::size_t detected_estimate_factor(const std::pair<double, double>& x, const std::pair<double, double>& y,
                                     double dx, double dy, std::size_t samples, std::size_t given);

// A coarse grid whose iteration ran away (a node not finite, or beyond the
// z range of the points bound to it by more than its width) is no
// estimate: every node becomes NaN, no data, so that the finer grid takes
// the triangulation estimate instead of its values; true when it did.
// (With parallel faults 300 000 samples on 1001 x 1001 gave a 251 x 251
// grid whose passes grew to 10^123, and finite values of 10^44 reached the
// target through a mixed grid. The cause, a near-fault row at the border,
// is mended; this stays as the net for what else may run away.)
bool discard_runaway_estimate(Matrix<double>& coarse, const Matrix<Point3D>& constraint);

// The factor of the next coarser grid of the first-estimate cascade: 2 while
// the grid's shorter side has at least cascade_min_cells cells, so that the
// coarsest grid keeps 32 to 63 cells on that side, few enough to settle in
// a fraction of the finest grid's time; 0 (no coarser grid) below that.
inline constexpr std::size_t cascade_min_cells = 64;
std::size_t cascade_factor(const Shape& grid);

// The grids of a coarse-grid correction of `target` (a grid without
// faults), each twice as coarse as the one before, down to one whose
// shorter side has fewer than 2 correction_min_cells cells; each builds
// its constraint when asked, from `samples`, which must outlive the grids
// (so a temporary is refused), and a copy of `breakLines`.
inline constexpr std::size_t correction_min_cells = 16;
CorrectionGrids correction_grids(const GridGeometry& target, const std::vector<Point3D>& samples,
                                 const std::vector<BreakLine>& breakLines, const RunContext& run);
CorrectionGrids correction_grids(const GridGeometry& target, std::vector<Point3D>&& samples,
                                 const std::vector<BreakLine>& breakLines, const RunContext& run) = delete;

// The cascade's coarse grids that have not settled in 512 plain passes mix
// their passes over the last cascade_mixing_depth (qepassmixer_priv.h) and
// settle to cascade_bound_share of the bound. With 10 000 samples and a
// fault on 1001 x 1002, the 501 x 501 grid then takes about 650 passes
// instead of 4 071, and the target ends as close to its fixed point as
// before: 0.67 m at most, with a tenth or a hundredth of the bound, 1.66 m
// with the bound itself (a mixed sequence stops sooner than a plain one).
// The target does not mix: on its own grid the stop rule judges plain
// passes, whose contraction it measures; a mixed sequence looks settled far
// from the fixed point (0.5 m at a bound of 0.12 m on 10^5 samples).
inline constexpr std::size_t cascade_mixing_depth = 6;
// A cascade grid without faults whose plain passes have not settled after
// this many takes the border strips: its slow error sits along the border,
// as the target's does (10 000 samples: the 251 x 251 grid of 1001 x 1001
// took 339 plain passes). Grids that settle before pay nothing for them.
inline constexpr std::size_t cascade_strips_from = 64;
inline constexpr double cascade_bound_share = 0.1;

// The gap fill as a run calls it: nothing without a grid; else
// fill_nan_nodes and, when it replaced any node, the line "Total update nan
// nodes: N".
void fill_nan_stage(Matrix<double>* grid, double fill, const RunContext& run);

// Whether a node holds no data: NaN, or within 1e-6 of the fill value.
bool has_no_data_node(const Matrix<double>& grid, double fill);

// The triangulation estimate of the no-data nodes from `positions` (the
// samples in the grid's coordinates, to which the grid corners are added);
// the number of nodes estimated.
std::size_t triangulation_estimate(Matrix<double>& grid, std::vector<Point3D>& positions, double fill,
                                   std::size_t cornerWeight, const RunContext& run);

// The triangulation estimate as a run calls it: its stage line; nothing for
// a missing grid or one without nodes; else triangulation_estimate and, when
// it estimated any node, the line "Total estimated nodes: N". The count.
std::size_t estimate_surface(Matrix<double>* grid, std::vector<Point3D>& positions, double fill,
                             std::size_t cornerWeight, const RunContext& run);

// Blanks (+infinity) every node whose fault-affect value (frame of two
// cells) reaches 2^level; the number of nodes blanked. Any level has a
// threshold, and one above the largest fault-affect value blanks nothing.
std::size_t blank_fault_nodes(Matrix<double>& grid, const Matrix<double>& faultAffect, signed char level);

// What the minimum-curvature iteration is asked to do.
struct IterationSettings {
    // The run settles when neither the last pass's largest node change nor
    // the estimated change still to come exceeds this, in z units (the
    // residual times the samples' z range; qesettle_priv.h); the first pass
    // always runs, and a NaN change stops the run.
    double changeBound = 0.0;
    // Passes at most; a run that reaches the limit has not settled.
    std::size_t passLimit = 0;
    // Nodes whose fault-affect value reaches 2^blankLevel become +infinity
    // at the end; negative: none.
    signed char blankLevel = -1;
    // false: every pass visits all rows in row order on the calling thread;
    // true: bands of rows on `threads` threads (0: as many as the grid's size
    // pays for), with the same result on any count.
    bool multiThreaded = true;
    std::size_t threads = 0;
    // 0: plain passes. n: from pass mixingStart on, every third pass is
    // mixed over the last n mixed ones (qepassmixer_priv.h), the stop rule
    // follows the larger of its change and the mixing's step, and the run
    // settles to mixedChangeBound (when smaller than changeBound). Runs
    // that settle before mixingStart are plain runs.
    std::size_t mixingDepth = 0;
    std::size_t mixingStart = 512;
    double mixedChangeBound = 0.0;
    // 0: none. n: a grid without faults and without coarse grids, at least
    // two border strips a side, that has not settled after n passes goes on
    // in cycles of correction_period passes and the border strips' solves,
    // and settles on the cycles (no mixing then).
    std::size_t stripsFrom = 0;
};

// What an iteration run did.
struct IterationResult {
    std::size_t passes = 0;
    double lastChange = 0.0;  // the largest node change of the last pass; NaN if any change was NaN
    // The z range of the data nodes (NaN without any) and the check of the
    // final nodes against it, blanked nodes left out.
    std::pair<double, double> dataRange{0.0, 0.0};
    ResultCheck check;
    std::size_t blanked = 0;
    // The last change and the change still to come within the bound
    // (qesettle_priv.h); otherwise, unless a change was NaN, why not.
    bool settled = false;
    std::string unsettled;
    // Settled and a sound grid.
    bool succeeded = false;

    // The "Result rejected:" line of the run, empty when it succeeded.
    std::string rejection() const {
        const std::string unsound = check.reason(dataRange);
        if (unsettled.empty()) return unsound;
        if (unsound.empty()) return unsettled;
        return unsettled + ";" + unsound.substr(std::string("Result rejected:").size());
    }
};

// How the iteration shows its grid to readers on other threads. At pass 0,
// every 100th pass and at the end it copies its values into the grid with
// `mutex` held (when set) and, in the same critical section, calls
// `published` (when set) with the passes made; at the end also with the
// result, before the blanked nodes are written.
struct IterationPublication {
    std::mutex* mutex = nullptr;
    std::function<void(std::size_t passes, const IterationResult* end)> published;
};

// The minimum-curvature iteration: over-relaxed passes of the node
// equations over `grid` (its first estimate in, the result out) until it
// settles or the pass limit is reached or run.running is cleared (then the
// pass in progress ends the run, unsettled). Data
// nodes follow their samples in `constraint`, whose elements change from
// world offsets to (xi, eta, z) in cells; with the fault matrices (both or
// neither; pointInFault R x C, faultAffect (R + 4) x (C + 4)) the nodes near
// a fault take the energy equations. The spacings come from `geometry`.
// Progress lines go to `run`. Fails with std::invalid_argument when the
// matrices do not fit the grid.
//
// With `coarse` grids (no faults, no mixing), every correction_period
// passes are followed by the border strips' solves (qeborderstrips_priv.h)
// and the coarse-grid correction (qecoarsecorrection_priv.h), and the run
// settles on these cycles: a cycle's change is at most the sum of its
// passes', strips' and correction's changes, and it and the change still
// to come at the cycles' contraction must be within the bound. Measured on
// 10 000 samples on 1001 x 1002: the error shrinks to about two thirds a
// cycle, where plain passes take it by a part in 10^4 a pass, and the run
// ends 0.09 m from the fixed point (bound 0.12 m) where plain passes
// stopped 1.28 m from it.
//
// `constraintTaken` (when set) is called once the sweep has taken what it
// needs of `constraint`, which is not read after it, so the caller may
// release the matrix while the run goes on.
inline constexpr std::size_t correction_period = 4;
IterationResult iterate_min_curvature(const GridGeometry& geometry, Matrix<double>& grid,
                                      Matrix<Point3D>& constraint, const Matrix<double>* pointInFault,
                                      const Matrix<double>* faultAffect, const IterationSettings& settings,
                                      const RunContext& run, const IterationPublication& publication = {},
                                      CorrectionGrids coarse = {}, const std::function<void()>& constraintTaken = {});

// The two rings around the grid in the extended matrix (node (i, j) at
// (i + 2, j + 2)) from the inner values: the inner ring continues the
// border nodes straight, the outer ring keeps the normal curvature across
// the border; r = x spacing / y spacing. Fails unless `extended` has
// rows + 4 rows and columns + 4 columns.
void update_min_curv_boundary(Matrix<double>& extended, std::size_t columns, std::size_t rows, double r);

}  // namespace qel
