// First estimate of the nodes without data: the coarse-grid factor, the
// transfer of a coarse solution into the target, and the triangulation
// estimate.
//
// Notation: f is the coarse factor; (ey, ex) is the coarse node below and
// left of a fine node, (wy, wx) the fine node's place in that coarse cell
// (fractions of it).

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qedelaunay.h"
#include "qedelaunay_priv.h"
#include "qegridinterpolator.h"
#include "qefanout_priv.h"
#include "qegridinterpolator_estimate_priv.h"
#include "qesegment_priv.h"
#include "qestages_priv.h"
#include "qegridinterpolator_result_priv.h"
#include "utils/misc.h"
#include "utils/qegeometry_priv.h"
#include "utils/qecores_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

namespace {

// A node holds no data when it is NaN or within 1e-6 of the fill value.
inline bool no_data(double v, double fill) { return std::isnan(v) || std::fabs(v - fill) < 1e-6; }

// Runs body(first, end) over the row ranges of the fan-out rule.
template <typename Body>
void for_row_ranges(std::size_t rows, const RunContext& run, Body body) {
    fan_out(rows, task_count(run.hardware_threads()),
            [&](std::size_t, std::size_t first, std::size_t end) { return body(first, end); });
}

}  // namespace

void claim_triangle_nodes(const std::vector<Triangle<Point3D>>& triangles, std::size_t first, std::size_t end,
                          std::size_t columns, std::vector<std::uint32_t>& claims) {
    if (first >= end || columns == 0) return;
    if (triangles.size() >= claim_skip) QEL_THROW("Too many triangles");
    constexpr double tol = detail::point_tolerance;  // the on-edge bound of in_line
    const auto rowFirst = static_cast<double>(first);
    const auto rowLast = static_cast<double>(end - 1);
    const auto columnLast = static_cast<double>(columns - 1);
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const Triangle<Point3D>& t = triangles[k];
        const Point3D& lo = t.box[0];
        const Point3D& hi = t.box[1];
        // Only nodes of the closed box can pass in_box.
        const double r0 = std::max(std::ceil(lo.y), rowFirst);
        const double r1 = std::min(std::floor(hi.y), rowLast);
        const double c0 = std::max(std::ceil(lo.x), 0.0);
        const double c1 = std::min(std::floor(hi.x), columnLast);
        if (!(r0 <= r1) || !(c0 <= c1)) continue;
        for (double y = r0; y <= r1; y += 1.0) {
            // On row y the ring test accepts the nodes between the edge
            // crossings, and near an edge those whose cross product
            // |x * dy - K| stays below tol, within the edge's box. The hull of
            // those spans, widened by one column against rounding, holds every
            // node the test can accept; the test itself still decides.
            double xa = std::numeric_limits<double>::infinity();
            double xb = -xa;
            for (std::size_t e = 0; e < 3; ++e) {
                const Point3D& a = t.points[e];
                const Point3D& b = t.points[(e + 1) % 3];
                if (!(std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y))) continue;
                const double ex0 = std::min(a.x, b.x);
                const double ex1 = std::max(a.x, b.x);
                double u = ex0;
                double v = ex1;
                const double dy = b.y - a.y;
                if (dy != 0.0) {
                    const double kk = a.x * (b.y - y) + b.x * (y - a.y);
                    u = (kk - tol) / dy;
                    v = (kk + tol) / dy;
                    if (u > v) std::swap(u, v);
                    u = std::clamp(u, ex0, ex1);
                    v = std::clamp(v, ex0, ex1);
                }
                xa = std::min(xa, u);
                xb = std::max(xb, v);
            }
            double j0 = c0;
            double j1 = c1;
            if (xa <= xb) {
                j0 = std::max(j0, std::ceil(xa - 1.0));
                j1 = std::min(j1, std::floor(xb + 1.0));
            }
            std::uint32_t* line = claims.data() + (static_cast<std::size_t>(y) - first) * columns;
            for (double x = j0; x <= j1; x += 1.0) {
                std::uint32_t& claim = line[static_cast<std::size_t>(x)];
                if (claim != claim_open) continue;
                const Point3D node(x, y);
                if (in_box(node, lo, hi) && in_polygon(node, t.ring)) claim = static_cast<std::uint32_t>(k);
            }
        }
    }
}

bool has_no_data_node(const Matrix<double>& grid, double fill) {
    return std::any_of(grid.begin(), grid.end(), [fill](double v) { return no_data(v, fill); });
}

