// Fault impact matrices: which nodes lie in or on a fault, and for every node
// which of its 5 x 5 neighbours a fault cuts off from it. Also the bucket
// index over the fault segments that this stage and the constraint stage use.
//
// Notation: node (i, j) is row i, column j at world point P; (dx, dy) is a
// neighbour offset in columns and rows; bit 5 * dy + dx + 12 of a node's mask
// stands for that neighbour. The fault-affect matrix has a frame of two
// cells, so node (i, j) owns cell (i + 2, j + 2).

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "qegridinterpolator.h"
#include "qegridinterpolator_priv.h"

namespace qel {

namespace {

// Stable counting sort of (bucket, item) pairs into a compressed row list.
template <typename Item>
void bucket_sort(std::size_t buckets, const std::vector<std::pair<std::size_t, Item>>& pairs,
                 std::vector<std::size_t>& start, std::vector<Item>& items) {
    start.assign(buckets + 1, 0);
    for (const auto& entry : pairs) ++start[entry.first + 1];
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    items.resize(pairs.size());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const auto& entry : pairs) items[next[entry.first]++] = entry.second;
}

bool finite_xy(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

FaultIndex::FaultIndex(const std::vector<Fault>& faults_) : faults(faults_) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double xlo = inf, xhi = -inf, ylo = inf, yhi = -inf;
    std::size_t segmentCount = 0;
    for (const Fault& f : faults) {
        if (!fault_has_box(f)) continue;
        if (f.points.size() > 1) segmentCount += f.points.size() - 1;
        xlo = std::min(xlo, f.box[0].x);
        ylo = std::min(ylo, f.box[0].y);
        xhi = std::max(xhi, f.box[2].x);
        yhi = std::max(yhi, f.box[2].y);
    }
    // About two buckets per segment, at most 2^16 of them.
    const double target = std::clamp(2.0 * static_cast<double>(std::max(segmentCount, faults.size())), 1.0, 65536.0);
    const double w = xhi - xlo;
    const double h = yhi - ylo;
    if (w > 0 && h > 0) {
        const double columns = std::clamp(std::round(std::sqrt(target * (w / h))), 1.0, target);
        nx = static_cast<std::size_t>(columns);
        ny = static_cast<std::size_t>(std::clamp(std::round(target / columns), 1.0, target));
    } else if (w > 0) {
        nx = static_cast<std::size_t>(target);
    } else if (h > 0) {
        ny = static_cast<std::size_t>(target);
    }
    if (std::isfinite(xlo)) {
        x0 = xlo;
        y0 = ylo;
    }
    if (w > 0) {
        invX = static_cast<double>(nx) / w;
        bw = w / static_cast<double>(nx);
    }
    if (h > 0) {
        invY = static_cast<double>(ny) / h;
        bh = h / static_cast<double>(ny);
    }
    const std::size_t buckets = nx * ny;

    // Segments: by their box; a long slanted one only in the buckets that it
    // passes within a small pad of. The pad covers the on-segment tolerance
    // (1e-6 of twice the triangle area, so 1e-6 / length in distance) and
    // rounding.
    std::vector<std::pair<std::size_t, Segment>> segmentPairs;
    const double halfDiagonal = 0.5 * std::hypot(bw, bh);
    for (std::size_t fi = 0; fi < faults.size(); ++fi) {
        const Fault& f = faults[fi];
        if (!fault_has_box(f)) continue;
        for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
            const Point2D& a = f.points[k];
            const Point2D& b = f.points[k + 1];
            // A NaN end never lies on or crosses anything.
            if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) continue;
            const double sxlo = std::min(a.x, b.x), sxhi = std::max(a.x, b.x);
            const double sylo = std::min(a.y, b.y), syhi = std::max(a.y, b.y);
            const std::size_t bx0 = cell(sxlo, x0, invX, nx), bx1 = cell(sxhi, x0, invX, nx);
            const std::size_t by0 = cell(sylo, y0, invY, ny), by1 = cell(syhi, y0, invY, ny);
            const bool inside = finite_xy(a) && finite_xy(b) && sxlo >= xlo && sxhi <= xhi && sylo >= ylo && syhi <= yhi;
            const bool tube = inside && bx1 - bx0 > 1 && by1 - by0 > 1;
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double pad = 1e-6 / length + 1e-3 * std::min(bw, bh) +
                               1e-9 * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y));
            const Segment item{static_cast<std::uint32_t>(fi), static_cast<std::uint32_t>(k)};
            for (std::size_t by = by0; by <= by1; ++by) {
                for (std::size_t bx = bx0; bx <= bx1; ++bx) {
                    if (tube) {
                        const double cx = x0 + (static_cast<double>(bx) + 0.5) * bw;
                        const double cy = y0 + (static_cast<double>(by) + 0.5) * bh;
                        const double d = std::fabs((b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x)) / length;
                        if (d > halfDiagonal + pad) continue;
                    }
                    segmentPairs.emplace_back(by * nx + bx, item);
                }
            }
        }
    }
    bucket_sort(buckets, segmentPairs, segStart, segs);

    // Fault boxes, in list order within every bucket.
    std::vector<std::pair<std::size_t, std::uint32_t>> boxPairs;
    for (std::size_t fi = 0; fi < faults.size(); ++fi) {
        const Fault& f = faults[fi];
        if (!fault_has_box(f)) continue;
        const std::size_t bx0 = cell(f.box[0].x, x0, invX, nx), bx1 = cell(f.box[2].x, x0, invX, nx);
        const std::size_t by0 = cell(f.box[0].y, y0, invY, ny), by1 = cell(f.box[2].y, y0, invY, ny);
        for (std::size_t by = by0; by <= by1; ++by) {
            for (std::size_t bx = bx0; bx <= bx1; ++bx) boxPairs.emplace_back(by * nx + bx, static_cast<std::uint32_t>(fi));
        }
    }
    bucket_sort(buckets, boxPairs, boxStart, boxes);

    // Rings with many edges: edges by the horizontal band of their y range.
    // The ray-casting test toggles only on an edge whose y range holds the
    // point's y, widened below by the epsilon dead zone of its side test.
    rings.resize(faults.size());
    for (std::size_t fi = 0; fi < faults.size(); ++fi) {
        const std::vector<Point2D>& poly = faults[fi].polygon;
        if (!fault_has_box(faults[fi]) || poly.size() <= 32) continue;
        const auto widened = [](double lo) { return lo - 1e-9 * (1.0 + std::fabs(lo)); };
        double lo = inf, hi = -inf;
        for (std::size_t e = 0; e + 1 < poly.size(); ++e) {
            if (!std::isfinite(poly[e].y) || !std::isfinite(poly[e + 1].y)) continue;
            lo = std::min(lo, widened(std::min(poly[e].y, poly[e + 1].y)));
            hi = std::max(hi, std::max(poly[e].y, poly[e + 1].y));
        }
        if (!(hi > lo)) continue;
        Ring& ring = rings[fi];
        ring.bands = std::min<std::size_t>(poly.size() / 2, 4096);
        ring.y0 = lo;
        ring.inv = static_cast<double>(ring.bands) / (hi - lo);
        std::vector<std::pair<std::size_t, std::uint32_t>> edgePairs;
        for (std::size_t e = 0; e + 1 < poly.size(); ++e) {
            const Point2D& p1 = poly[e];
            const Point2D& p2 = poly[e + 1];
            if (std::isnan(p1.x) || std::isnan(p1.y) || std::isnan(p2.x) || std::isnan(p2.y)) continue;
            const std::size_t b0 = cell(widened(std::min(p1.y, p2.y)), ring.y0, ring.inv, ring.bands);
            const std::size_t b1 = cell(std::max(p1.y, p2.y), ring.y0, ring.inv, ring.bands);
            for (std::size_t b = b0; b <= b1; ++b) edgePairs.emplace_back(b, static_cast<std::uint32_t>(e));
        }
        bucket_sort(ring.bands, edgePairs, ring.start, ring.edges);
    }
}

