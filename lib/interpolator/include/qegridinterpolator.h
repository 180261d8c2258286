#pragma once
// The gridding engine: scattered samples to a regular grid by the
// fault-aware minimum-curvature method.
//
// What it solves. The grid is the minimum of the discrete curvature energy
//   E = sum of dxx^2 + 2 r^2 dxy^2 + r^4 dyy^2
// (second differences along rows and columns, the cross difference over a
// cell; r = x_grid_size / y_grid_size), with the border free: two rings of
// cells outside the grid continue its border nodes straight and keep the
// normal curvature across it. Each node takes the nearest sample of the four
// cells around it whose link to the node crosses no fault (break lines add
// their points), and that node's equation pulls it towards the sample by
// where the sample lies in the cell:
//   - square cells (r = 1): the classic data-node equation of minimum
//     curvature;
//   - oblong cells: the plain equation plus kappa = (1 + r^2) min(1, r^2) / 2
//     times the square-cell data correction, since the direct oblong form
//     diverges for r outside about 0.7 ... 1.4;
//   - near a fault: the terms of E whose nodes a fault separates are left
//     out and the node takes the minimum of the rest (a data node adds its
//     correction, or is held at its sample carried along its neighbours'
//     slope); nodes inside a fault take the mean of their side neighbours.
// A first estimate (a cascade of coarser grids solved the same way, each
// starting from the next coarser one, the triangulation of the samples, the
// fill value at the border) starts over-relaxed in-place sweeps of these
// equations (factor 1.4).
//
// Stop rule: the run has settled after a pass whose largest node change d
// is at most eps_max = residual * (z_max - z_min) of the samples and whose
// estimated change still to come, d rho / (1 - rho), is too; rho is the
// largest per-pass contraction of d over windows of 4 ... 256 passes in the
// second half of the run (measured from the 16th pass on; rho >= 1: not yet
// settling). A change at rounding level (2^-40 of the largest |z|) settles
// too. Otherwise the run ends unsettled at the pass limit ("max_iteration",
// twice the node count unless set; every grid of the run has it), or after
// the pass in progress when `abort` is called. The first pass always runs;
// a pass that turns a node into NaN ends the run.
//
// What a run guarantees:
//   - the same inputs give the same grid bit for bit, whatever the number
//     of threads ("use_multi_threads" off sweeps rows in order, a different
//     grid that is just as reproducible);
//   - a sample on a node drives that node to its z; when all data lie on one
//     plane, that plane solves every equation (a pass leaves it unchanged);
//   - `is_succeeded` is true only when the run settled, no change was NaN
//     and every node not blanked is finite and within the data's z range
//     widened by its width on both sides; otherwise `result_rejection` says
//     which check failed ("Result rejected: not settled after N passes ..."
//     with the estimated change still to come and the bound, or the nodes
//     out of range). The estimate of what is still to come is the
//     geometric tail of the measured contraction: a slower mode that has not
//     yet shown in the changes is not seen.
//
// Units: x, y, the spacings and the area in the samples' world units; z,
// eps_max and the fill value in the samples' z units; the residual is
// relative. Grid conventions: row i lies at y_min + i * y_grid_size, column j
// at x_min + j * x_grid_size; grid coordinates are fractional (column, row).
// The working matrices of the iteration hold node (i, j) at (i + 2, j + 2).
// Nodes blanked by "fault_edge_level" hold +infinity.
//
// Errors are exceptions, with the file, line and function in the text:
// std::invalid_argument for a missing target, a start without samples, with
// fewer than 2 rows or columns or no finite positive spacing, a second start,
// no sample that binds to a node, another method than MinimumCurvature, a
// residual outside valid_residual or a fill value that is not finite, a grid
// file that cannot be written; std::bad_any_cast for a parameter of the wrong
// type. A run that does not settle is no exception: it ends with
// `is_succeeded` false.
//
// Example: examples/grid_sample.cpp grids a faulted dome and writes it.

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "interpolator/qeinterpolatorsupport.h"
#include "qediscontinuity.h"
#include "qeexport.h"
#include "qegridinterpolatorblock.h"
#include "qematrix.h"
#include "utils/qepoint.h"