std::size_t detected_estimate_factor(const std::pair<double, double>& x, const std::pair<double, double>& y,
                                     double dx, double dy, std::size_t samples, std::size_t given) {
    if (given != 0 || samples == 0) return given;
    // Nodes per sample scaled by 0.015: about one sample per 67 nodes makes
    // the coarse grid worth its cost.
    const double v = ((x.second - x.first) / dx) * ((y.second - y.first) / dy) * 0.015 / static_cast<double>(samples);
    const double root = std::ceil(std::sqrt(v));
    // A non-finite or absurd ratio (a degenerate grid) detects nothing.
    if (!(root > 1.0) || !(root < 1e9)) return given;
    return static_cast<std::size_t>(root);
}

std::size_t GridInterpolator::detect_estimate_factor() {
    settings.estimateFactor = detected_estimate_factor(xMinMax, yMinMax, x_grid_size, y_grid_size,
                                                       randomPoints.size(), settings.estimateFactor);
    return settings.estimateFactor;
}

namespace {

// Coarse cells (row-major, (rows - 1) x (columns - 1)) that a fault segment
// crosses or touches: an end inside the closed cell, or a crossing of one of
// its sides.
std::vector<unsigned char> cut_cells(const TransferCut& cut) {
    const GridGeometry& g = cut.coarse;
    const std::size_t cr = g.rows - 1;
    const std::size_t cc = g.columns - 1;
    std::vector<unsigned char> cells(cr * cc, 0);
    const auto cell_index = [](double v, double origin, double step, std::size_t count) {
        const double k = std::floor((v - origin) / step);
        if (!(k >= 0.0)) return std::size_t{0};
        return std::min(static_cast<std::size_t>(std::min(k, 1e15)), count - 1);
    };
    for (const Fault& f : *cut.faults) {
        if (!fault_has_box(f)) continue;
        for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
            const Point2D& a = f.points[k];
            const Point2D& b = f.points[k + 1];
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
            const std::size_t r0 = cell_index(std::min(a.y, b.y), g.yMin, g.dy, cr);
            const std::size_t r1 = cell_index(std::max(a.y, b.y), g.yMin, g.dy, cr);
            const std::size_t c0 = cell_index(std::min(a.x, b.x), g.xMin, g.dx, cc);
            const std::size_t c1 = cell_index(std::max(a.x, b.x), g.xMin, g.dx, cc);
            for (std::size_t r = r0; r <= r1; ++r) {
                for (std::size_t c = c0; c <= c1; ++c) {
                    const auto cl = static_cast<long long>(c);
                    const auto rl = static_cast<long long>(r);
                    const Point2D p00 = g.node(cl, rl), p01 = g.node(cl + 1, rl);
                    const Point2D p10 = g.node(cl, rl + 1), p11 = g.node(cl + 1, rl + 1);
                    const auto inside = [&](const Point2D& p) {
                        return p.x >= p00.x && p.x <= p11.x && p.y >= p00.y && p.y <= p11.y;
                    };
                    if (inside(a) || inside(b) || intersects(a, b, p00, p01) || intersects(a, b, p01, p11) ||
                        intersects(a, b, p11, p10) || intersects(a, b, p10, p00)) {
                        cells[r * cc + c] = 1;
                    }
                }
            }
        }
    }
    return cells;
}

}  // namespace

