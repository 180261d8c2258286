#pragma once
// The convergence table's cases: fault geometries, the analytic surface, the
// cell counts for a cell ratio and the samples, over the square [0, 1000]^2.
// The library's table (interpolator/convergence_table.h) grids them through
// the library, the tool's (app/settled_runs_test.cpp, bench/settled_table.cpp)
// through the program.
//
// A case grids the square on cells of ratio r = x spacing / y spacing with
// about n x n cells: n / sqrt(r) columns of cells and r times as many rows
// (r = 0.25, 0.5, 1, 2, 4 keep both whole). Faults are given in unit
// coordinates of the square.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <utility>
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

}  // namespace halvern_test
