// Faults in the contour tracer.
//
// Index: every fault segment is listed under each cell whose closed square
// it may meet (a walk over the columns it spans, 1e-6 of a cell of slack on
// every side), so the sweep tests a cell only against the few segments near
// it and the cost stays linear in the faults' length in cells. Whether a
// segment really meets a cell, an edge or a chord is always decided by the
// exact predicates.
//
// A cell a fault meets is split when the faults pass cleanly through it:
// each strand (the part of a fault inside the cell) enters through one edge
// or corner and leaves through another, strands do not meet, and no fault
// vertex sits on the cell's boundary except at a corner. Walking the boundary
// counter-clockwise and turning onto a strand wherever one starts gives the
// pieces of the cell as polygons. A piece is contoured from its own corners:
// the fault end of a cut edge takes the value of the corner at the other end
// of that part of the edge (the values along a cut edge are not known from
// across the fault), so the neighbour across that edge, which extrapolates
// the same corner to the same point, agrees with it; the strand's inner
// vertices take the piece's one-sided plane (see OneSided). A piece
// with a boundary part between two fault ends (a sliver between strands)
// has no value there and is left out. A node on a fault belongs to neither
// side (the gridding leaves a blend of both there): each piece takes the
// value of its own side at it (faultNodeValue), along the cell edges to it
// too, and a corner the fault only touches is a point of the piece's fault
// boundary. Everything else (a fault ending or crossing another inside the
// cell, a fault vertex inside an edge) falls back to plain marching squares
// without the edges a fault separates, each chord cut short of the first
// fault it meets.
#include <algorithm>
#include <cmath>
#include <limits>

#include "contour_trace_priv.h"

