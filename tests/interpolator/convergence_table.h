#pragma once
// The convergence table: whole runs of the pipeline over fault geometries x
// cell ratios x sample densities, on a smooth analytic surface. The tests
// run it on small grids, bench/convergence_bench.cpp on larger ones.
//
// A case grids the square [0, 1000]^2 on cells of ratio r = x spacing / y
// spacing with about n x n cells: n / sqrt(r) columns of cells and r times
// as many rows (r = 0.25, 0.5, 1, 2, 4 keep both whole). Faults are given in
// unit coordinates of the square.

#include <algorithm>
#include <any>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "qegridinterpolator.h"

namespace halvern_test {

struct FaultGeometry {
    const char* name;
    std::vector<std::vector<qel::Point2D>> lines;  // unit coordinates
};

inline std::vector<FaultGeometry> fault_geometries() {
    std::vector<FaultGeometry> g{
        {"none", {}},
        {"diagonal", {{{0.0, 0.0}, {1.0, 1.0}}}},
        {"shallow", {{{-0.05, 0.33}, {1.05, 0.57}}}},
        {"corner_cut", {{{0.68, -0.05}, {1.05, 0.32}}}},
        {"through_border", {{{-0.05, 0.17}, {0.4, 0.47}, {1.05, 0.67}}}},
        {"bent", {{{0.17, 0.1}, {0.5, 0.6}, {0.87, 0.9}}}},
        {"closed", {{{0.3, 0.3}, {0.7, 0.35}, {0.65, 0.7}, {0.33, 0.66}, {0.3, 0.3}}}},
        {"meeting", {{{-0.05, 0.27}, {0.5, 0.5}}, {{0.5, 0.5}, {1.05, 0.13}}}},
        {"crossing_9_9", {}},
    };
    // Nine steep and nine shallow faults across the whole square.
    for (int k = 0; k < 9; ++k) {
        g.back().lines.push_back({{(k + 0.5) / 9.3, -0.05}, {(k + 0.9) / 9.3, 1.05}});
        g.back().lines.push_back({{-0.05, (k + 0.5) / 9.3}, {1.05, (k + 0.8) / 9.3}});
    }
    return g;
}

// The analytic surface over the square: a tilt and two waves, z in about
// 40 ... 200.
inline double table_surface(double x, double y) {
    const double u = x / 1000.0, v = y / 1000.0;
    return 100.0 + 30.0 * u + 15.0 * v + 40.0 * std::sin(4.1 * u + 0.4) * std::cos(2.9 * v - 0.3) +
           10.0 * std::sin(7.3 * u * v);
}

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

// Whether p lies inside the closed line (first point repeated last), by the
// even-odd rule; an open line holds nothing.
inline bool inside_closed(const qel::Point2D& p, const std::vector<qel::Point2D>& line) {
    if (line.size() < 4 || line.front().x != line.back().x || line.front().y != line.back().y) return false;
    bool in = false;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        const qel::Point2D& a = line[k];
        const qel::Point2D& b = line[k + 1];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
    return in;
}

// Distance from p to the segment a-b.
inline double segment_distance(const qel::Point2D& p, const qel::Point2D& a, const qel::Point2D& b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double f = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    const double dx = p.x - (a.x + f * vx), dy = p.y - (a.y + f * vy);
    return std::sqrt(dx * dx + dy * dy);
}

inline std::pair<std::size_t, std::size_t> table_cells(double r, std::size_t n) {
    // Whole cell counts with rows / columns = r exactly.
    if (r >= 1.0) {
        const auto cx = static_cast<std::size_t>(std::lround(static_cast<double>(n) / std::sqrt(r)));
        return {cx, static_cast<std::size_t>(std::lround(static_cast<double>(cx) * r))};
    }
    const auto cy = static_cast<std::size_t>(std::lround(static_cast<double>(n) * std::sqrt(r)));
    return {static_cast<std::size_t>(std::lround(static_cast<double>(cy) / r)), cy};
}

// The samples of a case: density x n^2 of them, uniform over the square,
// on the surface. They depend on the density, n and the seed only, not on r.
inline std::vector<qel::Point3D> table_samples(double density, std::size_t n, unsigned seed) {
    const auto count = static_cast<std::size_t>(std::lround(density * static_cast<double>(n * n)));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<qel::Point3D> samples;
    for (std::size_t k = 0; k < count; ++k) {
        const double x = u(gen), y = u(gen);
        samples.emplace_back(x, y, table_surface(x, y));
    }
    return samples;
}

// The geometry's faults in the square's coordinates.
inline std::vector<qel::Fault> table_faults(const FaultGeometry& geometry) {
    std::vector<qel::Fault> faults;
    for (const auto& line : geometry.lines) {
        std::vector<qel::Point2D> points;
        for (const qel::Point2D& p : line) points.emplace_back(p.x * 1000.0, p.y * 1000.0);
        faults.emplace_back("f", points);
    }
    return faults;
}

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
