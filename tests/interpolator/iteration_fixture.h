#pragma once
// Hand-built inputs for the minimum-curvature iteration: an interpolator over
// a rectangle, a first estimate, a constraint matrix that binds every sample
// to the nearest of the four nodes of its cell, and neighbour masks.
// Included once by each test program (and the benchmark) that needs it.

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpolator/test_access.h"
#include "qegridinterpolator.h"


namespace halvern_test {

using qel::Matrix;
using qel::Point2D;
using qel::Point3D;
using MatrixPtr = qel::GridInterpolator::MatrixPtr;
using ConstraintPtr = qel::GridInterpolator::ConstraintPtr;
using Access = qel::GridInterpolatorTestAccess;

// A grid of `rows` x `columns` nodes over [0, width] x [0, height]; the
// samples set the z range (and so eps_max = residual * z range).
struct Case {
    std::size_t rows = 0;
    std::size_t columns = 0;
    double width = 0.0;
    double height = 0.0;
    std::vector<Point3D> samples;  // world coordinates
    std::vector<qel::Fault> faults;
    std::size_t maxIteration = 2000;
    double residual = 1e-4;
    bool multiThreads = true;
    std::size_t threads = 0;
    double fillValue = 0.0;
};

struct Inputs {
    std::shared_ptr<qel::GridInterpolator> interpolator;
    MatrixPtr grid;
    ConstraintPtr constraint;
    MatrixPtr pointInFault;
    MatrixPtr faultAffect;
    std::size_t threads = 0;  // threads of a multi-threaded sweep; 0: every hardware thread

    double x_spacing(const Case& c) const { return c.width / static_cast<double>(c.columns - 1); }
};

inline Inputs make_run(const Case& c) {
    Inputs run;
    run.grid = std::make_shared<Matrix<double>>(c.rows, c.columns);
    run.grid->zeros();
    const std::vector<Point2D> area{{0.0, 0.0}, {c.width, 0.0}, {c.width, c.height}, {0.0, c.height}};
    run.interpolator = std::make_shared<qel::GridInterpolator>(c.samples, area, run.grid,
                                                               std::vector<qel::BreakLine>{}, c.faults);
    run.interpolator->update_grid_params({{"max_iteration", c.maxIteration},
                                          {"residual", c.residual},
                                          {"use_multi_threads", c.multiThreads},
                                          {"fill_value", c.fillValue}});
    run.threads = c.threads;
    run.constraint = std::make_shared<Matrix<Point3D>>(c.rows, c.columns);
    run.constraint->emptys();
    const double dx = c.width / static_cast<double>(c.columns - 1);
    const double dy = c.height / static_cast<double>(c.rows - 1);
    // The nearest sample of the cells around a node, offsets in world units;
    // a sample on a grid line binds only to the nodes of that line.
    for (const Point3D& p : c.samples) {
        const double fx = std::round(p.x / dx);
        const double fy = std::round(p.y / dy);
        const bool onColumn = std::fabs(p.x - fx * dx) < 1e-9 * dx;
        const bool onRow = std::fabs(p.y - fy * dy) < 1e-9 * dy;
        const auto j0 = static_cast<long long>(onColumn ? fx : std::floor(p.x / dx));
        const auto i0 = static_cast<long long>(onRow ? fy : std::floor(p.y / dy));
        for (long long i = i0; i <= i0 + (onRow ? 0 : 1); ++i) {
            for (long long j = j0; j <= j0 + (onColumn ? 0 : 1); ++j) {
                if (i < 0 || j < 0 || i >= static_cast<long long>(c.rows) ||
                    j >= static_cast<long long>(c.columns)) {
                    continue;
                }
                const double ox = p.x - static_cast<double>(j) * dx;
                const double oy = p.y - static_cast<double>(i) * dy;
                Point3D& cell = (*run.constraint)(i, j);
                if (cell.has_value() && cell.x * cell.x + cell.y * cell.y <= ox * ox + oy * oy) continue;
                cell = Point3D(ox, oy, p.z);
            }
        }
    }
    return run;
}

// The first estimate: f at every node (x, y in world units).
inline void fill_grid(Inputs& run, const Case& c, const std::function<double(double, double)>& f) {
    const double dx = c.width / static_cast<double>(c.columns - 1);
    const double dy = c.height / static_cast<double>(c.rows - 1);
    for (std::size_t i = 0; i < c.rows; ++i) {
        for (std::size_t j = 0; j < c.columns; ++j) {
            (*run.grid)(static_cast<long long>(i), static_cast<long long>(j)) =
                f(static_cast<double>(j) * dx, static_cast<double>(i) * dy);
        }
    }
}

// Masks of a fault line x = column `line` + 0.5 crossing the whole grid:
// every cell of a node's window on the other side of the line is masked.
// The fault-affect matrix stays 0 (no node lies in the fault).
inline void vertical_fault_masks(Inputs& run, const Case& c, double line) {
    run.pointInFault = std::make_shared<Matrix<double>>(c.rows, c.columns);
    run.pointInFault->zeros();
    run.faultAffect = std::make_shared<Matrix<double>>(c.rows + 4, c.columns + 4);
    run.faultAffect->zeros();
    for (std::size_t i = 0; i < c.rows; ++i) {
        for (std::size_t j = 0; j < c.columns; ++j) {
            const bool left = static_cast<double>(j) < line;
            int mask = 0;
            for (int k = 0; k < 25; ++k) {
                const double col = static_cast<double>(j) + (k % 5 - 2);
                if ((col < line) != left) mask |= 1 << k;
            }
            (*run.pointInFault)(static_cast<long long>(i), static_cast<long long>(j)) = mask;
        }
    }
}

inline void start(Inputs& run) {
    Access::start_interpolation(*run.interpolator, run.grid, run.constraint, run.pointInFault, run.faultAffect,
                                qel::InterpolationMethod::MinimumCurvature, run.threads);
}

inline std::vector<double> values(const Matrix<double>& m) { return std::vector<double>(m.begin(), m.end()); }

}  // namespace halvern_test

