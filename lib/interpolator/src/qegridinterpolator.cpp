// Set-up of the grid interpolator: construction, the grid parameters and
// the samples' grid coordinates, the inputs it gathers for a stage (geometry,
// pass limit, run context, publication lock), the parameter map in both
// directions with the residual rule, the run status and the progress queue
// (the functions of qesetup_priv.h and the members that keep their
// results); and the checked index of MCI_APoints.

#include "qegridinterpolator.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <tuple>

#include "qegridinterpolator_result_priv.h"
#include "qesetup_priv.h"
#include "qestageinputs_priv.h"
#include "utils/misc.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

// The extents a grid spans: the area's when there is one, else the samples'.
std::pair<std::pair<double, double>, std::pair<double, double>> grid_extent(const std::vector<Point2D>& area,
                                                                            const std::vector<Point3D>& samples) {
    if (!area.empty()) {
        return {finite_min_max(getAxisValues(area, Axis3DType::X)), finite_min_max(getAxisValues(area, Axis3DType::Y))};
    }
    // Over the coordinates in place: the same values in the same order as
    // over a copy of them.
    return {finite_min_max(samples.begin(), samples.end(), [](const Point3D& p) { return p.x; }),
            finite_min_max(samples.begin(), samples.end(), [](const Point3D& p) { return p.y; })};
}

}  // namespace

double& MCI_APoints::operator[](std::size_t k) {
    switch (k) {
        case 0: return b0;
        case 1: return b1;
        case 2: return b2;
        case 3: return b3;
        case 4: return b4;
        case 5: return b5;
        default: throw_error<std::out_of_range>(__FILE__, "operator []", __LINE__, "Pos out of bounds");
    }
}

bool valid_residual(double residual) { return residual >= 0.0 && std::isfinite(residual); }

GridInterpolator::GridInterpolator() = default;

GridInterpolator::GridInterpolator(const std::vector<Point3D>& samples, const std::vector<Point2D>& area,
                                   MatrixPtr target, const std::vector<BreakLine>& breakLines_,
                                   const std::vector<Fault>& faults_)
    : GridInterpolator(std::vector<Point3D>(samples), area, std::move(target), breakLines_, faults_) {}

GridInterpolator::GridInterpolator(std::vector<Point3D>&& samples, const std::vector<Point2D>& area,
                                   MatrixPtr target, const std::vector<BreakLine>& breakLines_,
                                   const std::vector<Fault>& faults_)
    : randomPoints(std::move(samples)), areaPoints(area), targetMatrixPtr(std::move(target)), breakLines(breakLines_),
      faults(faults_) {
    if (!targetMatrixPtr) QEL_THROW("Target matrix is not set.");
    generate_grid_params(targetMatrixPtr);
    if (randomPoints.size() < 1000) generate_data_statistics();
}

GridInterpolator::~GridInterpolator() = default;

std::optional<GridParams> grid_params(std::size_t rows, std::size_t columns, const std::vector<Point2D>& area,
                                      const std::vector<Point3D>& samples, double residual) {
    if (rows * columns == 0) return std::nullopt;
    GridParams p;
    p.maxIteration = 2 * rows * columns;
    std::tie(p.x, p.y) = grid_extent(area, samples);
    // Ranges over finite values only: one NaN sample would otherwise make a
    // range (and so eps_max) NaN, and the run would stop after one pass.
    p.z = finite_min_max(samples.begin(), samples.end(), [](const Point3D& q) { return q.z; });
    p.epsMax = residual * std::fabs(p.z.second - p.z.first);
    p.geometry = GridGeometry::spanning(p.x, p.y, rows, columns);
    p.xAxis = generateAxisPoints(p.x.first, p.x.second, columns);
    p.yAxis = generateAxisPoints(p.y.first, p.y.second, rows);
    return p;
}

void GridInterpolator::generate_grid_params(MatrixPtr m) {
    std::optional<GridParams> p = grid_params(m->rows(), m->columns(), areaPoints, randomPoints, settings.residual);
    if (!p) return;
    settings.maxIteration = p->maxIteration;
    xMinMax = p->x;
    yMinMax = p->y;
    zMinMax = p->z;
    eps_max = p->epsMax;
    x_grid_size = p->geometry.dx;
    y_grid_size = p->geometry.dy;
    gridRatio = p->geometry.ratio();
    xAxisValues = std::move(p->xAxis);
    yAxisValues = std::move(p->yAxis);
    std::vector<Point3D>().swap(positionPoints);
    positionFrame = {xMinMax.first, yMinMax.first, x_grid_size, y_grid_size};
    positionsPending = true;
}