namespace mapdoc::contour_detail {

namespace {

constexpr double kSlack = 1e-6;  // cells

enum class Where { Inside, Boundary, Outside };

Where locate(Point p, const Rect& box) {
    if (p.x > box.left && p.x < box.right && p.y > box.bottom && p.y < box.top) return Where::Inside;
    if (p.x >= box.left && p.x <= box.right && p.y >= box.bottom && p.y <= box.top) return Where::Boundary;
    return Where::Outside;
}

inline bool inSegmentBox(Point p, Point a, Point b) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

// The segment passes through p (exactly, by the orientation test).
bool segmentThrough(const FaultSegment& f, Point p) { return orientation(f.a, f.b, p) == 0 && inSegmentBox(p, f.a, f.b); }

struct EdgeHit {
    int edge = 0;
    double t = 0.0;  // parameter along the fault segment
    Point p;
};

// The surface of a piece of a cut cell seen from its own corners only: the
// least-squares plane through them (exact through three; along the line
// through two; constant for one), clamped to the corners' range so that no
// new high or low appears on the fault.
class OneSided {
public:
    OneSided(const Point* p, const double* v, int n) : n_(n) {
        lo_ = hi_ = v[0];
        for (int k = 0; k < n; ++k) {
            cx_ += p[k].x / n;
            cy_ += p[k].y / n;
            cz_ += v[k] / n;
            lo_ = std::min(lo_, v[k]);
            hi_ = std::max(hi_, v[k]);
        }
        // Normal equations of z - cz = gx (x - cx) + gy (y - cy).
        double sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
        for (int k = 0; k < n; ++k) {
            const double x = p[k].x - cx_, y = p[k].y - cy_, z = v[k] - cz_;
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
            sxz += x * z;
            syz += y * z;
        }
        const double det = sxx * syy - sxy * sxy;
        if (n >= 3 && det > 0.0) {
            gx_ = (sxz * syy - syz * sxy) / det;
            gy_ = (syz * sxx - sxz * sxy) / det;
        } else if (n == 2 && sxx + syy > 0.0) {
            // Only the slope along the two corners is known.
            gx_ = sxz / (sxx + syy);
            gy_ = syz / (sxx + syy);
        }
    }
    double operator()(Point q) const {
        if (n_ <= 1) return cz_;
        return std::clamp(cz_ + gx_ * (q.x - cx_) + gy_ * (q.y - cy_), lo_, hi_);
    }

private:
    int n_;
    double cx_ = 0, cy_ = 0, cz_ = 0, gx_ = 0, gy_ = 0, lo_ = 0, hi_ = 0;
};

// Whether the fault segment separates the ends of the cell edge c0 c1, so
// that interpolating along the edge would reach across it: it crosses the
// edge or meets it inside. Meeting it only at c0 or c1 (a fault through a
// node), or running along it, leaves each side's values on its own side.
bool separates(const FaultSegment& f, Point c0, Point c1) {
    if (!segmentsTouch(f.a, f.b, c0, c1)) return false;
    const int oa = orientation(c0, c1, f.a), ob = orientation(c0, c1, f.b);
    if (oa == 0 && ob == 0) return false;  // along the edge's line
    const auto isEnd = [&](Point p) { return (p.x == c0.x && p.y == c0.y) || (p.x == c1.x && p.y == c1.y); };
    // A fault vertex on the edge: inside it the fault meets the edge.
    if (oa == 0 && inSegmentBox(f.a, c0, c1)) return !isEnd(f.a);
    if (ob == 0 && inSegmentBox(f.b, c0, c1)) return !isEnd(f.b);
    // Otherwise the fault passes through a corner or crosses properly.
    const bool throughC0 = segmentThrough(f, c0);
    const bool throughC1 = segmentThrough(f, c1);
    return !throughC0 && !throughC1;
}

}  // namespace

void Tracer::indexFaults(const std::vector<Curve>& faults) {
    for (std::size_t c = 0; c < faults.size(); ++c) {
        const Curve& f = faults[c];
        for (std::size_t k = 0; k + 1 < f.size(); ++k) {
            const Point a{f.x[k], f.y[k]}, b{f.x[k + 1], f.y[k + 1]};
            if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
            faultSegments_.push_back({a, b, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(k)});
        }
    }
    const double maxI = static_cast<double>(nx_ - 2), maxJ = static_cast<double>(ny_ - 2);
    for (std::size_t s = 0; s < faultSegments_.size(); ++s) {
        const FaultSegment& seg = faultSegments_[s];
        // In cell units: node (i, j) at (i, j).
        const double u1 = (seg.a.x - x0_) / dx_, w1 = (seg.a.y - y0_) / dy_;
        const double u2 = (seg.b.x - x0_) / dx_, w2 = (seg.b.y - y0_) / dy_;
        if (!std::isfinite(u1) || !std::isfinite(w1) || !std::isfinite(u2) || !std::isfinite(w2)) continue;
        const double cLo = std::floor(std::min(u1, u2) - kSlack), cHi = std::floor(std::max(u1, u2) + kSlack);
        if (cHi < 0.0 || cLo > maxI) continue;
        const int ci0 = static_cast<int>(std::max(cLo, 0.0)), ci1 = static_cast<int>(std::min(cHi, maxI));
        for (int ci = ci0; ci <= ci1; ++ci) {
            // The part of the segment over columns [ci - slack, ci + 1 + slack].
            double t0 = 0.0, t1 = 1.0;
            if (u2 != u1) {
                const double ta = (ci - kSlack - u1) / (u2 - u1), tb = (ci + 1 + kSlack - u1) / (u2 - u1);
                t0 = std::max(0.0, std::min(ta, tb));
                t1 = std::min(1.0, std::max(ta, tb));
                if (t0 > t1) continue;
            }
            const double wa = w1 + t0 * (w2 - w1), wb = w1 + t1 * (w2 - w1);
            const double rLo = std::floor(std::min(wa, wb) - kSlack), rHi = std::floor(std::max(wa, wb) + kSlack);
            if (rHi < 0.0 || rLo > maxJ) continue;
            const int r0 = static_cast<int>(std::max(rLo, 0.0)), r1 = static_cast<int>(std::min(rHi, maxJ));
            for (int r = r0; r <= r1; ++r) faultCells_.emplace_back(cellIndex(ci, r), static_cast<std::uint32_t>(s));
        }
    }
    std::sort(faultCells_.begin(), faultCells_.end());
    faultCells_.erase(std::unique(faultCells_.begin(), faultCells_.end()), faultCells_.end());
}

bool Tracer::cornerOnFault(int i, int j, int k, const std::vector<std::uint32_t>& segs) const {
    static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
    for (int c = k < 0 ? 0 : k; c < (k < 0 ? 4 : k + 1); ++c) {
        const Point p = nodePoint(i + di[c], j + dj[c]);
        for (std::uint32_t s : segs) {
            const FaultSegment& f = faultSegments_[s];
            if (orientation(f.a, f.b, p) == 0 && inSegmentBox(p, f.a, f.b)) return true;
        }
    }
    return false;
}

std::pair<Tracer::FaultCellIt, Tracer::FaultCellIt> Tracer::cellFaults(int i, int j) const {
    const std::uint64_t cell = cellIndex(i, j);
    const auto first = std::lower_bound(faultCells_.begin(), faultCells_.end(), std::pair{cell, std::uint32_t{0}});
    auto last = first;
    while (last != faultCells_.end() && last->first == cell) ++last;
    return {first, last};
}

template <typename F>
void Tracer::forEachFaultThroughNode(int ni, int nj, F&& visit) const {
    const Point n = nodePoint(ni, nj);
    for (int cj = nj - 1; cj <= nj; ++cj) {
        for (int ci = ni - 1; ci <= ni; ++ci) {
            if (ci < 0 || cj < 0 || ci + 1 >= nx_ || cj + 1 >= ny_) continue;
            for (auto [it, last] = cellFaults(ci, cj); it != last; ++it) {
                const FaultSegment& f = faultSegments_[it->second];
                if (segmentThrough(f, n) && visit(f)) return;
            }
        }
    }
}

bool Tracer::nodeOnFault(int ni, int nj) const {
    bool found = false;
    forEachFaultThroughNode(ni, nj, [&found](const FaultSegment&) { return found = true; });
    return found;
}

double Tracer::alongEdgeValue(int ni, int nj, int mi, int mj) const {
    if (mi < 0 || mj < 0 || mi >= nx_ || mj >= ny_) return std::numeric_limits<double>::quiet_NaN();
    const double vm = value(mi, mj);
    if (blank(vm) || nodeOnFault(mi, mj)) return std::numeric_limits<double>::quiet_NaN();
    const int fi = 2 * mi - ni, fj = 2 * mj - nj;
    if (fi < 0 || fj < 0 || fi >= nx_ || fj >= ny_) return vm;
    const double vf = value(fi, fj);
    if (blank(vf)) return vm;
    // The link from m to its far node lies along the edge of two cells (or
    // one at the grid's side): the faults near it are listed under those.
    const Point a = nodePoint(mi, mj), b = nodePoint(fi, fj);
    const int ci = std::min(mi, fi), cj = std::min(mj, fj);
    const bool alongX = mj == fj;
    for (int side = 0; side < 2; ++side) {
        const int ei = alongX ? ci : ci - side, ej = alongX ? cj - side : cj;
        if (ei < 0 || ej < 0 || ei + 1 >= nx_ || ej + 1 >= ny_) continue;
        for (auto [it, last] = cellFaults(ei, ej); it != last; ++it) {
            const FaultSegment& f = faultSegments_[it->second];
            if (segmentsTouch(a, b, f.a, f.b)) return vm;
        }
    }
    return vm + (vm - vf);
}

double Tracer::faultNodeValue(int ni, int nj, int mi, int mj) const {
    // The four grid lines from n, counter-clockwise: right, up, left, down.
    // The faults through n leave it in some directions; a direction inside
    // the quadrant between lines d and d + 1 separates them, one along a
    // line takes that line from both sides. The lines between two
    // separations are one side of the faults.
    static constexpr int ex[4] = {1, 0, -1, 0}, ey[4] = {0, 1, 0, -1};
    const Point n = nodePoint(ni, nj);
    bool blocked[4] = {false, false, false, false}, along[4] = {false, false, false, false};
    forEachFaultThroughNode(ni, nj, [&](const FaultSegment& f) {
        for (const Point& end : {f.a, f.b}) {
            // The signs of these differences are exact.
            const double dx = end.x - n.x, dy = end.y - n.y;
            if (dx == 0.0 && dy == 0.0) continue;
            if (dy == 0.0) {
                along[dx > 0.0 ? 0 : 2] = true;
            } else if (dx == 0.0) {
                along[dy > 0.0 ? 1 : 3] = true;
            } else {
                blocked[dx > 0.0 ? (dy > 0.0 ? 0 : 3) : (dy > 0.0 ? 1 : 2)] = true;
            }
        }
        return false;
    });
    int dm = 0;
    while (dm < 3 && !(ex[dm] == mi - ni && ey[dm] == mj - nj)) ++dm;
    if (along[dm]) return value(mi, mj);
    bool side[4] = {false, false, false, false};
    side[dm] = true;
    for (int d = dm; !blocked[d] && !along[(d + 1) % 4] && !side[(d + 1) % 4]; d = (d + 1) % 4) side[(d + 1) % 4] = true;
    for (int d = dm; !blocked[(d + 3) % 4] && !along[(d + 3) % 4] && !side[(d + 3) % 4]; d = (d + 3) % 4) {
        side[(d + 3) % 4] = true;
    }
    // The mean of that side's estimates, in a fixed order, so every edge of
    // the side gives the same value.
    double sum = 0.0;
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        if (!side[d]) continue;
        const double e = alongEdgeValue(ni, nj, ni + ex[d], nj + ey[d]);
        if (std::isnan(e)) continue;
        sum += e;
        ++count;
    }
    return count > 0 ? sum / count : value(mi, mj);
}

