#pragma once
// Hand-built inputs for the minimum-curvature iteration: the geometry of a
// rectangle, a first estimate, a constraint matrix that binds every sample
// to the nearest of the four nodes of its cell, and neighbour masks; the
// iteration stage run on them directly, or through an interpolator over the
// same rectangle.
// Included once by each test program (and the benchmark) that needs it.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpolator/test_access.h"
#include "qegridinterpolator.h"
#include "qegridinterpolator_result_priv.h"
#include "qenearfault_priv.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"
#include "qesweep_priv.h"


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
    signed char faultEdgeLevel = -1;
};

struct Inputs {
    // The interpolator over the same samples, area, grid and faults, for the
    // runs through its members.
    std::shared_ptr<qel::GridInterpolator> interpolator;
    MatrixPtr grid;
    ConstraintPtr constraint;
    MatrixPtr pointInFault;
    MatrixPtr faultAffect;
    qel::GridGeometry geometry;
    qel::IterationSettings settings;
    // Of the last run of the stage: its result and its progress lines.
    qel::IterationResult result;
    std::vector<std::string> lines;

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
    run.geometry = qel::GridGeometry::spanning({0.0, c.width}, {0.0, c.height}, c.rows, c.columns);
    // As the interpolator sets them: the residual times the samples' z range.
    const auto [zMin, zMax] =
        qel::finite_min_max(c.samples.begin(), c.samples.end(), [](const Point3D& p) { return p.z; });
    run.settings.changeBound = c.residual * (zMax - zMin);
    run.settings.passLimit = c.maxIteration;
    run.settings.blankLevel = c.faultEdgeLevel;
    run.settings.multiThreaded = c.multiThreads;
    run.settings.threads = c.threads;
    if (c.faultEdgeLevel >= 0) run.interpolator->update_grid_params({{"fault_edge_level", c.faultEdgeLevel}});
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

// The iteration stage on the inputs; the fault matrices take part when set.
inline void start(Inputs& run) {
    qel::RunContext context;
    context.progress = [&run](const std::string& line) { run.lines.push_back(line); };
    run.result = qel::iterate_min_curvature(run.geometry, *run.grid, *run.constraint, run.pointInFault.get(),
                                            run.faultAffect.get(), run.settings, context);
}

// The same through the interpolator's iteration member, which takes the fault
// matrices when it has faults and releases them.
inline void start_member(Inputs& run, qel::InterpolationMethod method = qel::InterpolationMethod::MinimumCurvature) {
    Access::start_interpolation(*run.interpolator, run.grid, run.constraint, run.pointInFault, run.faultAffect,
                                method);
}

inline std::vector<double> values(const Matrix<double>& m) { return std::vector<double>(m.begin(), m.end()); }

}  // namespace halvern_test

