// Set-up, parameter map and progress queue of the grid interpolator.

#include "qegridinterpolator.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "utils/misc.h"
#include "utils/qereport_priv.h"

namespace qel {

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

GridInterpolator::GridInterpolator() = default;

GridInterpolator::GridInterpolator(const std::vector<Point3D>& samples, const std::vector<Point2D>& area,
                                   MatrixPtr target, const std::vector<BreakLine>& breakLines_,
                                   const std::vector<Fault>& faults_)
    : randomPoints(samples), areaPoints(area), targetMatrixPtr(std::move(target)), breakLines(breakLines_),
      faults(faults_) {
    if (!targetMatrixPtr) QEL_THROW("Target matrix is not set.");
    generate_grid_params(targetMatrixPtr);
    if (randomPoints.size() < 1000) generate_data_statistics();
}

GridInterpolator::~GridInterpolator() = default;

void GridInterpolator::generate_grid_params(MatrixPtr m) {
    const std::size_t rows = m->rows();
    const std::size_t columns = m->columns();
    if (rows * columns == 0) return;
    max_iteration = 2 * rows * columns;
    if (!areaPoints.empty()) {
        xMinMax = getMinMax(getAxisValues(areaPoints, Axis3DType::X));
        yMinMax = getMinMax(getAxisValues(areaPoints, Axis3DType::Y));
    } else {
        xMinMax = getMinMax(getAxisValues(randomPoints, Axis3DType::X));
        yMinMax = getMinMax(getAxisValues(randomPoints, Axis3DType::Y));
    }
    zMinMax = getMinMax(getAxisValues(randomPoints, Axis3DType::Z));
    eps_max = residual * std::fabs(zMinMax.second - zMinMax.first);
    // One column or row gives an infinite or NaN spacing; start refuses such
    // a grid before any stage runs.
    x_grid_size = (xMinMax.second - xMinMax.first) / static_cast<double>(columns - 1);
    y_grid_size = (yMinMax.second - yMinMax.first) / static_cast<double>(rows - 1);
    gridRatio = x_grid_size / y_grid_size;
    xAxisValues = generateAxisPoints(xMinMax.first, xMinMax.second, columns);
    yAxisValues = generateAxisPoints(yMinMax.first, yMinMax.second, rows);
    positionPoints = coordinates_points(randomPoints);
}

void GridInterpolator::generate_data_statistics() {
    const auto pair_extremes = [](const std::vector<Point3D>& points, double start) {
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
    const double dx = xMinMax.second - xMinMax.first;
    const double dy = yMinMax.second - yMinMax.first;
    const auto [dmin, dmax] = pair_extremes(randomPoints, std::sqrt(dx * dx + dy * dy) + 1.0);
    dataStatistics["distance_min"] = dmin;
    dataStatistics["distance_max"] = dmax;
    const auto columns = static_cast<double>(targetMatrixPtr ? targetMatrixPtr->columns() : 0);
    const auto rows = static_cast<double>(targetMatrixPtr ? targetMatrixPtr->rows() : 0);
    const auto [pmin, pmax] = pair_extremes(positionPoints, std::sqrt(columns * columns + rows * rows) + 1.0);
    dataStatistics["position_distance_min"] = pmin;
    dataStatistics["position_distance_max"] = pmax;
}

std::vector<Point3D> GridInterpolator::coordinates_points(const std::vector<Point3D>& points) {
    std::vector<Point3D> grid;
    grid.reserve(points.size());
    for (const Point3D& p : points) {
        grid.emplace_back((p.x - xMinMax.first) / x_grid_size, (p.y - yMinMax.first) / y_grid_size, p.z);
    }
    return grid;
}

void GridInterpolator::set_area_points(const std::vector<Point2D>& points) {
    if (points.size() <= 1) return;
    areaPoints = points;
    xMinMax = getMinMax(getAxisValues(areaPoints, Axis3DType::X));
    yMinMax = getMinMax(getAxisValues(areaPoints, Axis3DType::Y));
}

void GridInterpolator::update_grid_params(const std::map<std::string, std::any>& values) {
    // Walked in key order: a value of the wrong type throws std::bad_any_cast
    // and leaves the keys before it applied.
    for (const auto& [key, value] : values) {
        if (key == "max_iteration") {
            max_iteration = std::any_cast<std::size_t>(value);
        } else if (key == "residual") {
            residual = std::any_cast<double>(value);
            eps_max = residual * (zMinMax.second - zMinMax.first);
        } else if (key == "fill_value") {
            fill_value = std::any_cast<double>(value);
        } else if (key == "use_multi_threads") {
            use_multi_threads = std::any_cast<bool>(value);
        } else if (key == "fault_edge_level") {
            fault_edge_level = std::any_cast<signed char>(value);
        } else if (key == "estimate_factor") {
            estimate_factor = static_cast<std::size_t>(static_cast<std::int64_t>(std::any_cast<int>(value)));
        } else if (key == "corner_weight") {
            corner_weight = static_cast<std::size_t>(static_cast<std::int64_t>(std::any_cast<short>(value)));
        } else if (key == "detail_level") {
            detail_level = std::any_cast<signed char>(value);
        }
    }
}

std::map<std::string, std::any> GridInterpolator::params() {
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
    out["max_iterations"] = max_iteration;
    out["residual"] = residual;
    out["eps_max"] = eps_max;
    out["fill_value"] = fill_value;
    out["use_multi_threads"] = use_multi_threads;
    out["detail_level"] = detail_level;
    return out;
}

GridInterpolator::MatrixPtr GridInterpolator::matrix() { return targetMatrixPtr; }

void GridInterpolator::abort() { running = false; }

bool GridInterpolator::is_end() { return ended; }

bool GridInterpolator::is_succeeded() { return succeeded; }

std::string GridInterpolator::get_progress_msg() {
    std::lock_guard<std::mutex> lock(messageMutex);
    if (progressMessages.empty()) return {};
    std::ostringstream out;
    for (const std::string& line : progressMessages) out << line << "\n";
    progressMessages.clear();
    return out.str();
}

void GridInterpolator::push_progress(const std::string& line) {
    std::lock_guard<std::mutex> lock(messageMutex);
    progressMessages.push_back(line);
}

void GridInterpolator::push_stage_line(const char* stage) {
    std::ostringstream line;
    line << current_time_text("%F %X") << " " << "qel::GridInterpolator::" << stage;
    push_progress(line.str());
}

}  // namespace qel