void Tracer::edgeCrossingOf(int i, int j, int edge, double L, double vFrom, double vTo, Key& key, Point& p) const {
    // Edges 0 and 1 run counter-clockwise from their lower-numbered node,
    // 2 and 3 towards it; the fraction is taken from that node, as in
    // edgeCrossing.
    int ia = i, ja = j;
    bool horizontal = true;
    switch (edge) {
        case 1: ia = i + 1; horizontal = false; break;
        case 2: ja = j + 1; break;
        case 3: horizontal = false; break;
        default: break;
    }
    const double va = edge < 2 ? vFrom : vTo, vb = edge < 2 ? vTo : vFrom;
    // The crossing sits on the node above the level when that node is at it.
    if (va >= L ? va == L : vb == L) {
        const bool atA = va >= L;
        const int in = atA ? ia : ia + (horizontal ? 1 : 0), jn = atA ? ja : ja + (horizontal ? 0 : 1);
        key = nodeKey(in, jn);
        p = nodePoint(in, jn);
        return;
    }
    // Fraction from node a: s = (L - va) / (vb - va), in (0, 1) in exact
    // arithmetic; clamped against rounding (and an overflowing difference).
    double s = (L - va) / (vb - va);
    s = std::isnan(s) ? 0.5 : std::clamp(s, 0.0, 1.0);
    if (horizontal) {
        key = hEdgeKey(ia, ja);
        p = {x0_ + (ia + s) * dx_, y0_ + ja * dy_};
    } else {
        key = vEdgeKey(ia, ja);
        p = {x0_ + ia * dx_, y0_ + (ja + s) * dy_};
    }
}