namespace halvern_test {

// The iteration node by node in plain row or band order, with the stage's
// own equations: the plain and the data-node equation of the sweep
// (plain_value, data_value, data_point_coefficients) and the rows that
// near_fault_nodes gives the nodes near a fault. The fast sweep (wavefront
// groups, node records, bands on threads) must reproduce it bit for bit;
// the equations themselves are checked against the curvature energy and
// hand-worked values in iteration_test.cpp.
// `bandOrder` visits the even bands and then the odd ones (the
// multi-threaded order); otherwise all rows in order. Returns the grid after
// `passes` passes.
inline std::vector<double> reference_passes(const Case& c, const Matrix<double>& first,
                                            const Matrix<Point3D>& constraint, const Matrix<double>* masks,
                                            std::size_t passes, bool bandOrder, const Matrix<double>* affect = nullptr) {
    const std::size_t R = c.rows;
    const std::size_t C = c.columns;
    const double dx = c.width / static_cast<double>(C - 1);
    const double dy = c.height / static_cast<double>(R - 1);
    const double r = dx / dy;
    const qel::MinCurvCoefficients k(r);
    Matrix<double> ext(R + 4, C + 4);
    ext.zeros();
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) ext(i + 2, j + 2) = first(i, j);
    // The samples in cells from their nodes, and their sides.
    Matrix<Point3D> cells(R, C);
    Matrix<double> s(R, C), t(R, C);
    cells.emptys();
    s.zeros();
    t.zeros();
    for (std::size_t i = 0; i < R; ++i) {
        for (std::size_t j = 0; j < C; ++j) {
            const Point3D cp = constraint(i, j);
            if (cp.isNan()) continue;
            s(i, j) = cp.x > 0 ? 1.0 : -1.0;
            t(i, j) = cp.y > 0 ? 1.0 : -1.0;
            cells(i, j) = Point3D(std::fabs(cp.x / dx), std::fabs(cp.y / dy), cp.z);
        }
    }
    std::vector<const qel::NearFaultNode*> nearAt(R * C, nullptr);
    const std::vector<qel::NearFaultNode> near =
        masks ? qel::near_fault_nodes(*masks, affect, cells, s, t, r, k.kappa) : std::vector<qel::NearFaultNode>{};
    for (const qel::NearFaultNode& n : near) nearAt[n.row * C + n.column] = &n;

    const auto node = [&](std::size_t i, std::size_t j) {
        const std::size_t ii = i + 2, jj = j + 2;
        const auto U = [&](int a, int b) { return ext(static_cast<long long>(ii) + a, static_cast<long long>(jj) + b); };
        const Point3D cp = cells(i, j);
        double u;
        if (const qel::NearFaultNode* n = nearAt[i * C + j]) {
            if (n->kind == qel::NearFaultNode::Kind::Pinned) {
                u = n->zWeight;
            } else {
                u = n->weights[0] * U(qel::stencil_cells[0][0], qel::stencil_cells[0][1]);
                for (std::size_t q = 1; q < qel::stencil_cells.size(); ++q)
                    u += n->weights[q] * U(qel::stencil_cells[q][0], qel::stencil_cells[q][1]);
                u = u + (n->kind == qel::NearFaultNode::Kind::Data ? n->zWeight * cp.z : 0.0);
            }
        } else if (cp.isNan()) {
            u = qel::plain_value(k, U);
        } else {
            const int sx = s(i, j) > 0 ? 1 : -1, ty = t(i, j) > 0 ? 1 : -1;
            struct Sides {
                const decltype(U)& cell;
                int s, t;
                double uts() const { return cell(t, -s); }
                double u0s() const { return cell(0, -s); }
                double ut0() const { return cell(-t, 0); }
                double uts2() const { return cell(-t, s); }
            };
            const qel::MCI_APoints b = qel::data_point_coefficients(k, cp.x, cp.y);
            u = qel::data_value(k, b.b0, b.b1, b.b2, b.b3, b.b4, b.b5 * cp.z, U, Sides{U, sx, ty});
        }
        ext(ii, jj) = qel::over_relaxation * u - qel::relaxation_carry * ext(ii, jj);
    };
    const std::size_t H = qel::band_height;
    const auto rowsOf = [&](std::size_t band) {
        for (std::size_t i = band * H; i < std::min(R, band * H + H); ++i)
            for (std::size_t j = 0; j < C; ++j) node(i, j);
    };
    const std::size_t bands = (R + H - 1) / H;
    for (std::size_t n = 0; n < passes; ++n) {
        qel::update_min_curv_boundary(ext, C, R, r);
        if (bandOrder) {
            for (std::size_t b = 0; b < bands; b += 2) rowsOf(b);
            for (std::size_t b = 1; b < bands; b += 2) rowsOf(b);
        } else {
            for (std::size_t b = 0; b < bands; ++b) rowsOf(b);
        }
    }
    std::vector<double> out;
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) out.push_back(ext(i + 2, j + 2));
    return out;
}

}  // namespace halvern_test