namespace halvern_test {

// The iteration written out literally, one node at a time, with a std::map
// cache of ghost blocks: the form the fast sweep must reproduce bit for bit.
// `bandOrder` visits the even bands of 6 rows and then the odd ones (the
// multi-threaded order); otherwise all rows in order. Returns the grid after
// `passes` passes.
inline std::vector<double> reference_passes(qel::GridInterpolator& g, const Case& c, const Matrix<double>& first,
                                            const Matrix<Point3D>& constraint, const Matrix<double>* masks,
                                            std::size_t passes, bool bandOrder) {
    const std::size_t R = c.rows;
    const std::size_t C = c.columns;
    const double dx = c.width / static_cast<double>(C - 1);
    const double dy = c.height / static_cast<double>(R - 1);
    const double r = dx / dy;
    const double a0 = -1 / (6 * r * r * r * r + 8 * r * r + 6), a1 = r * r * r * r, a2 = 2 * r * r,
                 a3 = -4 * (1 + r * r), a4 = -4 * (1 + r * r) * r * r, a5 = -2 * (1 + r * r),
                 a6 = -2 * (1 + r * r) * r * r, cc = 2 * (1 + r * r) * (1 + r * r), dd = r * r * r * r + 1;
    auto ext = std::make_shared<Matrix<double>>(R + 4, C + 4);
    ext->zeros();
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) (*ext)(i + 2, j + 2) = first(i, j);
    std::map<std::size_t, qel::GridInterpolatorBlock<double>> cache;
    const auto node = [&](std::size_t i, std::size_t j) {
        const std::size_t ii = i + 2, jj = j + 2;
        const Point3D cp = constraint(i, j);
        const int mask = masks ? static_cast<int>((*masks)(i, j)) : 0;
        qel::GridInterpolatorBlock<double> block(*ext, ii, jj);
        if (mask > 0) {
            const qel::GridInterpolatorBlock<double> real(*ext, ii, jj);
            const std::size_t pos = ii * (C + 4) + jj;
            qel::GridInterpolatorBlock<double> it(c.fillValue);
            const bool seen = cache.count(pos) != 0;
            for (int k = 0; k < 25; ++k)
                if ((mask >> k) & 1) it[k] = seen ? cache[pos][k] : real.mock_value(mask, k, r);
            for (int k = 0; k < 25; ++k)
                if (!((mask >> k) & 1)) it[k] = real[k];
            if (seen)
                for (int k = 0; k < 25; ++k)
                    if ((mask >> k) & 1) it[k] = it.refine_mock_value(mask, k, 0.2);
            cache[pos] = it;
            block = it;
        }
        const auto U = [&](int a, int b) { return block(static_cast<signed char>(a), static_cast<signed char>(b)); };
        double u;
        if (cp.isNan()) {
            u = a0 * (U(0, -2) + U(0, 2) + a1 * (U(-2, 0) + U(2, 0)) + a2 * (U(-1, -1) + U(-1, 1) + U(1, -1) + U(1, 1)) +
                      a3 * (U(0, -1) + U(0, 1)) + a4 * (U(-1, 0) + U(1, 0)));
        } else {
            const int s = cp.x > 0 ? 1 : -1, t = cp.y > 0 ? 1 : -1;
            const double xi = std::fabs(cp.x / dx), eta = std::fabs(cp.y / dy);
            const double D = 2 * ((xi + eta) * dd * (1 + xi + eta) + (xi * eta + xi + eta + 1) * cc);
            const double b0 = -(xi + eta) * (1 + xi + eta) / D, b1 = cc * xi * (1 + xi + 2 * eta) / D,
                         b2 = -2 * cc * xi * (xi + eta) / D, b3 = -2 * cc * eta * (xi + eta) / D,
                         b4 = -cc * xi * (1 + xi) / D, b5 = 2 * cc / D;
            const double S = U(0, -2) + U(0, 2) + a1 * (U(-2, 0) + U(2, 0)) +
                             a2 * (U(-1, -1) + U(-1, 1) + U(1, -1) + U(1, 1)) + a5 * (U(0, -1) + U(0, 1)) +
                             a6 * (U(-1, 0) + U(1, 0));
            const double F = a2 * U(-t, 0) + 2 * U(0, -s) - U(t, -s) + U(-t, s);
            u = b0 * S + b0 * a5 * F + b1 * U(t, -s) + b2 * U(0, -s) + b3 * U(-t, 0) + b4 * U(-t, s) + b5 * cp.z;
        }
        (*ext)(ii, jj) = 1.4 * u - 0.4 * (*ext)(ii, jj);
    };
    const auto rowsOf = [&](std::size_t band) {
        for (std::size_t i = band * 6; i < std::min(R, band * 6 + 6); ++i)
            for (std::size_t j = 0; j < C; ++j) node(i, j);
    };
    const std::size_t bands = (R + 5) / 6;
    for (std::size_t n = 0; n < passes; ++n) {
        Access::update_min_curv_boundary(g, ext, C, R, r);
        if (bandOrder) {
            for (std::size_t b = 0; b < bands; b += 2) rowsOf(b);
            for (std::size_t b = 1; b < bands; b += 2) rowsOf(b);
        } else {
            for (std::size_t b = 0; b < bands; ++b) rowsOf(b);
        }
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) out.push_back((*ext)(i + 2, j + 2));
    return out;
}

}  // namespace halvern_test