bool Tracer::faultEdgePoint(Key key, std::uint32_t level, Point& p) const {
    // The edge's nodes a (lower-numbered) and b: edge 0 of cell (i, j) for a
    // horizontal key, edge 3 for a vertical one.
    int ai = 0, aj = 0, bi = 0, bj = 0, edge = 0;
    if (key < hCount_) {
        const auto n = static_cast<Key>(nx_ - 1);
        ai = static_cast<int>(key % n), aj = static_cast<int>(key / n);
        bi = ai + 1, bj = aj;
    } else {
        const auto n = static_cast<Key>(nx_);
        ai = static_cast<int>((key - hCount_) % n), aj = static_cast<int>((key - hCount_) / n);
        bi = ai, bj = aj + 1;
        edge = 3;
    }
    const auto flagged = [&](int ni, int nj) {
        return faultNodes_[static_cast<std::size_t>(nj) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(ni)] != 0;
    };
    const bool aOn = flagged(ai, aj), bOn = flagged(bi, bj);
    if (aOn == bOn) return false;
    const double va = aOn ? faultNodeValue(ai, aj, bi, bj) : value(ai, aj);
    const double vb = bOn ? faultNodeValue(bi, bj, ai, aj) : value(bi, bj);
    Key k = 0;
    // Counter-clockwise, edge 0 runs from a to b and edge 3 from b to a.
    if (edge == 0) {
        edgeCrossingOf(ai, aj, 0, levels_[level], va, vb, k, p);
    } else {
        edgeCrossingOf(ai, aj, 3, levels_[level], vb, va, k, p);
    }
    return true;
}

bool Tracer::chordClearsFaults(Point a, Point b, const std::vector<std::uint32_t>& segs) const {
    for (std::uint32_t s : segs) {
        if (segmentsTouch(a, b, faultSegments_[s].a, faultSegments_[s].b)) return false;
    }
    return true;
}

void Tracer::faultCell(int i, int j, const double (&v)[4], const std::vector<std::uint32_t>& candidates) {
    const Rect box = cellBox(i, j);
    std::vector<std::uint32_t> touching;
    for (std::uint32_t s : candidates) {
        if (segmentTouchesBox(faultSegments_[s].a, faultSegments_[s].b, box)) touching.push_back(s);
    }
    if (touching.empty()) {
        if (options_.literal) {
            literalCell(i, j, v);
        } else {
            const double lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
            const double hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
            fastCell(i, j, v, levelsAtOrBelow(lo), levelsAtOrBelow(hi));
        }
        return;
    }
    touchedCells_.push_back(cellIndex(i, j));
    if (touchedStart_.empty()) touchedStart_.push_back(0);
    touchedSegs_.insert(touchedSegs_.end(), touching.begin(), touching.end());
    touchedStart_.push_back(static_cast<std::uint32_t>(touchedSegs_.size()));

    static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
    bool onFault[4];
    for (int k = 0; k < 4; ++k) {
        onFault[k] = cornerOnFault(i, j, k, touching);
        if (!onFault[k]) continue;
        // Before any piece of the cell is made: their points follow from it.
        if (faultNodes_.empty()) faultNodes_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), 0);
        faultNodes_[static_cast<std::size_t>(j + dj[k]) * static_cast<std::size_t>(nx_) +
                    static_cast<std::size_t>(i + di[k])] = 1;
    }
    const std::size_t before = pieces_.size();
    clipped_.clear();
    // The split compares the cell's fault segments pair by pair; a fault
    // digitised so densely that one cell holds more than 64 of them takes
    // the plain routine instead, whose cost grows only linearly with them.
    const bool split = touching.size() <= 64 && splitCell(i, j, v, touching, onFault);
    if (!split) {
        pieces_.resize(before);
        clipped_.clear();
        fallbackCell(i, j, v, touching, onFault);
    }
    // A chord cut short in the plain routine is part of a marching-squares
    // chord, and those never meet. One cut short in a split cell's piece
    // that is not convex may meet chords of other levels there: keep it only
    // when it meets none of the pieces kept so far (except at a shared key).
    for (const Piece& c : clipped_) {
        bool clear = true;
        if (!split) {
            pieces_.push_back(c);
            continue;
        }
        const Point ca = startOf(c), cb = endOf(c);
        for (std::size_t k = before; k < pieces_.size() && clear; ++k) {
            const Piece& p = pieces_[k];
            if (!segmentsTouch(ca, cb, startOf(p), endOf(p))) continue;
            const bool shared = p.level == c.level && (c.from == p.from || c.from == p.to || c.to == p.from ||
                                                        c.to == p.to);
            clear = shared;
        }
        if (clear) pieces_.push_back(c);
    }
    clipped_.clear();
    // Pieces of several polygons: by level within the cell, for the linking.
    std::stable_sort(pieces_.begin() + static_cast<std::ptrdiff_t>(before), pieces_.end(),
                     [](const Piece& p, const Piece& q) { return p.level < q.level; });
}