void transfer_coarse_estimate(const Matrix<double>& e, std::size_t, double fill, const RunContext& run,
                              Matrix<double>& t, const TransferCut* cut) {
    const Shape tShape = t.shape();
    const Shape eShape = e.shape();
    // Both grids span the same extent, so fine node i lies at coarse
    // coordinate i (coarse cells) / (fine cells) (coarse_place). Where the
    // fine cells are not a whole multiple of the coarse ones this keeps the
    // coarse solution in place instead of stretching it by up to a coarse
    // cell, an error as smooth as the surface that the fine iteration would
    // remove only over thousands of passes.
    std::vector<CoarsePlace> columns(tShape.columns);
    for (std::size_t j = 0; j < tShape.columns; ++j) {
        columns[j] = coarse_place(j, tShape.columns - 1, eShape.columns - 1);
    }
    const bool cutting = cut != nullptr && cut->faults != nullptr && !cut->faults->empty() && eShape.rows > 1 &&
                         eShape.columns > 1;
    const std::vector<unsigned char> cutCells = cutting ? cut_cells(*cut) : std::vector<unsigned char>{};
    // The bilinear value from the corners a fault leaves on the node's side;
    // when it cuts all four, the plain one.
    const auto cut_value = [&](std::size_t i, std::size_t j, std::size_t ey, std::size_t ex, double wy, double wx,
                               double plain) {
        const Point2D p = cut->fine.node(static_cast<long long>(j), static_cast<long long>(i));
        double sum = 0.0;
        double weight = 0.0;
        for (std::size_t a = 0; a < 2; ++a) {
            for (std::size_t b = 0; b < 2; ++b) {
                const double w = (a == 0 ? 1.0 - wy : wy) * (b == 0 ? 1.0 - wx : wx);
                if (w == 0.0) continue;
                const auto r = static_cast<long long>(ey + a);
                const auto c = static_cast<long long>(ex + b);
                if (node_rejected(*cut->faults, cut->coarse.node(c, r), p)) continue;
                sum += w * e(r, c);
                weight += w;
            }
        }
        return weight > 0.0 ? sum / weight : plain;
    };
    // The last fine row and column take the coarse node below and left of
    // them; where a fault parts that node from the fine one, the next coarse
    // node along the edge when it lies on the fine node's side. Taken from
    // across the fault, the value is off by the throw where the fault meets
    // the border, and the near-fault iteration carries such an error away
    // only over thousands of passes (10 000 samples on 2001 x 2001 with
    // factor 3: unsettled after 20 000 passes, and 39 passes with this).
    const auto edge_value = [&](std::size_t i, std::size_t j, std::size_t ey, std::size_t ex, double plain) {
        const std::size_t cellRow = std::min(ey, eShape.rows - 2);
        const std::size_t cellColumn = std::min(ex, eShape.columns - 2);
        if (cutCells[cellRow * (eShape.columns - 1) + cellColumn] == 0) return plain;
        const Point2D p = cut->fine.node(static_cast<long long>(j), static_cast<long long>(i));
        auto r = static_cast<long long>(ey);
        auto c = static_cast<long long>(ex);
        if (!node_rejected(*cut->faults, cut->coarse.node(c, r), p)) return plain;
        if (ex + 1 < eShape.columns) {
            ++c;
        } else if (ey + 1 < eShape.rows) {
            ++r;
        } else {
            return plain;
        }
        return node_rejected(*cut->faults, cut->coarse.node(c, r), p) ? plain : e(r, c);
    };

    // Each task writes only its own target rows and reads the coarse matrix.
    const auto estimateToTargetWorker = [&](std::size_t first, std::size_t end) -> std::size_t {
        for (std::size_t i = first; i < end; ++i) {
            const auto [ey, wy] = coarse_place(i, tShape.rows - 1, eShape.rows - 1);
            for (std::size_t j = 0; j < tShape.columns; ++j) {
                double& node = t(static_cast<long long>(i), static_cast<long long>(j));
                if (!no_data(node, fill)) continue;
                const auto [ex, wx] = columns[j];
                const auto er = static_cast<long long>(ey);
                const auto ec = static_cast<long long>(ex);
                const double v = e(er, ec);
                if (ex + 1 < eShape.columns && ey + 1 < eShape.rows) {
                    const double bottom = v + (e(er, ec + 1) - v) * wx;
                    const double top = e(er + 1, ec) + (e(er + 1, ec + 1) - e(er + 1, ec)) * wx;
                    node = bottom + (top - bottom) * wy;
                    if (cutting && cutCells[ey * (eShape.columns - 1) + ex] != 0) {
                        node = cut_value(i, j, ey, ex, wy, wx, node);
                    }
                } else {
                    node = cutting ? edge_value(i, j, ey, ex, v) : v;
                }
            }
        }
        return end - first;
    };
    for_row_ranges(tShape.rows, run, estimateToTargetWorker);
}

void estimate_to_target(const Matrix<double>* coarse, const GridGeometry& coarseGrid, std::size_t f, double fill,
                        const std::vector<Fault>& faults, Matrix<double>* target, const GridGeometry& targetGrid,
                        const RunContext& run) {
    run.stage("interpolate_estimate_2_target");
    if (f == 0 || !coarse || !target || target->size() == 0) return;
    // Fine node (i, j) reads coarse node (i / f, j / f); the coarse grid must
    // reach the last fine row and column. Reported as the member's error,
    // which this stage is.
    if ((target->rows() - 1) / f >= coarse->rows() || (target->columns() - 1) / f >= coarse->columns()) {
        throw_error(__FILE__, "interpolate_estimate_2_target", __LINE__,
                    "Estimate matrix does not cover the target matrix");
    }
    const TransferCut cut{&faults, targetGrid, coarseGrid};
    transfer_coarse_estimate(*coarse, f, fill, run, *target, &cut);
}

