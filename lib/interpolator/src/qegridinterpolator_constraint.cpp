// Constraint matrix: every grid node takes the nearest sample or break-line
// point of the four cells around it whose link to the node crosses no fault,
// kept as its offset from the node and its z.
//
// Notation: P is the offered point, N the node at column c, row r; t is a
// fractional grid coordinate (x - x_min) / x_grid_size; an offer is one
// (node, offset, z) of P, and offers are ordered by point, then by the four
// candidate nodes (c0 r0), (c0 r1), (c1 r0), (c1 r1).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "qefanout_priv.h"
#include "qefaultindex_priv.h"
#include "qegridinterpolator.h"
#include "qesegment_priv.h"
#include "qestages_priv.h"
#include "utils/qecores_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

struct AxisCandidates {
    long long i0 = 0;
    long long i1 = 0;
    double o0 = 0.0;
    double o1 = 0.0;
};

// The two node numbers along one axis whose cells hold coordinate v, with the
// offsets of v from them. False when neither can be a node: t NaN, t <= -2 or
// t >= count. In range, t fits a signed 64-bit number and truncates toward
// zero, so a point less than one spacing below the first node offers to nodes
// 0 and 1, and one that is one to less than two spacings below offers to node
// 0 only. On a grid line (|offset| below eps) both candidates are the node.
bool axis_candidates(double v, double vMin, double size, double eps, std::size_t count, AxisCandidates& out) {
    const double t = (v - vMin) / size;
    if (!(t > -2.0 && t < static_cast<double>(count))) return false;
    out.i0 = static_cast<long long>(t);
    out.o0 = v - (vMin + static_cast<double>(out.i0) * size);
    if (out.i0 >= 0 && std::fabs(out.o0) < eps) {
        out.i1 = out.i0;
        out.o1 = out.o0;
    } else {
        out.i1 = out.i0 + 1;
        out.o1 = v - (vMin + static_cast<double>(out.i1) * size);
    }
    return true;
}

// The nearer offer wins; on a tie the element keeps what it holds, unless
// that has a NaN coordinate and so counts as empty.
inline void store_offer(Point3D& element, double dx, double dy, double z) {
    if (element.has_value() && !(element.x * element.x + element.y * element.y > dx * dx + dy * dy)) return;
    element = Point3D(dx, dy, z);
}

}  // namespace

bool node_rejected(const std::vector<Fault>& faults, const Point2D& n, const Point2D& p) {
    for (const Fault& f : faults) {
        if (!fault_has_box(f)) continue;
        if (in_or_on_fault(n, f)) return true;
        for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
            if (intersects(p, n, f.points[k], f.points[k + 1])) return true;
        }
    }
    return false;
}

void offer_constraint_point(const GridGeometry& grid, const std::vector<Fault>& faults, Matrix<Point3D>& m,
                            std::size_t column, std::size_t row, double dx, double dy, const Point3D& point) {
    if (column >= m.columns() || row >= m.rows()) return;
    const Point2D node = grid.node(static_cast<long long>(column), static_cast<long long>(row));
    if (node_rejected(faults, node, point)) return;
    store_offer(m(static_cast<long long>(row), static_cast<long long>(column)), dx, dy, point.z);
}

void GridInterpolator::setup_constraint_point(ConstraintPtr& constraint, std::size_t column, std::size_t row,
                                              double dx, double dy, const Point3D& point) {
    offer_constraint_point(target_geometry(), faults, *constraint, column, row, dx, dy, point);
}