void Tracer::fallbackCell(int i, int j, const double (&vIn)[4], const std::vector<std::uint32_t>& touching,
                          const bool (&onFault)[4]) {
    static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
    // A node on a fault that has one value from both its edges here (the
    // fault does not enter the cell there) takes it; any other has no value
    // and its edges are cut.
    double v[4] = {vIn[0], vIn[1], vIn[2], vIn[3]};
    bool seen[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        const int prev = (k + 3) % 4, next = (k + 1) % 4;
        if (!onFault[k] || onFault[prev] || onFault[next]) continue;
        const double fp = faultNodeValue(i + di[k], j + dj[k], i + di[prev], j + dj[prev]);
        const double fn = faultNodeValue(i + di[k], j + dj[k], i + di[next], j + dj[next]);
        if (fp != fn) continue;
        v[k] = fp;
        seen[k] = true;
    }
    bool cut[4];
    for (int k = 0; k < 4; ++k) {
        const Point c0 = nodePoint(i + di[k], j + dj[k]);
        const Point c1 = nodePoint(i + di[(k + 1) % 4], j + dj[(k + 1) % 4]);
        cut[k] = (onFault[k] && !seen[k]) || (onFault[(k + 1) % 4] && !seen[(k + 1) % 4]);
        for (std::uint32_t s : touching) cut[k] = cut[k] || separates(faultSegments_[s], c0, c1);
    }
    const auto onFaultNode = [&](Key key) {
        for (int k = 0; k < 4; ++k) {
            if (onFault[k] && key == nodeKey(i + di[k], j + dj[k])) return true;
        }
        return false;
    };
    // Crossings on an edge to a node on a fault from the values seen there,
    // as the neighbouring cell makes them.
    const auto crossing = [&](int edge, double L, Crossing& c) {
        const int next = (edge + 1) % 4;
        if (seen[edge] || seen[next]) {
            edgeCrossingOf(i, j, edge, L, v[edge], v[next], c.key, c.p);
        } else {
            edgeCrossing(i, j, edge, L, c.key, c.p);
        }
        c.keyed = true;
    };
    const double lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
    const double hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
    const double mean = (v[0] + v[1] + v[2] + v[3]) / 4.0;
    const Key nodeBase = hCount_ + vCount_;
    const std::size_t kEnd = levelsAtOrBelow(hi);
    for (std::size_t k = levelsAtOrBelow(lo); k < kEnd; ++k) {
        const double L = levels_[k];
        const int code = (v[0] >= L ? 1 : 0) | (v[1] >= L ? 2 : 0) | (v[2] >= L ? 4 : 0) | (v[3] >= L ? 8 : 0);
        // The same pairing as the fast table (start edge, next or previous
        // end edge counter-clockwise).
        int edges[4], n = 0;
        bool starts[4];
        for (int e = 0; e < 4; ++e) {
            const bool here = ((code >> e) & 1) != 0, there = ((code >> ((e + 1) % 4)) & 1) != 0;
            if (here != there) {
                edges[n] = e;
                starts[n] = here;
                ++n;
            }
        }
        for (int q = 0; q < n; ++q) {
            if (!starts[q]) continue;
            const int partner = mean >= L ? (q + 1) % n : (q + n - 1) % n;
            Crossing from, to;
            crossing(edges[q], L, from);
            crossing(edges[partner], L, to);
            // A crossing inside a cut edge would interpolate across the
            // fault; one on a node uses that node alone. A chord that meets
            // a fault is cut short of it.
            if (cut[edges[q]] && from.key < nodeBase) continue;
            if (cut[edges[partner]] && to.key < nodeBase) continue;
            if (onFaultNode(from.key) || onFaultNode(to.key)) continue;
            emitChord(i, j, static_cast<std::uint32_t>(k), from, to, &touching);
        }
    }
}

