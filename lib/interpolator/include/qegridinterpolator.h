#pragma once
// The gridding engine: scattered samples to a regular grid by the
// fault-aware minimum-curvature method.
//
// Grid conventions: row i lies at y_min + i * y_grid_size, column j at
// x_min + j * x_grid_size; grid coordinates are fractional (column, row).
// The working matrices of the iteration hold node (i, j) at (i + 2, j + 2).

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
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

class QEL_EXPORT BaseInterplator {};
class QEL_EXPORT InterKRIGING {};
class QEL_EXPORT InterMiniCurv {};

class QEL_EXPORT GridInterpolator {
public:
    using MatrixPtr = std::shared_ptr<Matrix<double>>;
    using ConstraintPtr = std::shared_ptr<Matrix<Point3D>>;

    GridInterpolator();
    GridInterpolator(const std::vector<Point3D>& samples, const std::vector<Point2D>& area, MatrixPtr target,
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
    void push_progress(const std::string& line);
    void push_stage_line(const char* stage);

    // ---- fault impact
    void build_fault_impact_matrix(MatrixPtr grid, MatrixPtr& pointInFault, MatrixPtr& faultAffect);
    bool useFaultIndex = true;  // false: plain scans over every fault (the reference the tests compare with)

    // ---- constraints
    void build_constraint_matrix(MatrixPtr grid, ConstraintPtr& constraint);
    void setup_constraint_point(ConstraintPtr& constraint, std::size_t column, std::size_t row, double dx,
                                double dy, const Point3D& point);
    std::vector<Point3D> generate_constraint_points(const BreakLine& line);
    unsigned constraintThreads = 0;  // hardware threads the fan-out assumes; 0: ask the system

    // ---- first estimate
    std::size_t detect_estimate_factor();
    void scale_estimate();
    void interpolate_estimate_2_target();
    void estimate_gradients_surface(MatrixPtr& grid);
    void estimate_gradients_surface_2(InitTargetMatrixMethod method);
    void update_edge_node(MatrixPtr& grid, EdgeNodeValueMethod method);
    void update_nan_node(MatrixPtr& grid);
    void finish_constant_surface(double z, InterpolationMethod method);
    std::atomic<bool> runStarted{false};  // start runs once per interpolator

    // ---- iteration
    void start_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                             MatrixPtr& faultAffect, InterpolationMethod method);
    bool update_min_curv_interpolation(MatrixPtr& grid, ConstraintPtr& constraint, MatrixPtr& pointInFault,
                                       MatrixPtr& faultAffect, const std::vector<Point2D>& area);
    void update_min_curv_boundary(MatrixPtr& extended, std::size_t columns, std::size_t rows, double r);
    std::size_t iterationThreads = 0;  // threads of a multi-threaded sweep; 0 = all hardware threads

    // ---- sample queries
    std::vector<Point3D> get_nearest_samples(std::size_t column, std::size_t row, std::size_t minimum,
                                             std::size_t maximum);
    std::vector<Point3D> get_range_samples(std::size_t column, std::size_t row, double columnSpacing,
                                           double rowSpacing, const std::vector<Point3D>& points, double radius);
    std::map<std::size_t, Point3D> points_hash_map(const std::vector<Point3D>& points);

    // ---- data members
    std::vector<Point3D> randomPoints;
    std::vector<Point3D> positionPoints;
    std::vector<Point2D> areaPoints;
    MatrixPtr targetMatrixPtr;
    MatrixPtr estimateMatrixPtr;
    std::size_t estimate_factor = 0;
    std::size_t corner_weight = 64;
    std::vector<BreakLine> breakLines;
    std::vector<Fault> faults;
    ConstraintPtr constrainMatrixPtr;
    MatrixPtr pointInFaultMatrixPtr;
    MatrixPtr faultAffectMatrixPtr;
    std::atomic<bool> running{false};
    bool use_multi_threads = true;
    std::size_t iterationCount = 0;
    std::size_t max_iteration = 2000;
    double residual = 0.0001;
    double eps_max = std::numeric_limits<double>::quiet_NaN();
    double fill_value = 0.0;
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
    std::chrono::system_clock::time_point startTime{};
    std::chrono::system_clock::time_point endTime{};
    std::mutex resultMutex;
    std::mutex messageMutex;
    std::vector<std::string> progressMessages;
    std::mutex blockMutex;
    std::map<std::size_t, GridInterpolatorBlock<double>> mockBlocks;
    signed char fault_edge_level = -1;
    signed char detail_level = 0;
    std::map<std::string, double> dataStatistics;
};

// Whether the elements at flat positions first up to, not including, last
// are all finite.
QEL_EXPORT bool all_filled(std::shared_ptr<Matrix<double>> matrix, std::size_t first, std::size_t last);

}  // namespace qel