std::vector<Point3D>& GridInterpolator::sample_positions() const {
    if (positionsPending) {
        GridGeometry g;
        g.xMin = positionFrame.xMin;
        g.yMin = positionFrame.yMin;
        g.dx = positionFrame.dx;
        g.dy = positionFrame.dy;
        positionPoints = g.to_grid(randomPoints);
        positionsPending = false;
    }
    return positionPoints;
}

std::map<std::string, double> sample_statistics(const std::vector<Point3D>& samples,
                                                const std::pair<double, double>& x,
                                                const std::pair<double, double>& y,
                                                const std::vector<Point3D>& positions, std::size_t columns,
                                                std::size_t rows) {
    // Pairs of samples with a finite position only: an infinite coordinate
    // would make the largest distance infinite.
    const auto pair_extremes = [](const std::vector<Point3D>& all, double start) {
        std::vector<Point3D> points;
        for (const Point3D& p : all) {
            if (std::isfinite(p.x) && std::isfinite(p.y)) points.push_back(p);
        }
        double lo = start;
        double hi = 0.0;
        for (std::size_t a = 0; a < points.size(); ++a) {
            for (std::size_t b = a + 1; b < points.size(); ++b) {
                const double d = points[a].distance2D(points[b]);
                if (d > hi) hi = d;
                if (d < lo) lo = d;
            }
        }
        return std::pair{lo, hi};
    };
    std::map<std::string, double> statistics;
    const double dx = x.second - x.first;
    const double dy = y.second - y.first;
    const auto [dmin, dmax] = pair_extremes(samples, std::sqrt(dx * dx + dy * dy) + 1.0);
    statistics["distance_min"] = dmin;
    statistics["distance_max"] = dmax;
    const auto c = static_cast<double>(columns);
    const auto r = static_cast<double>(rows);
    const auto [pmin, pmax] = pair_extremes(positions, std::sqrt(c * c + r * r) + 1.0);
    statistics["position_distance_min"] = pmin;
    statistics["position_distance_max"] = pmax;
    return statistics;
}

void GridInterpolator::generate_data_statistics() {
    const std::size_t columns = targetMatrixPtr ? targetMatrixPtr->columns() : 0;
    const std::size_t rows = targetMatrixPtr ? targetMatrixPtr->rows() : 0;
    const auto statistics = sample_statistics(randomPoints, xMinMax, yMinMax, sample_positions(), columns, rows);
    for (const auto& [key, value] : statistics) dataStatistics[key] = value;
}

std::vector<Point3D> GridInterpolator::coordinates_points(const std::vector<Point3D>& points) {
    return target_geometry().to_grid(points);
}

GridGeometry GridInterpolator::target_geometry() const {
    GridGeometry g;
    g.xMin = xMinMax.first;
    g.yMin = yMinMax.first;
    g.dx = x_grid_size;
    g.dy = y_grid_size;
    g.rows = yAxisValues.size();
    g.columns = xAxisValues.size();
    return g;
}

GridGeometry GridInterpolator::geometry_of(const Matrix<double>& grid) const {
    if (&grid != targetMatrixPtr.get()) {
        // Another grid over the same area (the coarse grid of the first
        // estimate), spaced as the target would be with its shape.
        const auto [x, y] = grid_extent(areaPoints, randomPoints);
        return GridGeometry::spanning(x, y, grid.rows(), grid.columns());
    }
    GridGeometry g = target_geometry();
    g.rows = grid.rows();
    g.columns = grid.columns();
    return g;
}

std::size_t GridInterpolator::iteration_limit(const Matrix<double>&) const {
    // Every grid of the run, the coarse ones of the first estimate too, has
    // the caller's pass limit: a coarse grid stopped at twice its node count
    // before it settles hands its unsettled error to the finer grid, where
    // the same error takes four times the passes per halving of the spacing.
    return settings.maxIteration;
}

RunContext GridInterpolator::run_context() {
    RunContext run;
    run.progress = [this](const std::string& line) { push_progress(line); };
    run.running = &running;
    return run;
}

std::unique_lock<std::mutex> GridInterpolator::publication(const Matrix<double>& grid) {
    if (&grid != targetMatrixPtr.get()) return {};
    return std::unique_lock<std::mutex>(resultMutex);
}