std::vector<Point3D> break_line_points(const GridGeometry& grid, const BreakLine& line) {
    std::vector<Point3D> result;
    const std::vector<Point3D>& v = line.points;
    if (v.size() < 2) return result;
    const double xMin = grid.xMin;
    const double yMin = grid.yMin;
    const double x_grid_size = grid.dx;
    const double y_grid_size = grid.dy;
    // Crossings are clipped to the grid's lines: those before the first or
    // beyond the last could bind to no node, and an unclipped range could
    // run for ever.
    const auto columns = static_cast<double>(grid.columns);
    const auto rows = static_cast<double>(grid.rows);
    for (std::size_t s = 0; s + 1 < v.size(); ++s) {
        Point3D pStart = v[s];
        Point3D pEnd = v[s + 1];
        result.push_back(pStart);
        result.push_back(pEnd);
        if (pStart.x > pEnd.x) std::swap(pStart, pEnd);
        const double dX = pEnd.x - pStart.x;
        const double dY = pEnd.y - pStart.y;
        const double dZ = pEnd.z - pStart.z;
        if (dX != 0 && std::fabs(dY / dX) <= 1) {
            const double lo = std::max(std::ceil((pStart.x - xMin) / x_grid_size), 0.0);
            const double hi = std::min(std::ceil((pEnd.x - xMin) / x_grid_size), columns);
            if (!(lo < hi)) continue;
            for (auto i = static_cast<long long>(lo); i < static_cast<long long>(hi); ++i) {
                const double x = xMin + static_cast<double>(i) * x_grid_size;
                result.emplace_back(x, (x - pStart.x) * dY / dX + pStart.y, (x - pStart.x) * dZ / dX + pStart.z);
            }
        } else {
            const Point3D& low = pStart.y <= pEnd.y ? pStart : pEnd;
            const Point3D& high = pStart.y <= pEnd.y ? pEnd : pStart;
            const double lo = std::max(std::ceil((low.y - yMin) / y_grid_size), 0.0);
            const double hi = std::min(std::ceil((high.y - yMin) / y_grid_size), rows);
            if (!(lo < hi)) continue;
            for (auto j = static_cast<long long>(lo); j < static_cast<long long>(hi); ++j) {
                const double y = yMin + static_cast<double>(j) * y_grid_size;
                result.emplace_back((y - low.y) * (high.x - low.x) / (high.y - low.y) + low.x, y,
                                    (y - low.y) * (high.z - low.z) / (high.y - low.y) + low.z);
            }
        }
    }
    return result;
}