void GridInterpolator::interpolate_estimate_2_target() {
    std::unique_lock<std::mutex> lock;
    if (targetMatrixPtr) lock = publication(*targetMatrixPtr);
    estimate_to_target(estimateMatrixPtr.get(), estimateMatrixPtr ? geometry_of(*estimateMatrixPtr) : GridGeometry{},
                       settings.estimateFactor, settings.fillValue, faults, targetMatrixPtr.get(),
                       targetMatrixPtr ? geometry_of(*targetMatrixPtr) : GridGeometry{}, run_context());
}

double triangle_node_value(const Triangle<Point3D>& t, std::size_t i, std::size_t j, double fill,
                           std::vector<std::pair<double, double>>& scratch) {
    const Point3D& pa = t.points[0];
    const Point3D& pb = t.points[1];
    const Point3D& pc = t.points[2];
    Point3D nodePoint(static_cast<double>(j), static_cast<double>(i));
    // Distances first: they are planar while the node's z is +infinity; each
    // interpolation carries z along the line from one vertex through the
    // node to the opposite edge.
    scratch.resize(3);
    scratch[0].first = nodePoint.distance(pa);
    scratch[1].first = nodePoint.distance(pb);
    scratch[2].first = nodePoint.distance(pc);
    scratch[0].second = nodePoint.point_interpolate(pb, pc, pa);
    scratch[1].second = nodePoint.point_interpolate(pc, pa, pb);
    scratch[2].second = nodePoint.point_interpolate(pa, pb, pc);
    const double z = get_mean(scratch, 0);
    return std::isinf(z) ? fill : z;
}

void CornerEstimate::add(Point3D& sample) {
    const double e = sample.gaussian_interpolation_z_value(corner.distance2D(sample), sample.z, rows, columns, weight);
    if (e > 1e-6) {
        sum += e;
        ++count;
    }
}