bool Tracer::splitCell(int i, int j, const double (&v)[4], const std::vector<std::uint32_t>& touching,
                       const bool (&onFault)[4]) {
    static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
    const Rect box = cellBox(i, j);
    Point corner[4];
    for (int k = 0; k < 4; ++k) corner[k] = nodePoint(i + di[k], j + dj[k]);
    const auto onSegment = [&](const FaultSegment& f, int k) {
        return orientation(f.a, f.b, corner[k]) == 0 && inSegmentBox(corner[k], f.a, f.b);
    };
    const auto isCorner = [&](Point p) {
        for (const Point& c : corner) {
            if (p.x == c.x && p.y == c.y) return true;
        }
        return false;
    };

    // 1. A fault may pass through a corner or have a vertex there (a fault
    //    along a whole edge is a strand from corner to corner); no other
    //    fault vertex on the boundary; no two segments meet except
    //    consecutive ones of one fault.
    for (std::uint32_t s : touching) {
        const FaultSegment& f = faultSegments_[s];
        if (locate(f.a, box) == Where::Boundary && !isCorner(f.a)) return false;
        if (locate(f.b, box) == Where::Boundary && !isCorner(f.b)) return false;
    }
    for (std::size_t p = 0; p < touching.size(); ++p) {
        for (std::size_t q = p + 1; q < touching.size(); ++q) {
            const FaultSegment& f = faultSegments_[touching[p]];
            const FaultSegment& g = faultSegments_[touching[q]];
            if (f.curve == g.curve && (f.index + 1 == g.index || g.index + 1 == f.index)) continue;
            if (segmentsTouch(f.a, f.b, g.a, g.b)) return false;
        }
    }

    // 2. Strands: runs of consecutive segments from an entry to an exit
    //    (touching is in curve order, then segment order). An entry or exit
    //    is a point inside an edge or a corner on the fault.
    struct Strand {
        std::vector<Point> pts;  // entry, inner vertices, exit
        int inEdge = 0;
        int outEdge = 0;
        int inCorner = -1;  // the corner the strand enters at, or -1
        int outCorner = -1;
    };
    std::vector<Strand> strands;
    int open = -1;
    std::uint32_t openCurve = 0, openIndex = 0;
    for (std::uint32_t s : touching) {
        const FaultSegment& f = faultSegments_[s];
        if (open >= 0 && f.curve != openCurve) return false;  // a fault ends inside the cell
        const bool aIn = locate(f.a, box) == Where::Inside, bIn = locate(f.b, box) == Where::Inside;
        EdgeHit hits[4];
        int corners[4] = {-1, -1, -1, -1};
        int nh = 0;
        for (int k = 0; k < 4 && nh < 4; ++k) {
            if (!onSegment(f, k)) continue;
            // The corner's parameter along the segment.
            const double ux = f.b.x - f.a.x, uy = f.b.y - f.a.y;
            hits[nh] = {k, ((corner[k].x - f.a.x) * ux + (corner[k].y - f.a.y) * uy) / (ux * ux + uy * uy),
                        corner[k]};
            corners[nh++] = k;
        }
        for (int k = 0; k < 4 && nh < 4; ++k) {
            if (!segmentsTouch(f.a, f.b, corner[k], corner[(k + 1) % 4])) continue;
            if (onSegment(f, k) || onSegment(f, (k + 1) % 4)) continue;  // met at that corner only
            EdgeHit h;
            h.edge = k;
            if (k == 0 || k == 2) {
                const double y = corner[k].y;
                h.t = (y - f.a.y) / (f.b.y - f.a.y);
                h.p = {std::clamp(f.a.x + h.t * (f.b.x - f.a.x), box.left, box.right), y};
            } else {
                const double x = corner[k].x;
                h.t = (x - f.a.x) / (f.b.x - f.a.x);
                h.p = {x, std::clamp(f.a.y + h.t * (f.b.y - f.a.y), box.bottom, box.top)};
            }
            if (!std::isfinite(h.t)) return false;
            // A rounded crossing that lands on a corner cannot be ordered.
            if (isCorner(h.p)) return false;
            hits[nh++] = h;
        }
        if (nh != (aIn ? 0 : 1) + (bIn ? 0 : 1)) {
            // A segment that only touches the cell at a corner on it.
            if (nh == 1 && !aIn && !bIn && corners[0] >= 0) continue;
            return false;
        }
        if (nh == 2) {
            if (!(hits[0].t != hits[1].t)) return false;
            if (hits[1].t < hits[0].t) {
                std::swap(hits[0], hits[1]);
                std::swap(corners[0], corners[1]);
            }
        }
        if (aIn) {
            if (open < 0 || f.curve != openCurve || f.index != openIndex + 1) return false;
            Strand& st = strands[static_cast<std::size_t>(open)];
            if (bIn) {
                st.pts.push_back(f.b);
                openIndex = f.index;
            } else {
                st.pts.push_back(hits[0].p);
                st.outEdge = hits[0].edge;
                st.outCorner = corners[0];
                open = -1;
            }
        } else {
            if (open >= 0) return false;
            Strand st;
            st.pts.push_back(hits[0].p);
            st.inEdge = hits[0].edge;
            st.inCorner = corners[0];
            if (bIn) {
                st.pts.push_back(f.b);
                open = static_cast<int>(strands.size());
                openCurve = f.curve;
                openIndex = f.index;
            } else {
                st.pts.push_back(hits[1].p);
                st.outEdge = hits[1].edge;
                st.outCorner = corners[1];
            }
            strands.push_back(std::move(st));
        }
    }
    const bool anyOnFault = onFault[0] || onFault[1] || onFault[2] || onFault[3];
    if (open >= 0 || (strands.empty() && !anyOnFault)) return false;

    // 3. The boundary counter-clockwise: corner k, then the strand ends on
    //    edge k in order along it. A strand end at a corner is that
    //    corner's item.
    struct Item {
        int corner = -1;  // 0..3, or -1 for a strand end inside an edge
        int strand = -1;  // the strand ending here, or -1
        bool entry = false;
        double along = 0.0;  // position along the edge, increasing counter-clockwise
        int edge = 0;
    };
    int cornerStrand[4] = {-1, -1, -1, -1};
    bool cornerEntry[4] = {false, false, false, false};
    std::vector<Item> ends;
    for (std::size_t s = 0; s < strands.size(); ++s) {
        const Strand& st = strands[s];
        for (int e = 0; e < 2; ++e) {
            const int at = e == 0 ? st.inCorner : st.outCorner;
            if (at >= 0) {
                if (cornerStrand[at] >= 0 || !onFault[at]) return false;
                cornerStrand[at] = static_cast<int>(s);
                cornerEntry[at] = e == 0;
                continue;
            }
            Item it;
            it.strand = static_cast<int>(s);
            it.entry = e == 0;
            it.edge = e == 0 ? st.inEdge : st.outEdge;
            const Point p = e == 0 ? st.pts.front() : st.pts.back();
            it.along = it.edge == 0 ? p.x : it.edge == 1 ? p.y : it.edge == 2 ? -p.x : -p.y;
            ends.push_back(it);
        }
    }
    std::sort(ends.begin(), ends.end(), [](const Item& a, const Item& b) {
        return a.edge != b.edge ? a.edge < b.edge : a.along < b.along;
    });
    for (std::size_t k = 1; k < ends.size(); ++k) {
        if (ends[k].edge == ends[k - 1].edge && ends[k].along == ends[k - 1].along) return false;
    }
    std::vector<Item> items;
    {
        std::size_t e = 0;
        for (int k = 0; k < 4; ++k) {
            Item c;
            c.corner = k;
            c.strand = cornerStrand[k];
            c.entry = cornerEntry[k];
            items.push_back(c);
            while (e < ends.size() && ends[e].edge == k) items.push_back(ends[e++]);
        }
    }
    const std::size_t ni = items.size();
    std::vector<std::size_t> partner(ni, 0);
    {
        std::vector<std::size_t> entryItem(strands.size()), exitItem(strands.size());
        for (std::size_t k = 0; k < ni; ++k) {
            if (items[k].strand < 0) continue;
            (items[k].entry ? entryItem : exitItem)[static_cast<std::size_t>(items[k].strand)] = k;
        }
        for (std::size_t s = 0; s < strands.size(); ++s) {
            partner[entryItem[s]] = exitItem[s];
            partner[exitItem[s]] = entryItem[s];
        }
    }

    // 4. The pieces: from each corner off the faults whose boundary arc is
    //    not yet walked, along the boundary, along each strand met to its
    //    other end, and past each corner on a fault that no strand leaves
    //    (two vertices there, one value seen from either side).
    const auto plainCorner = [&](std::size_t k) { return items[k].corner >= 0 && !onFault[items[k].corner]; };
    // The value at item q (a strand end or a corner on a fault) seen from
    // its neighbour n on the boundary: along a cut edge n's own value, at a
    // node on a fault that node's value seen from n; nothing from another
    // strand end or corner on a fault (a sliver between strands).
    const auto seenFrom = [&](std::size_t q, std::size_t n, double& value) {
        if (!plainCorner(n)) return false;
        const int c = items[n].corner, f = items[q].corner;
        value = f >= 0 ? faultNodeValue(i + di[f], j + dj[f], i + di[c], j + dj[c]) : v[c];
        return true;
    };
    const auto boundaryEdge = [&](std::size_t from, std::size_t to) {
        if (items[from].corner < 0 || items[to].corner < 0) return PolyEdge{PolyEdgeKind::Constant, 0};
        if (!plainCorner(from) && !plainCorner(to)) return PolyEdge{PolyEdgeKind::Fault, 0};  // no value between
        const bool whole = plainCorner(from) && plainCorner(to);
        return PolyEdge{whole ? PolyEdgeKind::Cell : PolyEdgeKind::FaultNode, items[from].corner};
    };
    std::vector<bool> walked(ni, false);
    std::vector<PolyVertex> verts;
    std::vector<PolyEdge> edges;
    const auto cornerVertex = [&](int k) {
        PolyVertex pv;
        pv.p = corner[k];
        pv.value = v[k];
        pv.key = nodeKey(i + di[k], j + dj[k]);
        pv.keyed = true;
        return pv;
    };
    const auto faultVertex = [](Point p, double value) {
        PolyVertex pv;
        pv.p = p;
        pv.value = value;
        pv.onFault = true;
        return pv;
    };
    for (std::size_t p = 0; p < ni; ++p) {
        if (!plainCorner(p) || walked[p]) continue;
        verts.clear();
        edges.clear();
        bool valued = true;
        double cornerSum = 0.0;
        int cornerCount = 0;
        bool cornerIn[4] = {false, false, false, false};
        verts.push_back(cornerVertex(items[p].corner));
        cornerIn[items[p].corner] = true;
        std::size_t cur = p;
        for (std::size_t guard = 0;; ++guard) {
            if (guard > ni + 1) return false;
            walked[cur] = true;
            const std::size_t q = (cur + 1) % ni;
            edges.push_back(boundaryEdge(cur, q));
            if (plainCorner(q)) {
                if (q == p) break;
                verts.push_back(cornerVertex(items[q].corner));
                cornerIn[items[q].corner] = true;
                cur = q;
                continue;
            }
            double fq = 0.0, fr = 0.0;
            if (items[q].strand < 0) {
                // A corner on a fault that no strand leaves: one value seen
                // from either neighbour that has one, joined along the fault.
                const bool before = seenFrom(q, cur, fq), after = seenFrom(q, (q + 1) % ni, fr);
                valued = valued && (before || after);
                verts.push_back(faultVertex(corner[items[q].corner], before ? fq : fr));
                if (before && after && fq != fr) {
                    edges.push_back({PolyEdgeKind::Fault, 0});
                    verts.push_back(faultVertex(corner[items[q].corner], fr));
                }
                cur = q;
                continue;
            }
            valued = seenFrom(q, cur, fq) && valued;
            // Onto the strand at q, off it at r.
            const std::size_t r = partner[q];
            valued = seenFrom(r, (r + 1) % ni, fr) && valued;
            const Strand& st = strands[static_cast<std::size_t>(items[q].strand)];
            std::vector<Point> path(st.pts);
            if (!items[q].entry) std::reverse(path.begin(), path.end());
            for (std::size_t m = 0; m < path.size(); ++m) {
                if (m > 0) edges.push_back({PolyEdgeKind::Fault, 0});
                // Inner strand vertices get their values once the piece's
                // corners are known.
                verts.push_back(faultVertex(path[m], m == 0                 ? fq
                                                     : m + 1 == path.size() ? fr
                                                                            : std::numeric_limits<double>::quiet_NaN()));
            }
            cur = r;
        }
        if (!valued) continue;
        Point facePts[4];
        double faceVals[4];
        for (int k = 0; k < 4; ++k) {
            if (!cornerIn[k]) continue;
            cornerSum += v[k];
            facePts[cornerCount] = corner[k];
            faceVals[cornerCount] = v[k];
            ++cornerCount;
        }
        const OneSided extrapolate(facePts, faceVals, cornerCount);
        for (PolyVertex& pv : verts) {
            if (std::isnan(pv.value)) pv.value = extrapolate(pv.p);
        }
        polygon(i, j, verts, edges, cornerSum / cornerCount, &touching);
    }
    return true;
}

}  // namespace mapdoc::contour_detail
