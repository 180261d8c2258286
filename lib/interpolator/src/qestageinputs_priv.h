#pragma once
// What every stage of the interpolator receives explicitly: the geometry of
// the grid it works on and the run's context, with the text of a stage's
// progress line. The target and the coarse grid
// of the first estimate each have their own geometry, so no stage reads or
// rewrites the interpolator's geometry members.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "utils/qepoint.h"

namespace qel {

// A regular grid: node (row i, column j) lies at (xMin + j * dx, yMin + i * dy).
struct GridGeometry {
    double xMin = 0.0;
    double yMin = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    std::size_t rows = 0;
    std::size_t columns = 0;

    // The grid of rows x columns nodes spanning the extents x and y: spacing
    // range / (count - 1), so one row or column gives an infinite or NaN
    // spacing (the run refuses such a grid before any stage).
    static GridGeometry spanning(const std::pair<double, double>& x, const std::pair<double, double>& y,
                                 std::size_t rows, std::size_t columns) {
        GridGeometry g;
        g.xMin = x.first;
        g.yMin = y.first;
        g.dx = (x.second - x.first) / static_cast<double>(columns - 1);
        g.dy = (y.second - y.first) / static_cast<double>(rows - 1);
        g.rows = rows;
        g.columns = columns;
        return g;
    }

    // x spacing / y spacing, the r of the node equations.
    double ratio() const { return dx / dy; }

    // World position of node (row, column); signed, so that neighbours
    // beyond the border have one.
    Point2D node(long long column, long long row) const {
        return Point2D(xMin + static_cast<double>(column) * dx, yMin + static_cast<double>(row) * dy);
    }

    // The points in grid coordinates (fractional column, row), z kept.
    std::vector<Point3D> to_grid(const std::vector<Point3D>& points) const {
        std::vector<Point3D> grid;
        grid.reserve(points.size());
        for (const Point3D& p : points) grid.emplace_back((p.x - xMin) / dx, (p.y - yMin) / dy, p.z);
        return grid;
    }
};

// A stage's progress line: the time ("%F %X"), a blank and the stage's
// qualified name, qel::GridInterpolator::name.
std::string stage_line_text(const char* name);

// The run a stage belongs to: where its progress lines go, the flag that
// cancels it, and how many hardware threads the set-up stages assume.
struct RunContext {
    // Receives each progress line; may be empty (no progress wanted).
    std::function<void(const std::string&)> progress;
    // Cleared to cancel; the iteration reads it once per pass. May be null.
    const std::atomic<bool>* running = nullptr;
    // Hardware threads the set-up stages' fan-out assumes; 0: the system's.
    unsigned hardwareThreads = 0;

    void line(const std::string& text) const {
        if (progress) progress(text);
    }
    // The time text, a blank and the stage's qualified name.
    void stage(const char* name) const;
    unsigned hardware_threads() const;
};

// Where fine node i of fineCells cells lies on a coarser axis of
// coarseCells cells spanning the same extent: the coarse node at or below
// it and the fraction of a coarse cell beyond, in whole numbers (i / f and
// (i mod f) / f, bit for bit, when the fine cells are f times the coarse).
struct CoarsePlace {
    std::size_t node;
    double weight;
};
inline CoarsePlace coarse_place(std::size_t i, std::size_t fineCells, std::size_t coarseCells) {
    if (fineCells == 0) return {0, 0.0};
    const std::size_t scaled = i * coarseCells;
    return {scaled / fineCells, static_cast<double>(scaled % fineCells) / static_cast<double>(fineCells)};
}

}  // namespace qel