std::size_t triangulation_estimate(Matrix<double>& m, std::vector<Point3D>& positionPoints, double fill,
                                   std::size_t cornerWeight, const RunContext& run) {
    const std::size_t rows = m.rows();
    const std::size_t cols = m.columns();
    const auto lastRow = static_cast<long long>(rows - 1);
    const auto lastColumn = static_cast<long long>(cols - 1);

    // The grid corners join the samples so that the triangulation covers
    // the whole grid.
    const Point3D p0(0.0, 0.0, m(0, 0));
    const Point3D p1(0.0, static_cast<double>(lastRow), m(lastRow, 0));
    const Point3D p2(static_cast<double>(lastColumn), static_cast<double>(lastRow), m(lastRow, lastColumn));
    const Point3D p3(static_cast<double>(lastColumn), 0.0, m(0, lastColumn));
    positionPoints.insert(positionPoints.end(), {p0, p1, p2, p3});
    const std::array<std::uint64_t, 4> cornerHashs{p0.hash2D(), p1.hash2D(), p2.hash2D(), p3.hash2D()};
    const auto isCorner = [&cornerHashs](std::uint64_t h) {
        return std::find(cornerHashs.begin(), cornerHashs.end(), h) != cornerHashs.end();
    };

    // Only x and y decide the triangulation, so the one made here serves the
    // corner estimates and then, with the corners' new z, the nodes: the
    // same triangles a second triangulation would give.
    const std::vector<IndexTriangle> mesh = delaunay_index_triangles(positionPoints);
    std::vector<std::uint64_t> hashes(positionPoints.size());
    for (std::size_t k = 0; k < positionPoints.size(); ++k) hashes[k] = positionPoints[k].hash2D();
    // A triangle is kept when its vertex z product, in vertex order, is
    // finite (the product may overflow).
    const auto kept = [&positionPoints](const IndexTriangle& t) {
        return std::isfinite(positionPoints[t[0]].z * positionPoints[t[1]].z * positionPoints[t[2]].z);
    };

    // The hash2D of the vertices that share a kept triangle with a vertex
    // of the given hash2D, sorted. All four are taken before any corner
    // changes its z.
    std::array<std::vector<std::uint64_t>, 4> cornerLinks;
    for (const IndexTriangle& t : mesh) {
        const std::uint64_t keys[3] = {hashes[t[0]], hashes[t[1]], hashes[t[2]]};
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint64_t key = cornerHashs[c];
            if (keys[0] != key && keys[1] != key && keys[2] != key) continue;
            if (!kept(t)) break;
            for (const std::uint64_t w : keys) {
                if (w != key) cornerLinks[c].push_back(w);
            }
        }
    }
    for (std::vector<std::uint64_t>& links : cornerLinks) {
        std::sort(links.begin(), links.end());
        links.erase(std::unique(links.begin(), links.end()), links.end());
    }

    // The corner takes its estimate, and so does the corner's point.
    const auto updateCornerPointEstimateZ = [&](long long a, long long b, std::size_t corner) -> double {
        double estimateZ = std::numeric_limits<double>::quiet_NaN();
        const Point3D point(static_cast<double>(b), static_cast<double>(a));
        const std::uint64_t key = cornerHashs[corner];
        const std::vector<std::uint64_t>& linkPoints = cornerLinks[corner];
        if (linkPoints.empty()) return estimateZ;
        CornerEstimate estimate(point, rows, cols, cornerWeight);
        for (std::size_t k = 0; k < positionPoints.size(); ++k) {
            const std::uint64_t h = hashes[k];
            if (!std::binary_search(linkPoints.begin(), linkPoints.end(), h) || isCorner(h)) continue;
            estimate.add(positionPoints[k]);
        }
        if (estimate.empty()) return estimateZ;
        estimateZ = estimate.value();
        m(a, b) = estimateZ;
        // The first point of that position: the corner point, or a sample
        // that lies exactly on the corner.
        positionPoints[static_cast<std::size_t>(std::find(hashes.begin(), hashes.end(), key) - hashes.begin())].z =
            estimateZ;
        return estimateZ;
    };
    updateCornerPointEstimateZ(0, 0, 0);
    updateCornerPointEstimateZ(lastRow, 0, 1);
    updateCornerPointEstimateZ(lastRow, lastColumn, 2);
    updateCornerPointEstimateZ(0, lastColumn, 3);

    // The triangles serve the nodes without data alone; where the corners
    // were the last of them (a grid a coarser solution has filled), there is
    // nothing more to estimate.
    if (!has_no_data_node(m, fill)) return 0;

    std::vector<IndexTriangle> keptMesh;
    keptMesh.reserve(mesh.size());
    std::copy_if(mesh.begin(), mesh.end(), std::back_inserter(keptMesh), kept);
    std::vector<Triangle<Point3D>> triangles;
    append_triangles(positionPoints, keptMesh, triangles);

    std::atomic<std::size_t> count{0};
    // Each task claims and writes only the nodes of its own rows; the
    // triangles are shared read-only.
    const auto triangleEstimateWorker = [&](std::size_t first, std::size_t end) -> std::size_t {
        if (first >= end) return 0;
        std::vector<std::uint32_t> claims((end - first) * cols);
        for (std::size_t i = first; i < end; ++i) {
            const double* row = &m(static_cast<long long>(i), 0);
            std::uint32_t* line = claims.data() + (i - first) * cols;
            for (std::size_t j = 0; j < cols; ++j) line[j] = no_data(row[j], fill) ? claim_open : claim_skip;
        }
        claim_triangle_nodes(triangles, first, end, cols, claims);
        std::vector<std::pair<double, double>> interpolations(3);
        std::size_t estimated = 0;
        for (std::size_t i = first; i < end; ++i) {
            double* row = &m(static_cast<long long>(i), 0);
            const std::uint32_t* line = claims.data() + (i - first) * cols;
            for (std::size_t j = 0; j < cols; ++j) {
                if (line[j] >= claim_skip) continue;
                row[j] = triangle_node_value(triangles[line[j]], i, j, fill, interpolations);
                ++estimated;
            }
        }
        count += estimated;
        return end - first;
    };
    for_row_ranges(rows, run, triangleEstimateWorker);
    return count.load();
}

std::size_t estimate_surface(Matrix<double>* grid, std::vector<Point3D>& positions, double fill,
                             std::size_t cornerWeight, const RunContext& run) {
    run.stage("estimate_gradients_surface");
    if (!grid || grid->size() == 0) return 0;
    const std::size_t count = triangulation_estimate(*grid, positions, fill, cornerWeight, run);
    if (count > 0) run.line("Total estimated nodes: " + std::to_string(count));
    return count;
}

void GridInterpolator::estimate_gradients_surface(MatrixPtr& grid) {
    const bool work = grid && grid->size() != 0;
    const bool target = work && grid == targetMatrixPtr;
    // The target's samples in grid coordinates are kept (with the corners
    // this stage adds); another grid works on its own copy.
    std::vector<Point3D> coarsePositions;
    if (work && !target) coarsePositions = geometry_of(*grid).to_grid(randomPoints);
    std::vector<Point3D>& positions = target ? sample_positions() : coarsePositions;
    std::unique_lock<std::mutex> lock;
    if (work) lock = publication(*grid);
    estimate_surface(grid.get(), positions, settings.fillValue, settings.cornerWeight, run_context());
    if (target) zMinMax = finite_min_max(*grid);
}

void GridInterpolator::estimate_gradients_surface_2(InitTargetMatrixMethod) {}

}  // namespace qel