namespace qel {

// Internal: the geometry of the grid a stage works on and the run it belongs
// to (defined in the library's private headers).
struct GridGeometry;
struct RunContext;

// The tuning of a run, typed: `update_grid_params` parses the parameter map
// into it once, key by key, and the stages read it from here.
struct GridSettings {
    std::size_t maxIteration = 2000;  // pass limit; 2 x nodes when the target's parameters are first derived
    double residual = 0.0001;         // relative stop threshold, see valid_residual
    double fillValue = 0.0;           // value of nodes without data; finite
    bool useMultiThreads = true;
    signed char faultEdgeLevel = -1;  // blanking level; negative: off
    std::size_t estimateFactor = 0;   // coarse grid factor; 0: detect (or the cascade's), 1: none
    std::size_t cornerWeight = 64;
    signed char detailLevel = 0;      // reported only
};

// The rule for a residual, in the library and the tool alike: a finite
// number, 0 or above (NaN fails it). A negative one would never stop a run
// before its pass limit, a NaN one would stop it after one pass as if it
// had converged.
QEL_EXPORT bool valid_residual(double residual);

class QEL_EXPORT BaseInterplator {};
class QEL_EXPORT InterKRIGING {};
class QEL_EXPORT InterMiniCurv {};

// One interpolator serves one run: construct it with the samples, the area,
// the target matrix (shared with the caller), the break lines and the faults,
// set parameters, call `start` once (a second call fails), then read the
// result and the reports.
//
// Parameters (`update_grid_params`; a value of another type fails with
// std::bad_any_cast, unknown keys are ignored):
//   "max_iteration"     std::size_t   pass limit of the iteration, of every
//                                     grid of the run (the coarse ones of the
//                                     first estimate too)
//   "residual"          double        settled: pass change and estimated
//                                     change to come at most residual *
//                                     z range (see Stop rule); refused unless
//                                     valid_residual
//   "fill_value"        double        value of nodes without data
//   "use_multi_threads" bool          iteration passes on all hardware threads
//   "fault_edge_level"  signed char   blank nodes whose fault-affect value
//                                     reaches 2^level; -1 blanks nothing
//   "estimate_factor"   int           coarse first-estimate factor; 0 detects
//   "corner_weight"     short         weight of the grid corners' estimate
//   "detail_level"      signed char   reported only
// `params` gives "x_min", "x_max", "y_min", "y_max", "z_min", "z_max"
// (double), "x_nodes", "y_nodes" (std::size_t), "x_grid_size", "y_grid_size"
// (double) and the parameters above ("max_iterations", "residual",
// "eps_max", "fill_value", "use_multi_threads", "detail_level").
//
// Threads: `start` runs on the caller's thread (typically a worker). While it
// runs, another thread may call `abort`, `is_end`, `is_succeeded`,
// `result_rejection`, `get_progress_msg`, `report`, `params`, `params_info`,
// `iteration_time`, `header_info`, `data_info`, `points_info`,
// `dump_data_statistics`, `dump_result` and `matrix`: the run publishes the target's values, the z
// range and the pass count together under one mutex, and each of these reads
// one published state (`matrix` then returns a copy of it; after the run,
// the target itself). Set-up calls (`update_grid_params`, `set_area_points`)
// must not overlap `start`.
class QEL_EXPORT GridInterpolator {
public:
    using MatrixPtr = std::shared_ptr<Matrix<double>>;
    using ConstraintPtr = std::shared_ptr<Matrix<Point3D>>;

    GridInterpolator();
    GridInterpolator(const std::vector<Point3D>& samples, const std::vector<Point2D>& area, MatrixPtr target,
                     const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults);
    // The same, taking over the samples' list instead of copying it.
    GridInterpolator(std::vector<Point3D>&& samples, const std::vector<Point2D>& area, MatrixPtr target,
                     const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults);
    GridInterpolator(const GridInterpolator&) = delete;
    GridInterpolator& operator=(const GridInterpolator&) = delete;
    ~GridInterpolator();

    // ---- set-up and parameters
    void update_grid_params(const std::map<std::string, std::any>& values);
    std::map<std::string, std::any> params();
    void set_area_points(const std::vector<Point2D>& points);
    MatrixPtr matrix();

    // ---- run and progress
    void start(InterpolationMethod method);
    void abort();
    bool is_end();
    bool is_succeeded();
    // Why the last run's grid is no result (nodes not finite, or far outside
    // the data); empty when it is one.
    std::string result_rejection();
    std::string get_progress_msg();

    // ---- reports and DSAA grid file
    std::string params_info();
    std::string report();
    std::string iteration_time();
    std::string points_info();
    std::string header_info(MatrixPtr m);
    std::string data_info(MatrixPtr m);
    std::string dump_data_statistics();
    void dump_result(const char* path, MatrixPtr m);
    void dump_result_async(const std::string& path, MatrixPtr m, signed char);

private:
    friend struct GridInterpolatorTestAccess;

    // ---- set-up
    void generate_grid_params(MatrixPtr m);
    void generate_data_statistics();
    std::vector<Point3D> coordinates_points(const std::vector<Point3D>& points);
    // The samples in the target's grid coordinates, as of the last
    // derivation of the grid parameters: derived on first use after it (the
    // estimates, the statistics, the queries), since a run with dense data
    // never needs them.
    std::vector<Point3D>& sample_positions() const;
    void push_progress(const std::string& line);
    void push_stage_line(const char* stage);

