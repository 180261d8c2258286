// The bucket index over the fault segments that the fault-impact and
// constraint stages query.

#include "qefaultindex_priv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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

}  // namespace qel