std::size_t FaultIndex::first_fault_at(const Point2D& p) const {
    const std::size_t b = cell(p.y, y0, invY, ny) * nx + cell(p.x, x0, invX, nx);
    for (std::size_t e = boxStart[b]; e < boxStart[b + 1]; ++e) {
        const std::size_t fi = boxes[e];
        const Fault& f = faults[fi];
        if (!in_polygon_box(p, f.box)) continue;
        // Every segment whose box holds p is listed in p's bucket.
        for (std::size_t s = segStart[b]; s < segStart[b + 1]; ++s) {
            if (segs[s].fault != fi) continue;
            const std::size_t k = segs[s].index;
            if (p.in_line(f.points[k], f.points[k + 1], true)) return fi;
        }
        if (in_ring(p, fi)) return fi;
    }
    return npos;
}

bool FaultIndex::in_ring(const Point2D& p, std::size_t fi) const {
    const std::vector<Point2D>& poly = faults[fi].polygon;
    const Ring& ring = rings[fi];
    if (ring.bands == 0) return in_polygon(p, poly);
    // The loop body of in_polygon over the edges of p's band only.
    const std::size_t b = cell(p.y, ring.y0, ring.inv, ring.bands);
    bool inside = false;
    for (std::size_t e = ring.start[b]; e < ring.start[b + 1]; ++e) {
        const Point2D& p1 = poly[ring.edges[e]];
        const Point2D& p2 = poly[ring.edges[e] + 1];
        if (p.in_line(p1, p2, true)) return true;
        if (ray_crosses_edge(p, p1, p2)) inside = !inside;
    }
    return inside;
}