    // ---- the inputs of a stage working on `grid`: the target or the coarse
    // grid of the first estimate, each with its own geometry
    GridGeometry target_geometry() const;
    GridGeometry geometry_of(const Matrix<double>& grid) const;
    std::size_t iteration_limit(const Matrix<double>& grid) const;
    RunContext run_context();
    // A held lock when `grid` is the target (its writes are publications),
    // an empty one otherwise.
    std::unique_lock<std::mutex> publication(const Matrix<double>& grid);

    // ---- fault impact
    void build_fault_impact_matrix(MatrixPtr grid, MatrixPtr& pointInFault, MatrixPtr& faultAffect);

    // ---- constraints
    void build_constraint_matrix(MatrixPtr grid, ConstraintPtr& constraint);
    void build_constraint_matrix(MatrixPtr grid, ConstraintPtr& constraint, const RunContext& run);
    void setup_constraint_point(ConstraintPtr& constraint, std::size_t column, std::size_t row, double dx,
                                double dy, const Point3D& point);
    std::vector<Point3D> generate_constraint_points(const BreakLine& line);

    // ---- first estimate
    std::size_t detect_estimate_factor();
    void scale_estimate();
    MatrixPtr coarse_solution(const Shape& fine, std::size_t factor, bool specified);
    void interpolate_estimate_2_target();
    void estimate_gradients_surface(MatrixPtr& grid);
    void triangulation_keeping_corners(MatrixPtr& grid);
    void estimate_gradients_surface_2(InitTargetMatrixMethod method);
    void update_edge_node(MatrixPtr& grid, EdgeNodeValueMethod method);
    void update_nan_node(MatrixPtr& grid);
    void finish_constant_surface(double z, InterpolationMethod method);
    void rederive_target_params();

    // ---- iteration
    void start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                             MatrixPtr& faultAffect, InterpolationMethod method);
    bool update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                       MatrixPtr& faultAffect, const std::vector<Point2D>& area);
    void update_min_curv_boundary(MatrixPtr& extended, std::size_t columns, std::size_t rows, double r);

    // ---- sample queries
    std::vector<Point3D> get_nearest_samples(std::size_t column, std::size_t row, std::size_t minimum,
                                             std::size_t maximum);
    std::vector<Point3D> get_range_samples(std::size_t column, std::size_t row, double columnSpacing,
                                           double rowSpacing, const std::vector<Point3D>& points, double radius);
    std::map<std::size_t, Point3D> points_hash_map(const std::vector<Point3D>& points);

    // ---- data members
    std::vector<Point3D> randomPoints;
    mutable std::vector<Point3D> positionPoints;
    // Set when the grid parameters were derived and positionPoints not yet;
    // positionFrame holds the grid's origin and spacings of that moment.
    mutable bool positionsPending = false;
    struct PositionFrame {
        double xMin = 0.0;
        double yMin = 0.0;
        double dx = 0.0;
        double dy = 0.0;
    } positionFrame;
    std::vector<Point2D> areaPoints;
    MatrixPtr targetMatrixPtr;
    MatrixPtr estimateMatrixPtr;
    bool cascadeEstimate = false;  // the estimate factor is the cascade's, not detected or given
    std::size_t levelMixing = 0;   // mixing depth of the next iteration run (a cascade grid's)
    std::vector<BreakLine> breakLines;
    std::vector<Fault> faults;
    ConstraintPtr constrainMatrixPtr;
    MatrixPtr pointInFaultMatrixPtr;
    MatrixPtr faultAffectMatrixPtr;
    std::atomic<bool> running{false};
    GridSettings settings;
    std::size_t iterationCount = 0;
    // The absolute stop threshold: settings.residual times the z range.
    double eps_max = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xAxisValues;
    std::vector<double> yAxisValues;
    std::pair<double, double> xMinMax{0.0, 0.0};
    std::pair<double, double> yMinMax{0.0, 0.0};
    std::pair<double, double> zMinMax{0.0, 0.0};
    double x_grid_size = 0.0;
    double y_grid_size = 0.0;
    double gridRatio = std::numeric_limits<double>::quiet_NaN();
    std::size_t noDataNodes = 0;
    std::atomic<bool> succeeded{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> runStarted{false};  // start runs once per interpolator
    std::atomic<bool> inRun{false};       // start is running now
    std::chrono::system_clock::time_point startTime{};
    std::chrono::system_clock::time_point endTime{};
    std::mutex resultMutex;
    std::mutex messageMutex;
    std::vector<std::string> progressMessages;
    std::mutex blockMutex;
    std::map<std::size_t, GridInterpolatorBlock<double>> mockBlocks;
    std::map<std::string, double> dataStatistics;
    std::string resultRejection;  // why the last run's grid is no result; empty when it is one
};

// Whether the elements at flat positions first up to, not including, last
// are all finite.
QEL_EXPORT bool all_filled(std::shared_ptr<Matrix<double>> matrix, std::size_t first, std::size_t last);

}  // namespace qel
