#pragma once
// The interpolator's set-up as functions of explicit inputs: the grid
// parameters of a matrix over the area (or the samples), the samples' pair
// distances, the parameter map applied to the typed settings, and the text
// of the progress queue. The set-up members gather their inputs and keep
// the results.

#include <any>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qegridinterpolator.h"
#include "qestageinputs_priv.h"
#include "utils/qepoint.h"

namespace qel {

// The parameters of a grid of rows x columns nodes.
struct GridParams {
    std::size_t maxIteration = 0;  // twice the node count
    // The extents: the area's when there is one, else the samples'; z from
    // the samples. Over finite values only ((NaN, NaN) without any).
    std::pair<double, double> x{0.0, 0.0};
    std::pair<double, double> y{0.0, 0.0};
    std::pair<double, double> z{0.0, 0.0};
    double epsMax = 0.0;  // residual * |z range|
    GridGeometry geometry;
    std::vector<double> xAxis;  // the columns' x, the rows' y
    std::vector<double> yAxis;
};

// The parameters of a grid of rows x columns nodes over `area` (or the
// samples' extent without one); none for a grid without nodes.
std::optional<GridParams> grid_params(std::size_t rows, std::size_t columns, const std::vector<Point2D>& area,
                                      const std::vector<Point3D>& samples, double residual);

// The samples' pair distances: "distance_min" and "distance_max" over the
// samples with a finite x and y (starting from the diagonal of the x and y
// extents + 1 and 0), "position_distance_min" and "position_distance_max"
// over their grid coordinates `positions` (starting from sqrt(columns^2 +
// rows^2) + 1 and 0).
std::map<std::string, double> sample_statistics(const std::vector<Point3D>& samples,
                                                const std::pair<double, double>& x,
                                                const std::pair<double, double>& y,
                                                const std::vector<Point3D>& positions, std::size_t columns,
                                                std::size_t rows);

// Applies the known keys of `values` to `settings` in key order; "residual"
// also sets epsMax to the residual times the z range. A value of the wrong
// type throws std::bad_any_cast and leaves the keys before it applied; a
// residual outside valid_residual or a fill value that is not finite throws
// std::invalid_argument.
void apply_grid_params(const std::map<std::string, std::any>& values, GridSettings& settings,
                       const std::pair<double, double>& zRange, double& epsMax);

// The queue's text, each line followed by a line feed, and the queue
// emptied; "" when it holds none.
std::string drain_progress(std::vector<std::string>& lines);

}  // namespace qel