void GridInterpolator::build_fault_impact_matrix(MatrixPtr grid, MatrixPtr& pointInFault, MatrixPtr& faultAffect) {
    if (faults.empty()) return;
    push_stage_line("build_fault_impact_matrix");
    const std::size_t rows = grid->rows();
    const std::size_t columns = grid->columns();
    if (!pointInFault) pointInFault = std::make_shared<Matrix<double>>(rows, columns);
    if (!faultAffect) {
        faultAffect = std::make_shared<Matrix<double>>(rows + 4, columns + 4);
        faultAffect->zeros();
    }
    if (rows * columns == 0) return;

    using Offset = std::pair<int, int>;
    const std::vector<Offset> insidePoint1{{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
    const std::vector<Offset> insidePoint2{{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    const std::vector<Offset> insidePoint3{{-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, 2},
                                           {-1, -2}, {0, 2},  {0, -2},  {1, 2},   {1, -2},  {2, 2},
                                           {2, 1},   {2, 0},  {2, -1},  {2, -2}};
    const double xMin = xMinMax.first;
    const double yMin = yMinMax.first;
    const double xs = x_grid_size;
    const double ys = y_grid_size;
    // Signed column and row numbers: a neighbour beyond the border lies one
    // or two spacings outside the grid.
    const auto node_point = [&](long long j, long long i) {
        return Point2D(xMin + static_cast<double>(j) * xs, yMin + static_cast<double>(i) * ys);
    };
    const auto bit = [](const Offset& o) { return 1 << (5 * o.second + o.first + 12); };

    std::optional<FaultIndex> index;
    if (useFaultIndex) index.emplace(faults);

    // Pass 1: 2^k for a node in or on its first fault, k its cell corners in
    // that fault's ring.
    Matrix<double>& affect = *faultAffect;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
            std::size_t first = FaultIndex::npos;
            if (index) {
                first = index->first_fault_at(p);
            } else {
                for (std::size_t f = 0; f < faults.size() && first == FaultIndex::npos; ++f) {
                    if (fault_has_box(faults[f]) && in_or_on_fault(p, faults[f])) first = f;
                }
            }
            if (first == FaultIndex::npos) continue;
            const Point2D faultPointBox[4] = {{p.x - xs / 2, p.y - ys / 2},
                                              {p.x - xs / 2, p.y + ys / 2},
                                              {p.x + xs / 2, p.y + ys / 2},
                                              {p.x + xs / 2, p.y - ys / 2}};
            int k = 0;
            for (const Point2D& corner : faultPointBox) {
                if (index ? index->in_ring(corner, first) : in_polygon(corner, faults[first].polygon)) ++k;
            }
            affect.put(i + 2, j + 2, static_cast<double>(1 << k));
        }
    }

    const auto pointFaultTagValue = [](Matrix<double>& m, std::size_t j, std::size_t i, const Offset& o,
                                       bool force) -> int {
        const long long cell = (static_cast<long long>(i) + o.second + 2) * static_cast<long long>(m.columns()) +
                               static_cast<long long>(j) + o.first + 2;
        if (force || m.at(cell) > 0) return 1 << (5 * o.second + o.first + 12);
        return 0;
    };
    const auto far_cell = [](const Offset& o) { return Offset{2 * o.first, 2 * o.second}; };

    // The link from a cross neighbour on to the far cell beyond it. When a
    // fault cuts it, the node's stencil would read the far cell from the
    // other side of the fault while that cell never reads the node back
    // (its own link crosses); that one-sided coupling makes the iteration
    // diverge, so such a far cell is masked too.
    const auto far_link = [&](std::size_t j, std::size_t i, const Offset& o) {
        const auto jj = static_cast<long long>(j);
        const auto ii = static_cast<long long>(i);
        return std::pair{node_point(jj + o.first, ii + o.second), node_point(jj + 2 * o.first, ii + 2 * o.second)};
    };

    // The line-crossing test of one fault, as a plain scan over its segments.
    const auto pointFaultAffectValue = [&](Matrix<double>& m, std::size_t j, std::size_t i, const Fault& f) -> int {
        if (!fault_has_box(f)) return 0;
        const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
        const Point2D& faultBoxMin = f.box[0];
        const Point2D& faultBoxMax = f.box[2];
        if (faultBoxMin.x - 2 * xs > p.x || p.x > faultBoxMax.x + 2 * xs || faultBoxMin.y - 2 * ys > p.y ||
            p.y > faultBoxMax.y + 2 * ys) {
            return 0;
        }
        int mask = 0;
        for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
            for (const Offset& o : *list) {
                const Point2D q = node_point(static_cast<long long>(j) + o.first, static_cast<long long>(i) + o.second);
                for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
                    if (intersects(p, q, f.points[k], f.points[k + 1])) {
                        mask |= pointFaultTagValue(m, j, i, o, true) | bit(far_cell(o));
                        break;
                    }
                }
            }
        }
        for (const Offset& o : insidePoint1) {
            const auto [q, far] = far_link(j, i, o);
            for (std::size_t k = 0; k + 1 < f.points.size(); ++k) {
                if (intersects(q, far, f.points[k], f.points[k + 1])) {
                    mask |= bit(far_cell(o));
                    break;
                }
            }
        }
        return mask;
    };

    // The same over all faults, visiting only the segments near the node's
    // 5 x 5 neighbourhood; the widened-box filter of the plain test is kept.
    const auto indexedCrossings = [&](Matrix<double>& m, std::size_t j, std::size_t i) -> int {
        const Point2D p = node_point(static_cast<long long>(j), static_cast<long long>(i));
        const Point2D lo = node_point(static_cast<long long>(j) - 2, static_cast<long long>(i) - 2);
        const Point2D hi = node_point(static_cast<long long>(j) + 2, static_cast<long long>(i) + 2);
        int mask = 0;
        index->any_segment(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::max(lo.x, hi.x), std::max(lo.y, hi.y),
                           [&](std::size_t fi, std::size_t k) {
                               const Fault& f = faults[fi];
                               if (f.box[0].x - 2 * xs > p.x || p.x > f.box[2].x + 2 * xs ||
                                   f.box[0].y - 2 * ys > p.y || p.y > f.box[2].y + 2 * ys) {
                                   return false;
                               }
                               for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
                                   for (const Offset& o : *list) {
                                       const int own = pointFaultTagValue(m, j, i, o, true);
                                       if (mask & own) continue;
                                       const Point2D q = node_point(static_cast<long long>(j) + o.first,
                                                                    static_cast<long long>(i) + o.second);
                                       if (intersects(p, q, f.points[k], f.points[k + 1])) mask |= own | bit(far_cell(o));
                                   }
                               }
                               for (const Offset& o : insidePoint1) {
                                   const int farBit = bit(far_cell(o));
                                   if (mask & farBit) continue;
                                   const auto [q, far] = far_link(j, i, o);
                                   if (intersects(q, far, f.points[k], f.points[k + 1])) mask |= farBit;
                               }
                               return false;
                           });
        return mask;
    };

    // Pass 2: the masks, once every fault-affect value is known.
    Matrix<double>& masks = *pointInFault;
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            int mask = pointFaultTagValue(affect, j, i, {0, 0}, false);
            if (mask != 0) {
                masks.put(i, j, static_cast<double>(mask));
                continue;
            }
            for (const std::vector<Offset>* list : {&insidePoint1, &insidePoint2}) {
                for (const Offset& o : *list) {
                    if (pointFaultTagValue(affect, j, i, o, false) != 0) mask |= bit(o) | bit(far_cell(o));
                }
            }
            for (const Offset& o : insidePoint3) mask |= pointFaultTagValue(affect, j, i, o, false);
            if (index) {
                mask |= indexedCrossings(affect, j, i);
            } else {
                for (const Fault& f : faults) mask |= pointFaultAffectValue(affect, j, i, f);
            }
            masks.put(i, j, static_cast<double>(mask));
        }
    }
}

}  // namespace qel
