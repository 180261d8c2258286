#pragma once
// The convergence table: whole runs of the pipeline over fault geometries x
// cell ratios x sample densities, on a smooth analytic surface (the cases
// are in convergence_cases.h). The tests run it on small grids,
// bench/convergence_bench.cpp on larger ones.

#include <algorithm>
#include <any>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convergence_cases.h"
#include "qegridinterpolator.h"

namespace halvern_test {

struct TableCase {
    const FaultGeometry* geometry;
    double r;
    double density;  // samples per cell
    std::size_t n;   // about n x n cells
    unsigned seed = 1;
    std::map<std::string, std::any> params = {};  // for update_grid_params; the defaults when empty
};

struct TableResult {
    std::size_t columns = 0, rows = 0, samples = 0;
    std::size_t passes = 0, passLimit = 0;
    bool succeeded = false;
    std::string rejection;  // the result check's reason, if any
    std::size_t nonFinite = 0;
    double rms = 0.0;      // of grid - surface over the finite nodes outside closed faults
    double largest = 0.0;  // largest |grid - surface|
    // The same over the nodes at least three cells (of the longer side) from
    // every fault: there the surface is not cut off from its data.
    double rmsFar = 0.0, largestFar = 0.0;
};

inline TableResult run_table_case(const TableCase& c) {
    const auto [cx, cy] = table_cells(c.r, c.n);
    TableResult out;
    out.columns = cx + 1;
    out.rows = cy + 1;
    const double size = 1000.0;
    const std::vector<qel::Point3D> samples = table_samples(c.density, c.n, c.seed);
    out.samples = samples.size();
    const std::vector<qel::Fault> faults = table_faults(*c.geometry);
    auto target = std::make_shared<qel::Matrix<double>>(out.rows, out.columns);
    target->zeros();
    const std::vector<qel::Point2D> area{{0, 0}, {size, 0}, {size, size}, {0, size}};
    qel::GridInterpolator g(samples, area, target, {}, faults);
    if (!c.params.empty()) g.update_grid_params(c.params);
    g.start(qel::InterpolationMethod::MinimumCurvature);
    out.succeeded = g.is_succeeded();
    out.rejection = g.result_rejection();
    const std::string report = g.report();
    out.passes = std::stoul(report.substr(std::string("Iteration: ").size()));
    const auto limit = c.params.find("max_iteration");
    out.passLimit = limit != c.params.end() ? std::any_cast<std::size_t>(limit->second) : 2 * out.rows * out.columns;
    const double reach = 3.0 * size / static_cast<double>(std::min(cx, cy));
    double squares = 0.0, farSquares = 0.0;
    std::size_t finite = 0, far = 0;
    for (std::size_t i = 0; i < out.rows; ++i) {
        for (std::size_t j = 0; j < out.columns; ++j) {
            const double v = (*target)(static_cast<long long>(i), static_cast<long long>(j));
            if (!std::isfinite(v)) {
                ++out.nonFinite;
                continue;
            }
            const qel::Point2D p(size * static_cast<double>(j) / static_cast<double>(cx),
                                 size * static_cast<double>(i) / static_cast<double>(cy));
            // Nodes inside a closed fault have no data of their own.
            bool enclosed = false;
            for (const qel::Fault& f : faults) enclosed = enclosed || inside_closed(p, f.points);
            if (enclosed) continue;
            const double d = std::fabs(v - table_surface(p.x, p.y));
            squares += d * d;
            out.largest = std::max(out.largest, d);
            ++finite;
            bool away = true;
            for (const qel::Fault& f : faults) {
                for (std::size_t k = 0; k + 1 < f.points.size() && away; ++k) {
                    away = segment_distance(p, f.points[k], f.points[k + 1]) >= reach;
                }
            }
            if (away) {
                farSquares += d * d;
                out.largestFar = std::max(out.largestFar, d);
                ++far;
            }
        }
    }
    out.rms = finite > 0 ? std::sqrt(squares / static_cast<double>(finite)) : 0.0;
    out.rmsFar = far > 0 ? std::sqrt(farSquares / static_cast<double>(far)) : 0.0;
    return out;
}

}  // namespace halvern_test