namespace {

// Offers the samples, then each break line's points, to the nodes of `cm`.
void offer_points(const GridGeometry& grid, const std::vector<Point3D>& samples,
                  const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults, const RunContext& run,
                  Matrix<Point3D>& cm, std::size_t slicePoints) {
    const std::size_t rows = cm.rows();
    const std::size_t columns = cm.columns();
    const double xMin = grid.xMin;
    const double yMin = grid.yMin;
    const double xs = grid.dx;
    const double ys = grid.dy;
    constexpr double machineEps = std::numeric_limits<double>::epsilon();
    const double eps_x = xs > 1 ? xs * machineEps : machineEps;
    const double eps_y = ys > 1 ? ys * machineEps : machineEps;
    const std::size_t tasks = task_count(run.hardware_threads());
    const auto node_point = [&grid](std::size_t c, std::size_t r) {
        return grid.node(static_cast<long long>(c), static_cast<long long>(r));
    };

    const bool anyFault = std::any_of(faults.begin(), faults.end(), fault_has_box);
    std::optional<FaultIndex> index;
    std::vector<char> nodeBlocked;
    if (anyFault) {
        index.emplace(faults);
        // Whether each node lies in or on a fault, once for all offers; each
        // task writes its own rows.
        nodeBlocked.assign(rows * columns, 0);
        fan_out(rows, tasks, [&](std::size_t, std::size_t first, std::size_t end) {
            for (std::size_t r = first; r < end; ++r) {
                for (std::size_t c = 0; c < columns; ++c) {
                    nodeBlocked[r * columns + c] = index->first_fault_at(node_point(c, r)) != FaultIndex::npos;
                }
            }
            return end - first;
        });
    }
    const auto point_rejected = [&](const Point2D& p) {
        return anyFault && index->first_fault_at(p) != FaultIndex::npos;
    };
    const auto link_rejected = [&](std::size_t c, std::size_t r, const Point2D& p) {
        if (!anyFault) return false;
        if (nodeBlocked[r * columns + c]) return true;
        const Point2D n = node_point(c, r);
        return index->any_segment(std::min(p.x, n.x), std::min(p.y, n.y), std::max(p.x, n.x), std::max(p.y, n.y),
                                  [&](std::size_t f, std::size_t k) {
                                      return intersects(p, n, faults[f].points[k], faults[f].points[k + 1]);
                                  });
    };

    // Row bands of the apply step: band b covers task_range(rows, tasks, b).
    const std::size_t bandRows = rows / tasks;
    const auto band_of = [&](std::size_t r) { return bandRows == 0 ? tasks - 1 : std::min(r / bandRows, tasks - 1); };

    // The up to four offers of point p, in offer order; false when p offers
    // nothing (infinite z, or no candidate node on an axis). Both steps below
    // derive them here, so the apply step sees the very offsets the
    // acceptance step tested.
    struct Calls {
        long long c, r;
        double dx, dy;
    };
    const auto offer_calls = [&](const Point3D& p, Calls (&calls)[4]) {
        // An infinite z is no value to honour: it would turn the whole grid
        // infinite or NaN. (A NaN z is offered and then counts as empty.)
        // Infinite x or y fail the axis test.
        if (std::isinf(p.z)) return false;
        AxisCandidates cx, cy;
        if (!axis_candidates(p.x, xMin, xs, eps_x, columns, cx) || !axis_candidates(p.y, yMin, ys, eps_y, rows, cy)) {
            return false;
        }
        calls[0] = {cx.i0, cy.i0, cx.o0, cy.o0};
        calls[1] = {cx.i0, cy.i1, cx.o0, cy.o1};
        calls[2] = {cx.i1, cy.i0, cx.o1, cy.o0};
        calls[3] = {cx.i1, cy.i1, cx.o1, cy.o1};
        return true;
    };

    // Offering the points of one list, a slice of at most slicePoints
    // points at a time. The acceptance of every offer (range and fault
    // tests) is worked out in parallel over the slice's point ranges; each
    // range files, by row band and in point order, one entry per point with
    // accepted offers in that band: the point's place in the slice and a bit
    // per accepted offer. Then one task per band applies the entries of all
    // ranges, in range order, to its own rows only. So every element sees
    // its offers in the order of a one point at a time pass, whatever order
    // the tasks run in, and no element is written by two tasks. An entry is
    // 4 bytes where a filed offer with its node, offsets and z took 32.
    constexpr std::size_t kOfferBits = 4;
    const std::size_t slice = std::clamp<std::size_t>(slicePoints, 1, std::size_t{1} << (32 - kOfferBits));
    std::vector<std::vector<std::vector<std::uint32_t>>> entries(tasks, std::vector<std::vector<std::uint32_t>>(tasks));
    const auto fill_constraint_points = [&](const std::vector<Point3D>& points) {
        for (std::size_t base = 0; base < points.size(); base += slice) {
            const std::size_t n = std::min(slice, points.size() - base);
            const Point3D* const sliceFirst = points.data() + base;
            const auto constraintPointWorker = [&](std::size_t first, std::size_t end,
                                                   std::vector<std::vector<std::uint32_t>>& out) -> std::size_t {
                for (std::vector<std::uint32_t>& band : out) band.clear();
                for (std::size_t k = first; k < end; ++k) {
                    const Point3D& p = sliceFirst[k];
                    Calls calls[4] = {};
                    if (!offer_calls(p, calls)) continue;
                    if (point_rejected(p)) continue;
                    // Accepted offers by band; a point's candidate rows lie in
                    // at most two bands.
                    std::size_t bands[2] = {0, 0};
                    std::uint32_t masks[2] = {0, 0};
                    std::size_t used = 0;
                    for (int s = 0; s < 4; ++s) {
                        const Calls& call = calls[s];
                        if (call.c < 0 || call.r < 0 || call.c >= static_cast<long long>(columns) ||
                            call.r >= static_cast<long long>(rows)) {
                            continue;
                        }
                        // On a grid line a later call repeats an earlier one
                        // with the same offsets, which changes nothing.
                        bool repeat = false;
                        for (int e = 0; e < s; ++e) repeat = repeat || (calls[e].c == call.c && calls[e].r == call.r);
                        if (repeat) continue;
                        const auto c = static_cast<std::size_t>(call.c);
                        const auto r = static_cast<std::size_t>(call.r);
                        if (link_rejected(c, r, p)) continue;
                        const std::size_t b = band_of(r);
                        std::size_t slot = 0;
                        while (slot < used && bands[slot] != b) ++slot;
                        if (slot == used) bands[used++] = b;
                        masks[slot] |= std::uint32_t{1} << s;
                    }
                    for (std::size_t slot = 0; slot < used; ++slot) {
                        out[bands[slot]].push_back(static_cast<std::uint32_t>(k << kOfferBits) | masks[slot]);
                    }
                }
                return end - first;
            };
            const std::size_t handled = fan_out(n, tasks, [&](std::size_t t, std::size_t first, std::size_t end) {
                return constraintPointWorker(first, end, entries[t]);
            });
            if (handled != n) {
                throw_error<std::runtime_error>(__FILE__, "operator ()", __LINE__, "Setup constraint matrix failed!!");
            }
            // One task per row band: `tasks` ranges over [0, tasks) are one band each.
            fan_out(tasks, tasks, [&](std::size_t b, std::size_t, std::size_t) {
                std::size_t applied = 0;
                for (std::size_t t = 0; t < tasks; ++t) {
                    for (const std::uint32_t entry : entries[t][b]) {
                        const Point3D& p = sliceFirst[entry >> kOfferBits];
                        // Filed points always have their offers.
                        Calls calls[4] = {};
                        if (!offer_calls(p, calls)) continue;
                        for (int s = 0; s < 4; ++s) {
                            if ((entry & (std::uint32_t{1} << s)) == 0) continue;
                            const auto c = static_cast<std::size_t>(calls[s].c);
                            const auto r = static_cast<std::size_t>(calls[s].r);
                            store_offer(cm[static_cast<long long>(r * columns + c)], calls[s].dx, calls[s].dy, p.z);
                            ++applied;
                        }
                    }
                }
                return applied;
            });
        }
    };

    fill_constraint_points(samples);
    for (const BreakLine& line : breakLines) fill_constraint_points(break_line_points(grid, line));
}

// A matrix of rows x columns empty elements, filled in parallel where it is
// large: the first writes to a new matrix's pages cost far more than the
// copies themselves.
std::shared_ptr<Matrix<Point3D>> empty_constraint(std::size_t rows, std::size_t columns) {
    auto constraint = std::make_shared<Matrix<Point3D>>(rows, columns);
    constraint->emptys();
    return constraint;
}

}  // namespace

