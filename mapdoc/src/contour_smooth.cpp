// Smoothing of traced lines: n points per segment on the centripetal
// Catmull-Rom curve through the line's vertices, kept where they cannot make
// the line meet another one, a fault, or the grid's edge.
//
// Each segment of a traced line is a piece inside one cell. Its budget is
// 0.45 times the distance from the piece to the nearest piece in that cell
// of the same or an adjacent level, and to the faults in the cell. In a
// cell, the pieces of the next level separate a piece from those further
// up or down, so these are the only neighbours it can reach first. A
// smoothed segment whose points all lie strictly inside its cell and within
// its budget of the straight segment stays within that distance of it
// (distance to a segment is convex along each new sub-segment), so two
// smoothed pieces in one cell stay apart (0.45 + 0.45 < 1), and pieces of
// different cells meet at most on the traced vertices they share. Where the
// curve overshoots, its offsets from the straight segment are scaled by the
// first of 1/2, ..., 1/64 that passes; if none does, the points lie on the
// straight segment. In a cell with a fault every new sub-segment is also
// checked against the fault exactly, the straight one's too (its points are
// rounded); a segment that fails both gets no point.
//
// Centripetal Catmull-Rom (alpha = 1/2), Barry-Goldman form: knots
// t0 = 0, t(k+1) = t(k) + |P(k+1) - P(k)|^(1/2); for t in [t1, t2]
//   A1 = lerp(P0, P1, (t - t0)/(t1 - t0)), A2 = lerp(P1, P2, ...), A3 = lerp(P2, P3, ...)
//   B1 = lerp(A1, A2, (t - t0)/(t2 - t0)), B2 = lerp(A2, A3, (t - t1)/(t3 - t1))
//   C  = lerp(B1, B2, (t - t1)/(t2 - t1)).
// The curve has no cusps or self-loops within a segment. An open line's
// missing neighbour is the reflection of the next vertex through its end.
#include <algorithm>
#include <cmath>
#include <limits>

#include "contour_trace_priv.h"

namespace mapdoc::contour_detail {

namespace {

inline Point lerp(Point a, Point b, double f) { return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)}; }

inline double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

double pointSegmentDistance(Point p, Point a, Point b) {
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0.0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, {a.x + t * ux, a.y + t * uy});
}

double segmentDistance(Point a, Point b, Point c, Point d) {
    if (segmentsTouch(a, b, c, d)) return 0.0;
    return std::min(std::min(pointSegmentDistance(a, c, d), pointSegmentDistance(b, c, d)),
                    std::min(pointSegmentDistance(c, a, b), pointSegmentDistance(d, a, b)));
}

}  // namespace

void Tracer::computeBudgets() {
    const std::size_t n = pieces_.size();
    budget_.assign(n, std::numeric_limits<double>::infinity());
    std::size_t t = 0;  // position in touchedCells_
    std::vector<std::pair<Point, Point>> ends;
    for (std::size_t first = 0; first < n;) {
        if (stopped()) return;
        std::size_t last = first;
        while (last < n && pieces_[last].cell == pieces_[first].cell) ++last;
        // Pieces of one cell, by level: neighbours lie in a window.
        ends.clear();
        for (std::size_t p = first; p < last; ++p) ends.push_back({startOf(pieces_[p]), endOf(pieces_[p])});
        for (std::size_t p = first; p < last; ++p) {
            const std::uint32_t L = pieces_[p].level;
            double nearest = std::numeric_limits<double>::infinity();
            std::size_t lo = p;
            while (lo > first && pieces_[lo - 1].level + 1 >= L) --lo;
            for (std::size_t q = lo; q < last && pieces_[q].level <= L + 1; ++q) {
                if (q == p) continue;
                nearest = std::min(nearest, segmentDistance(ends[p - first].first, ends[p - first].second,
                                                            ends[q - first].first, ends[q - first].second));
            }
            budget_[p] = 0.45 * nearest;
        }
        const std::uint64_t cell = pieces_[first].cell;
        while (t < touchedCells_.size() && touchedCells_[t] < cell) ++t;
        if (t < touchedCells_.size() && touchedCells_[t] == cell) {
            for (std::size_t p = first; p < last; ++p) {
                for (std::uint32_t k = touchedStart_[t]; k < touchedStart_[t + 1]; ++k) {
                    const FaultSegment& f = faultSegments_[touchedSegs_[k]];
                    budget_[p] = std::min(budget_[p], 0.45 * segmentDistance(ends[p - first].first,
                                                                             ends[p - first].second, f.a, f.b));
                }
            }
        }
        first = last;
    }
}

