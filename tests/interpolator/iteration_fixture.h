#pragma once
// Hand-built inputs for the minimum-curvature iteration: the geometry of a
// rectangle, a first estimate, a constraint matrix that binds every sample
// to the nearest of the four nodes of its cell, and neighbour masks; the
// iteration stage run on them directly, or through an interpolator over the
// same rectangle.
// Included once by each test program (and the benchmark) that needs it.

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
#include "qestageinputs_priv.h"
#include "qestages_priv.h"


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

// The iteration written out literally, one node at a time, with the
// near-fault equations derived node by node from the masks: the form the
// fast sweep must reproduce bit for bit.
// `bandOrder` visits the even bands of 6 rows and then the odd ones (the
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
    const double a0 = -1 / (6 * r * r * r * r + 8 * r * r + 6), a1 = r * r * r * r, a2 = 2 * r * r,
                 a3 = -4 * (1 + r * r), a4 = -4 * (1 + r * r) * r * r, a5 = -2 * (1 + r * r),
                 a6 = -2 * (1 + r * r) * r * r, cc = 2 * (1 + r * r) * (1 + r * r), dd = r * r * r * r + 1;
    auto ext = std::make_shared<Matrix<double>>(R + 4, C + 4);
    ext->zeros();
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) (*ext)(i + 2, j + 2) = first(i, j);
    // Near faults: a side link is cut when either node's mask has the other's
    // bit or either lies in a fault; a term of the curvature energy (row,
    // column or cell differences) is kept when none of its links is cut. A
    // node with a term left out, and a node of the two outer rows or columns
    // with such a node or a node in a fault within two cells, is near a
    // fault: there a node takes the minimum of the kept terms, a data node
    // with its data correction.
    const auto Rl = static_cast<long long>(R), Cl = static_cast<long long>(C);
    const auto inFault = [&](long long i, long long j) { return affect && (*affect)(i + 2, j + 2) > 0; };
    const auto maskBit = [&](long long i, long long j, long long dy, long long dx) {
        const int m = masks ? static_cast<int>((*masks)(i, j)) : 0;
        return m > 0 && ((m >> (5 * dy + dx + 12)) & 1) != 0;
    };
    const auto link = [&](long long i, long long j, long long dy, long long dx) {
        return !inFault(i, j) && !inFault(i + dy, j + dx) && !maskBit(i, j, dy, dx) && !maskBit(i + dy, j + dx, -dy, -dx);
    };
    struct Term {
        std::vector<std::pair<long long, long long>> nodes;
        std::vector<double> coefficients;
        double weight;
        bool kept;
    };
    const auto terms = [&](long long i, long long j) {
        std::vector<Term> out;
        for (long long m = j - 1; m <= j + 1; ++m)
            if (m >= 1 && m <= Cl - 2)
                out.push_back({{{i, m - 1}, {i, m}, {i, m + 1}}, {1, -2, 1}, 1.0, link(i, m - 1, 0, 1) && link(i, m, 0, 1)});
        for (long long m = i - 1; m <= i + 1; ++m)
            if (m >= 1 && m <= Rl - 2)
                out.push_back({{{m - 1, j}, {m, j}, {m + 1, j}}, {1, -2, 1}, r * r * r * r,
                               link(m - 1, j, 1, 0) && link(m, j, 1, 0)});
        for (long long a = i - 1; a <= i; ++a)
            for (long long b = j - 1; b <= j; ++b)
                if (a >= 0 && b >= 0 && a <= Rl - 2 && b <= Cl - 2)
                    out.push_back({{{a, b}, {a, b + 1}, {a + 1, b}, {a + 1, b + 1}},
                                   {1, -1, -1, 1},
                                   2 * r * r,
                                   link(a, b, 0, 1) && link(a + 1, b, 0, 1) && link(a, b, 1, 0) && link(a, b + 1, 1, 0)});
        return out;
    };
    const auto cut = [&](long long i, long long j) {
        for (const Term& t : terms(i, j))
            if (!t.kept) return true;
        return false;
    };
    const auto nearFault = [&](long long i, long long j) {
        if (!masks || inFault(i, j)) return false;
        if (cut(i, j)) return true;
        if (i >= 2 && j >= 2 && i + 2 < Rl && j + 2 < Cl) return false;
        for (long long a = std::max(0LL, i - 2); a <= std::min(Rl - 1, i + 2); ++a)
            for (long long b = std::max(0LL, j - 2); b <= std::min(Cl - 1, j + 2); ++b)
                if (inFault(a, b) || cut(a, b)) return true;
        return false;
    };
    // Compartments: the nodes joined by clear side links, by flood fill.
    std::vector<std::size_t> compartment(R * C, 0);
    {
        std::vector<long long> label(R * C, -1);
        std::vector<std::size_t> sizes;
        for (long long start = 0; start < Rl * Cl; ++start) {
            if (label[start] >= 0) continue;
            std::vector<long long> todo{start};
            label[start] = static_cast<long long>(sizes.size());
            sizes.push_back(0);
            while (!todo.empty()) {
                const long long n = todo.back();
                todo.pop_back();
                ++sizes.back();
                const long long i = n / Cl, j = n % Cl;
                const long long next[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
                for (const auto& d : next) {
                    const long long a = i + d[0], b = j + d[1];
                    if (a < 0 || b < 0 || a >= Rl || b >= Cl || label[a * Cl + b] >= 0) continue;
                    if (!link(std::min(i, a), std::min(j, b), d[0] != 0 ? 1 : 0, d[1] != 0 ? 1 : 0)) continue;
                    label[a * Cl + b] = label[n];
                    todo.push_back(a * Cl + b);
                }
            }
        }
        for (std::size_t n = 0; n < R * C; ++n) compartment[n] = sizes[static_cast<std::size_t>(label[n])];
    }
    // Which nodes are near a fault does not change from pass to pass.
    std::vector<char> near(R * C, 0);
    for (long long i = 0; i < Rl; ++i)
        for (long long j = 0; j < Cl; ++j) near[static_cast<std::size_t>(i * Cl + j)] = nearFault(i, j);
    const int cells[12][2] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}, {-1, -1}, {-1, 1},
                              {1, -1}, {1, 1},  {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    const auto node = [&](std::size_t i, std::size_t j) {
        const std::size_t ii = i + 2, jj = j + 2;
        const Point3D cp = constraint(i, j);
        const auto U = [&](int a, int b) { return (*ext)(ii + a, jj + b); };
        const auto li = static_cast<long long>(i), lj = static_cast<long long>(j);
        if (masks && inFault(li, lj) && cp.isNan()) {
            // In a fault: the mean of the side neighbours in the grid,
            // weighted 1 along rows and r^2 along columns.
            double w[12] = {}, total = 0;
            for (int k = 0; k < 12; ++k) {
                const int a = cells[k][0], b = cells[k][1];
                if (std::abs(a) + std::abs(b) != 1 || li + a < 0 || lj + b < 0 || li + a >= Rl || lj + b >= Cl) continue;
                w[k] = a == 0 ? 1.0 : r * r;
                total += w[k];
            }
            double u = 0;
            for (int k = 0; k < 12; ++k) {
                const double wk = w[k] / total;
                u = k == 0 ? wk * U(cells[k][0], cells[k][1]) : u + wk * U(cells[k][0], cells[k][1]);
            }
            (*ext)(ii, jj) = 1.4 * u - 0.4 * (*ext)(ii, jj);
            return;
        }
        if (near[i * C + j]) {
            double e[5][5] = {};
            bool rowKept = false, columnKept = false;
            for (const Term& t : terms(li, lj)) {
                if (!t.kept) continue;
                double own = 0;
                for (std::size_t n = 0; n < t.nodes.size(); ++n)
                    if (t.nodes[n] == std::pair{li, lj}) own = t.coefficients[n];
                if (own == -2) (t.nodes[0].first == li ? rowKept : columnKept) = true;
                for (std::size_t n = 0; n < t.nodes.size(); ++n)
                    e[t.nodes[n].first - li + 2][t.nodes[n].second - lj + 2] += t.weight * own * t.coefficients[n];
            }
            if (!cp.isNan()) {
                // A data node: P times its energy row plus kappa times the
                // square-cell data correction, the node's own row and column
                // differences only where those terms are kept; held at z
                // when a cell of the correction is cut off or off the grid.
                const int s = cp.x > 0 ? 1 : -1, t = cp.y > 0 ? 1 : -1;
                const double xi = std::fabs(cp.x / dx), eta = std::fabs(cp.y / dy);
                const double kappa = (1 + r * r) * std::min(1.0, r * r) / 2;
                const double P = (xi + eta) * (1 + xi + eta);
                double d[5][5];
                for (int a = 0; a < 5; ++a)
                    for (int b = 0; b < 5; ++b) d[a][b] = P * e[a][b];
                if (rowKept) {
                    d[2][1] += kappa * (4 * P);
                    d[2][3] += kappa * (4 * P);
                    d[2][2] += kappa * (-8 * P);
                }
                if (columnKept) {
                    d[1][2] += kappa * (4 * P);
                    d[3][2] += kappa * (4 * P);
                    d[2][2] += kappa * (-8 * P);
                }
                d[2][2] += kappa * (16 * (1 + xi) * (1 + eta));
                const struct {
                    int a, b;
                    double c;
                } pull[4] = {{t, -s, -4 * ((xi - eta) * (1 + xi + eta) + 2 * xi * eta)},
                             {0, -s, -8 * (xi + eta) * (1 + eta - xi)},
                             {-t, 0, -8 * (xi + eta) * (1 + xi - eta)},
                             {-t, s, -4 * ((eta - xi) * (1 + xi + eta) + 2 * xi * eta)}};
                // Whether the node (li + a, lj + b) of the 3 x 3 window is in
                // the grid and on this node's side.
                const auto connected = [&](long long a, long long b) {
                    const long long ni = li + a, nj = lj + b;
                    if (a == 0 && b == 0) return true;
                    if (ni < 0 || nj < 0 || ni >= Rl || nj >= Cl) return false;
                    if (a == 0) return link(li, std::min(lj, nj), 0, 1);
                    if (b == 0) return link(std::min(li, ni), lj, 1, 0);
                    const long long ca = std::min(li, ni), cb = std::min(lj, nj);
                    return link(ca, cb, 0, 1) && link(ca + 1, cb, 0, 1) && link(ca, cb, 1, 0) && link(ca, cb + 1, 1, 0);
                };
                bool usable = true;
                for (const auto& q : pull) {
                    if (q.c == 0 || !usable) continue;
                    if (connected(q.a, q.b)) {
                        d[q.a + 2][q.b + 2] += kappa * q.c;
                        continue;
                    }
                    // One row or column beyond the grid: 2 U(in) - U(in2) of
                    // the two cells inside.
                    const bool rowOff = li + q.a < 0 || li + q.a >= Rl;
                    const bool columnOff = lj + q.b < 0 || lj + q.b >= Cl;
                    const int sa = rowOff ? (q.a > 0 ? -1 : 1) : 0, sb = columnOff ? (q.b > 0 ? -1 : 1) : 0;
                    if (rowOff == columnOff || !connected(q.a + sa, q.b + sb) || !connected(q.a + 2 * sa, q.b + 2 * sb)) {
                        usable = false;
                        continue;
                    }
                    d[q.a + sa + 2][q.b + sb + 2] += kappa * (2 * q.c);
                    d[q.a + 2 * sa + 2][q.b + 2 * sb + 2] += kappa * -q.c;
                }
                // A data row weighs its cells no more than the plain equation
                // does, and only in a compartment of 25 nodes or more.
                if (usable && d[2][2] > 0) {
                    double total = 0;
                    for (int k = 0; k < 12; ++k) total += std::fabs(-d[cells[k][0] + 2][cells[k][1] + 2] / d[2][2]);
                    const double limit = (10 + 24 * r * r + 10 * r * r * r * r) / (6 + 8 * r * r + 6 * r * r * r * r);
                    usable = total <= limit && compartment[i * C + j] >= 25;
                }
                double u = cp.z;
                if (!usable || !(d[2][2] > 0)) {
                    // Held at the sample's z carried to the node along the
                    // least-squares slope through the samples of its side
                    // neighbours at least half a cell away (offsets in cells
                    // from the node), by no more than their z differences.
                    const auto at = [&](long long a, long long b) {
                        const Point3D q = constraint(a, b);
                        return std::array<double, 3>{static_cast<double>(b - lj) + std::fabs(q.x / dx) * (q.x > 0 ? 1 : -1),
                                                     static_cast<double>(a - li) + std::fabs(q.y / dy) * (q.y > 0 ? 1 : -1),
                                                     q.z};
                    };
                    const auto own = at(li, lj);
                    double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0, spread = 0;
                    for (int a = -1; a <= 1; ++a)
                        for (int b = -1; b <= 1; ++b) {
                            if (a == 0 && b == 0) continue;
                            const long long ni = li + a, nj = lj + b;
                            if (ni < 0 || nj < 0 || ni >= Rl || nj >= Cl) continue;
                            const bool side = connected(a, b);
                            if (!side || constraint(ni, nj).isNan()) continue;
                            const auto q = at(ni, nj);
                            const double x = q[0] - own[0], y = q[1] - own[1], z = q[2] - own[2];
                            if (x * x + y * y < 0.25) continue;
                            spread = std::max(spread, std::fabs(z));
                            sxx += x * x;
                            sxy += x * y;
                            syy += y * y;
                            sxz += x * z;
                            syz += y * z;
                        }
                    double gx = 0, gy = 0;
                    const double det = sxx * syy - sxy * sxy;
                    if (det > 1e-6 * (sxx + syy) * (sxx + syy)) {
                        gx = (syy * sxz - sxy * syz) / det;
                        gy = (sxx * syz - sxy * sxz) / det;
                    } else if (sxx + syy > 0) {
                        const double n = std::sqrt(sxx + syy);
                        const double ux = std::sqrt(sxx) / n, uy = std::copysign(std::sqrt(syy), sxy) / n;
                        const double along = (ux * sxz + uy * syz) / (sxx + syy);
                        gx = along * ux;
                        gy = along * uy;
                    }
                    u = own[2] - std::clamp(gx * own[0] + gy * own[1], -spread, spread);
                } else {
                    for (int k = 0; k < 12; ++k) {
                        const double w = -d[cells[k][0] + 2][cells[k][1] + 2] / d[2][2];
                        u = k == 0 ? w * U(cells[k][0], cells[k][1]) : u + w * U(cells[k][0], cells[k][1]);
                    }
                    u = u + 16 * kappa / d[2][2] * cp.z;
                }
                (*ext)(ii, jj) = 1.4 * u - 0.4 * (*ext)(ii, jj);
                return;
            }
            if (e[2][2] > 0) {
                double u = 0;
                for (int k = 0; k < 12; ++k) {
                    const double w = -e[cells[k][0] + 2][cells[k][1] + 2] / e[2][2];
                    u = k == 0 ? w * U(cells[k][0], cells[k][1]) : u + w * U(cells[k][0], cells[k][1]);
                }
                (*ext)(ii, jj) = 1.4 * u - 0.4 * (*ext)(ii, jj);
                return;
            }
        }
        double u;
        if (cp.isNan()) {
            u = a0 * (U(0, -2) + U(0, 2) + a1 * (U(-2, 0) + U(2, 0)) + a2 * (U(-1, -1) + U(-1, 1) + U(1, -1) + U(1, 1)) +
                      a3 * (U(0, -1) + U(0, 1)) + a4 * (U(-1, 0) + U(1, 0)));
        } else {
            const int s = cp.x > 0 ? 1 : -1, t = cp.y > 0 ? 1 : -1;
            const double xi = std::fabs(cp.x / dx), eta = std::fabs(cp.y / dy);
            if (r == 1) {
                // Square cells.
                const double D = 2 * ((xi + eta) * dd * (1 + xi + eta) + (xi * eta + xi + eta + 1) * cc);
                const double b0 = -(xi + eta) * (1 + xi + eta) / D, b1 = cc * xi * (1 + xi + 2 * eta) / D,
                             b2 = -2 * cc * xi * (xi + eta) / D, b3 = -2 * cc * eta * (xi + eta) / D,
                             b4 = -cc * xi * (1 + xi) / D, b5 = 2 * cc / D;
                const double S = U(0, -2) + U(0, 2) + a1 * (U(-2, 0) + U(2, 0)) +
                                 a2 * (U(-1, -1) + U(-1, 1) + U(1, -1) + U(1, 1)) + a5 * (U(0, -1) + U(0, 1)) +
                                 a6 * (U(-1, 0) + U(1, 0));
                const double F = a2 * U(-t, 0) + 2 * U(0, -s) - U(t, -s) + U(-t, s);
                u = b0 * S + b0 * a5 * F + b1 * U(t, -s) + b2 * U(0, -s) + b3 * U(-t, 0) + b4 * U(-t, s) +
                    b5 * cp.z;
            } else {
                // Oblong cells: the plain row plus kappa times the square-cell
                // data correction.
                const double kappa = (1 + r * r) * std::min(1.0, r * r) / 2;
                const double sum = xi + eta;
                const double P = sum * (1 + sum);
                const double D = (6 * r * r * r * r + 8 * r * r + 6 - 16 * kappa) * P +
                                 16 * kappa * (1 + xi) * (1 + eta);
                const double b0 = -P / D, b1 = 4 * kappa * ((xi - eta) * (1 + sum) + 2 * xi * eta) / D,
                             b2 = 8 * kappa * sum * (1 + eta - xi) / D, b3 = 8 * kappa * sum * (1 + xi - eta) / D,
                             b4 = 4 * kappa * ((eta - xi) * (1 + sum) + 2 * xi * eta) / D, b5 = 16 * kappa / D;
                const double S = U(0, -2) + U(0, 2) + a1 * (U(-2, 0) + U(2, 0)) +
                                 a2 * (U(-1, -1) + U(-1, 1) + U(1, -1) + U(1, 1)) +
                                 (a3 + 4 * kappa) * (U(0, -1) + U(0, 1)) + (a4 + 4 * kappa) * (U(-1, 0) + U(1, 0));
                u = b0 * S + b1 * U(t, -s) + b2 * U(0, -s) + b3 * U(-t, 0) + b4 * U(-t, s) + b5 * cp.z;
            }
        }
        (*ext)(ii, jj) = 1.4 * u - 0.4 * (*ext)(ii, jj);
    };
    const auto rowsOf = [&](std::size_t band) {
        for (std::size_t i = band * 6; i < std::min(R, band * 6 + 6); ++i)
            for (std::size_t j = 0; j < C; ++j) node(i, j);
    };
    const std::size_t bands = (R + 5) / 6;
    for (std::size_t n = 0; n < passes; ++n) {
        qel::update_min_curv_boundary(*ext, C, R, r);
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