void build_constraints(const GridGeometry& grid, const std::vector<Point3D>& samples,
                       const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults,
                       const RunContext& run, Matrix<double>& target, std::shared_ptr<Matrix<Point3D>>& constraint,
                       std::size_t slicePoints) {
    if (!constraint) constraint = empty_constraint(target.rows(), target.columns());
    Matrix<Point3D>& cm = *constraint;
    offer_points(grid, samples, breakLines, faults, run, cm, slicePoints);

    if (cm.size() == 0) return;
    const std::size_t rows = cm.rows();
    const std::size_t columns = cm.columns();
    const std::size_t tasks = task_count(run.hardware_threads());
    if (cm.size() > target.size()) {
        // More elements than the target has nodes: the target's own range
        // check reports it.
        target.putMany(0, std::vector<double>(cm.size()));
    }
    // The bound z (or NaN) of every node, written in parallel row ranges of
    // the constraint matrix; storage order is the same in both matrices.
    fan_out(rows, tasks, [&](std::size_t, std::size_t first, std::size_t end) {
        for (std::size_t k = first * columns; k < end * columns; ++k) {
            target[static_cast<long long>(k)] = cm[static_cast<long long>(k)].z;
        }
        return end - first;
    });
}

std::shared_ptr<Matrix<Point3D>> bound_points(const GridGeometry& grid, const std::vector<Point3D>& samples,
                                              const std::vector<BreakLine>& breakLines, const RunContext& run) {
    std::shared_ptr<Matrix<Point3D>> constraint = empty_constraint(grid.rows, grid.columns);
    offer_points(grid, samples, breakLines, {}, run, *constraint, constraint_slice_points);
    return constraint;
}

std::vector<Point3D> GridInterpolator::generate_constraint_points(const BreakLine& line) {
    return break_line_points(target_geometry(), line);
}

void GridInterpolator::build_constraint_matrix(MatrixPtr grid, ConstraintPtr& constraint) {
    build_constraint_matrix(std::move(grid), constraint, run_context());
}

void constraint_stage(Matrix<double>* grid, const GridGeometry& geometry, const std::vector<Point3D>& samples,
                      const std::vector<BreakLine>& breakLines, const std::vector<Fault>& faults, const RunContext& run,
                      std::shared_ptr<Matrix<Point3D>>& constraint) {
    // Reported as the member's errors, which this stage is.
    run.stage("build_constraint_matrix");
    if (!grid) throw_error(__FILE__, "build_constraint_matrix", __LINE__, "Target matrix not have been initialized");
    if (samples.empty()) throw_error(__FILE__, "build_constraint_matrix", __LINE__, "Random points list is empty");
    build_constraints(geometry, samples, breakLines, faults, run, *grid, constraint);
}

void GridInterpolator::build_constraint_matrix(MatrixPtr grid, ConstraintPtr& constraint, const RunContext& run) {
    std::unique_lock<std::mutex> lock;
    if (grid) lock = publication(*grid);
    constraint_stage(grid.get(), grid ? geometry_of(*grid) : GridGeometry{}, randomPoints, breakLines, faults, run,
                     constraint);
}

}  // namespace qel