void Tracer::smooth(ContourLine& line, const std::vector<std::uint32_t>& pieceOfSegment) const {
    const std::vector<Point>& pts = line.points;
    const std::size_t m = pts.size() - 1;  // segments
    const bool ring = line.closed();
    // Unsigned and wide: n + 1 overflows no int, whatever the insert count.
    const std::size_t n = static_cast<std::size_t>(options_.insertTimes);
    std::vector<Point> out;
    out.reserve(m * (n + 1) + 1);
    out.push_back(pts[0]);
    std::vector<Point> curve(n), chord(n);
    std::vector<Point> trial(n);
    for (std::size_t k = 0; k < m; ++k) {
        // A line of many segments with many points each takes a while.
        if (stopped()) return;
        const Point p1 = pts[k], p2 = pts[k + 1];
        const Point p0 = k > 0 ? pts[k - 1] : ring ? pts[m - 1] : Point{2 * p1.x - p2.x, 2 * p1.y - p2.y};
        const Point p3 = k + 2 <= m ? pts[k + 2] : ring ? pts[1] : Point{2 * p2.x - p1.x, 2 * p2.y - p1.y};
        const double t0 = 0.0;
        const double t1 = t0 + std::sqrt(distance(p0, p1));
        const double t2 = t1 + std::sqrt(distance(p1, p2));
        const double t3 = t2 + std::sqrt(distance(p2, p3));
        const bool knotsOk = t0 < t1 && t1 < t2 && t2 < t3 && std::isfinite(t3);
        for (std::size_t r = 0; r < n; ++r) {
            const double f = static_cast<double>(r + 1) / static_cast<double>(n + 1);
            chord[r] = lerp(p1, p2, f);
            if (!knotsOk) {
                curve[r] = chord[r];
                continue;
            }
            const double t = t1 + f * (t2 - t1);
            const Point a1 = lerp(p0, p1, (t - t0) / (t1 - t0));
            const Point a2 = lerp(p1, p2, (t - t1) / (t2 - t1));
            const Point a3 = lerp(p2, p3, (t - t2) / (t3 - t2));
            const Point b1 = lerp(a1, a2, (t - t0) / (t2 - t0));
            const Point b2 = lerp(a2, a3, (t - t1) / (t3 - t1));
            curve[r] = lerp(b1, b2, (t - t1) / (t2 - t1));
        }
        const std::uint32_t piece = pieceOfSegment[k];
        const std::uint64_t cell = pieces_[piece].cell;
        const int ci = static_cast<int>(cell % static_cast<std::uint64_t>(nx_ - 1));
        const int cj = static_cast<int>(cell / static_cast<std::uint64_t>(nx_ - 1));
        const Rect box = cellBox(ci, cj);
        const double budget = budget_[piece];
        const std::vector<std::uint32_t>* segs = nullptr;
        std::vector<std::uint32_t> local;
        const auto it = std::lower_bound(touchedCells_.begin(), touchedCells_.end(), cell);
        if (it != touchedCells_.end() && *it == cell) {
            const auto t = static_cast<std::size_t>(it - touchedCells_.begin());
            local.assign(touchedSegs_.begin() + touchedStart_[t], touchedSegs_.begin() + touchedStart_[t + 1]);
            segs = &local;
        }
        // Whether p1, the points, p2 clear the cell's faults.
        const auto clearsFaults = [&](const std::vector<Point>& points) {
            if (!segs) return true;
            Point prev = p1;
            for (std::size_t r = 0; r <= n; ++r) {
                const Point nextPt = r < n ? points[r] : p2;
                if (!chordClearsFaults(prev, nextPt, *segs)) return false;
                prev = nextPt;
            }
            return true;
        };
        bool accepted = false;
        for (double scale = 1.0; knotsOk && scale >= 1.0 / 64.0 && !accepted; scale *= 0.5) {
            bool ok = true;
            for (std::size_t r = 0; r < n && ok; ++r) {
                const Point c = chord[r], s = curve[r];
                const Point q{c.x + scale * (s.x - c.x), c.y + scale * (s.y - c.y)};
                ok = q.x > box.left && q.x < box.right && q.y > box.bottom && q.y < box.top &&
                     distance(q, c) <= budget;
                trial[r] = q;
            }
            accepted = ok && clearsFaults(trial);
        }
        // The points on the straight segment are rounded: where the segment
        // just clears a fault vertex, one of them can land on the fault. The
        // segment then stays as traced, with no point inserted.
        const bool straight = !accepted && clearsFaults(chord);
        if (accepted || straight) {
            for (const Point& q : accepted ? trial : chord) {
                if (q.x != out.back().x || q.y != out.back().y) out.push_back(q);
            }
        }
        if (p2.x != out.back().x || p2.y != out.back().y) out.push_back(p2);
    }
    if (ring) out.back() = out.front();
    line.points = std::move(out);
}

}  // namespace mapdoc::contour_detail