void GridInterpolator::set_area_points(const std::vector<Point2D>& points) {
    if (points.size() <= 1) return;
    areaPoints = points;
    xMinMax = finite_min_max(getAxisValues(areaPoints, Axis3DType::X));
    yMinMax = finite_min_max(getAxisValues(areaPoints, Axis3DType::Y));
}

void apply_grid_params(const std::map<std::string, std::any>& values, GridSettings& settings,
                       const std::pair<double, double>& zRange, double& epsMax) {
    // Walked in key order: a value of the wrong type throws std::bad_any_cast
    // and leaves the keys before it applied.
    for (const auto& [key, value] : values) {
        if (key == "max_iteration") {
            settings.maxIteration = std::any_cast<std::size_t>(value);
        } else if (key == "residual") {
            const double v = std::any_cast<double>(value);
            if (!valid_residual(v)) {
                throw_error(__FILE__, "update_grid_params", __LINE__,
                            "The residual must be a finite number, 0 or above");
            }
            settings.residual = v;
            epsMax = settings.residual * (zRange.second - zRange.first);
        } else if (key == "fill_value") {
            // The fill value is the first estimate of every node without
            // data; a non-finite one would spread through the whole grid.
            const double v = std::any_cast<double>(value);
            if (!std::isfinite(v)) {
                throw_error(__FILE__, "update_grid_params", __LINE__, "The fill value must be a finite number");
            }
            settings.fillValue = v;
        } else if (key == "use_multi_threads") {
            settings.useMultiThreads = std::any_cast<bool>(value);
        } else if (key == "fault_edge_level") {
            settings.faultEdgeLevel = std::any_cast<signed char>(value);
        } else if (key == "estimate_factor") {
            settings.estimateFactor = static_cast<std::size_t>(static_cast<std::int64_t>(std::any_cast<int>(value)));
        } else if (key == "corner_weight") {
            settings.cornerWeight = static_cast<std::size_t>(static_cast<std::int64_t>(std::any_cast<short>(value)));
        } else if (key == "detail_level") {
            settings.detailLevel = std::any_cast<signed char>(value);
        }
    }
}

void GridInterpolator::update_grid_params(const std::map<std::string, std::any>& values) {
    apply_grid_params(values, settings, zMinMax, eps_max);
}

std::map<std::string, std::any> GridInterpolator::params() {
    std::lock_guard<std::mutex> lock(resultMutex);
    std::map<std::string, std::any> out;
    out["x_min"] = xMinMax.first;
    out["x_max"] = xMinMax.second;
    out["y_min"] = yMinMax.first;
    out["y_max"] = yMinMax.second;
    out["z_min"] = zMinMax.first;
    out["z_max"] = zMinMax.second;
    out["x_nodes"] = targetMatrixPtr ? targetMatrixPtr->columns() : std::size_t{0};
    out["y_nodes"] = targetMatrixPtr ? targetMatrixPtr->rows() : std::size_t{0};
    out["x_grid_size"] = x_grid_size;
    out["y_grid_size"] = y_grid_size;
    out["max_iterations"] = settings.maxIteration;
    out["residual"] = settings.residual;
    out["eps_max"] = eps_max;
    out["fill_value"] = settings.fillValue;
    out["use_multi_threads"] = settings.useMultiThreads;
    out["detail_level"] = settings.detailLevel;
    return out;
}

GridInterpolator::MatrixPtr GridInterpolator::matrix() {
    // While `start` runs the target changes between publications: a caller
    // on another thread gets a copy of one published state instead.
    if (inRun) {
        std::lock_guard<std::mutex> lock(resultMutex);
        return std::make_shared<Matrix<double>>(*targetMatrixPtr);
    }
    return targetMatrixPtr;
}

void GridInterpolator::abort() { running = false; }

bool GridInterpolator::is_end() { return ended; }

bool GridInterpolator::is_succeeded() { return succeeded; }

std::string GridInterpolator::result_rejection() {
    std::lock_guard<std::mutex> lock(resultMutex);
    return resultRejection;
}

std::string drain_progress(std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    std::ostringstream out;
    for (const std::string& line : lines) out << line << "\n";
    lines.clear();
    return out.str();
}

std::string GridInterpolator::get_progress_msg() {
    std::lock_guard<std::mutex> lock(messageMutex);
    return drain_progress(progressMessages);
}

void GridInterpolator::push_progress(const std::string& line) {
    std::lock_guard<std::mutex> lock(messageMutex);
    progressMessages.push_back(line);
}

void GridInterpolator::push_stage_line(const char* stage) { push_progress(stage_line_text(stage)); }

}  // namespace qel
