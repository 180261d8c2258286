// The contour tracer: one sweep over the cells makes every piece of every
// level (each cell visits only the levels between its lowest and highest
// node, so the sweep costs cells + pieces), then the pieces are linked end
// to end through the keys of the edges and nodes they end on, and walked
// into lines level by level. See contour_trace_priv.h for the notation.
#include "contour_trace_priv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mapdoc::contour_detail {

namespace {

constexpr std::uint32_t kUnset = kNoPiece - 1;

// Marching squares: for each corner code (bit k set = corner k above) the
// pieces as (start edge, end edge), once with the corners below the level
// joined (variant 0) and once with those above joined (variant 1). A start
// edge runs from an above corner to a below one counter-clockwise; in the
// list of crossing edges taken counter-clockwise, joining the above corners
// pairs each start with the next end, joining the below ones with the
// previous end. Only the saddles 0101 and 1010 tell the variants apart.
struct CellCase {
    int count = 0;
    int start[2] = {0, 0};
    int end[2] = {0, 0};
};

constexpr std::array<std::array<CellCase, 2>, 16> buildCases() {
    std::array<std::array<CellCase, 2>, 16> table{};
    for (int code = 0; code < 16; ++code) {
        int edges[4] = {0, 0, 0, 0};
        bool starts[4] = {false, false, false, false};
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            const bool here = ((code >> k) & 1) != 0;
            const bool there = ((code >> ((k + 1) % 4)) & 1) != 0;
            if (here != there) {
                edges[n] = k;
                starts[n] = here;
                ++n;
            }
        }
        for (int variant = 0; variant < 2; ++variant) {
            CellCase& c = table[static_cast<std::size_t>(code)][static_cast<std::size_t>(variant)];
            for (int q = 0; q < n; ++q) {
                if (!starts[q]) continue;
                const int partner = variant == 1 ? (q + 1) % n : (q + n - 1) % n;
                c.start[c.count] = edges[q];
                c.end[c.count] = edges[partner];
                ++c.count;
            }
        }
    }
    return table;
}

constexpr auto kCases = buildCases();

// The mean of a polygon's cell-corner values, summed in corner order so that
// the fast table and the general routine decide a saddle alike.
inline double cornerMean4(const double (&v)[4]) { return (v[0] + v[1] + v[2] + v[3]) / 4.0; }

}  // namespace

Tracer::Tracer(const NodeLattice& lattice, const std::vector<double>& levels, const std::vector<Curve>& faults,
               const ContourTraceOptions& options)
    : values_(lattice.values),
      nx_(lattice.xCount),
      ny_(lattice.yCount),
      x0_(lattice.x0),
      y0_(lattice.y0),
      dx_(lattice.dx),
      dy_(lattice.dy),
      levels_(levels),
      options_(options) {
    if (levels.size() >= 2 && levels.back() > levels.front()) {
        inverseSpacing_ = static_cast<double>(levels.size() - 1) / (levels.back() - levels.front());
    }
    if (nx_ >= 2 && ny_ >= 2) {
        hCount_ = static_cast<Key>(nx_ - 1) * static_cast<Key>(ny_);
        vCount_ = static_cast<Key>(nx_) * static_cast<Key>(ny_ - 1);
        danglingBase_ = hCount_ + vCount_ + static_cast<Key>(nx_) * static_cast<Key>(ny_);
        indexFaults(faults);
    }
}

Rect Tracer::cellBox(int i, int j) const {
    const Point lo = nodePoint(i, j), hi = nodePoint(i + 1, j + 1);
    return Rect{lo.x, lo.y, hi.x, hi.y};
}

void Tracer::edgeCrossing(int i, int j, int edge, double L, Key& key, Point& p) const {
    // Node a is the edge's lower-numbered node, b the other; edges 2 and 3
    // run from b to a.
    int ia = i, ja = j, ib = i + 1, jb = j;  // edge 0
    switch (edge) {
        case 1: ia = i + 1; ja = j; ib = i + 1; jb = j + 1; break;
        case 2: ia = i; ja = j + 1; ib = i + 1; jb = j + 1; break;
        case 3: ia = i; ja = j; ib = i; jb = j + 1; break;
        default: break;
    }
    const double va = value(ia, ja), vb = value(ib, jb);
    edgeCrossingOf(i, j, edge, L, edge < 2 ? va : vb, edge < 2 ? vb : va, key, p);
}

Point Tracer::pointOf(Key key, std::uint32_t level) const {
    if (key >= danglingBase_) return danglingPoints_[static_cast<std::size_t>(key - danglingBase_)];
    const Key base = hCount_ + vCount_;
    if (key >= base) {
        const auto n = static_cast<Key>(nx_);
        return nodePoint(static_cast<int>((key - base) % n), static_cast<int>((key - base) / n));
    }
    Key k = 0;
    Point p;
    if (!faultNodes_.empty() && faultEdgePoint(key, level, p)) return p;
    if (key < hCount_) {
        // Edge 0 of cell (i, j) reads nodes (i, j) and (i+1, j) only.
        const auto n = static_cast<Key>(nx_ - 1);
        edgeCrossing(static_cast<int>(key % n), static_cast<int>(key / n), 0, levels_[level], k, p);
    } else {
        // Edge 3 of cell (i, j) reads nodes (i, j) and (i, j+1) only.
        const auto n = static_cast<Key>(nx_);
        edgeCrossing(static_cast<int>((key - hCount_) % n), static_cast<int>((key - hCount_) / n), 3, levels_[level], k,
                     p);
    }
    return p;
}

Tracer::EdgeChord Tracer::edgeChordRule(int i, int j, Key from, Key to, double L) const {
    const Key base = hCount_ + vCount_;
    if (from < base || from >= danglingBase_ || to < base || to >= danglingBase_) return EdgeChord::Keep;
    const auto nxk = static_cast<Key>(nx_);
    const int fi = static_cast<int>((from - base) % nxk), fj = static_cast<int>((from - base) / nxk);
    const int ti = static_cast<int>((to - base) % nxk), tj = static_cast<int>((to - base) / nxk);
    // The far nodes of the neighbour across the edge, if it exists.
    int ax = 0, ay = 0, bx = 0, by = 0;
    bool exists = false;
    if (fj == j && tj == j && std::min(fi, ti) == i && std::max(fi, ti) == i + 1) {
        // Along the bottom edge: the cell below.
        exists = j > 0;
        ax = i, ay = j - 1, bx = i + 1, by = j - 1;
    } else if (fi == i && ti == i && std::min(fj, tj) == j && std::max(fj, tj) == j + 1) {
        // Along the left edge: the cell to the left.
        exists = i > 0;
        ax = i - 1, ay = j, bx = i - 1, by = j + 1;
    } else {
        return EdgeChord::Keep;  // along the top or right edge, or not along an edge
    }
    if (!exists) return EdgeChord::Reverse;
    const double va = value(ax, ay), vb = value(bx, by);
    const bool knownA = !blank(va), knownB = !blank(vb);
    if (knownA && knownB && va < L && vb < L) return EdgeChord::Drop;  // a ridge: that cell traces it
    if ((knownA && va >= L) || (knownB && vb >= L)) return EdgeChord::Keep;  // higher ground over there
    return EdgeChord::Reverse;  // nothing known over there: run it as that cell would
}


void Tracer::emitChord(int i, int j, std::uint32_t level, const Crossing& fromIn, const Crossing& toIn,
                       const std::vector<std::uint32_t>* faultSegs) {
    const Crossing* fromP = &fromIn;
    const Crossing* toP = &toIn;
    if (fromIn.keyed && toIn.keyed) {
        if (fromIn.key == toIn.key) return;
        const EdgeChord rule = edgeChordRule(i, j, fromIn.key, toIn.key, levels_[level]);
        if (rule == EdgeChord::Drop) return;
        if (rule == EdgeChord::Reverse) std::swap(fromP, toP);
    }
    const Crossing& from = *fromP;
    const Crossing& to = *toP;
    if (from.vertex >= 0 && from.vertex == to.vertex) return;
    if ((!from.keyed || !to.keyed) && from.p.x == to.p.x && from.p.y == to.p.y) return;
    if (pieces_.size() + clipped_.size() >= static_cast<std::size_t>(kUnset) - 1) {
        throw std::length_error("Contour tracing: more pieces than one run can link");
    }
    Piece piece;
    piece.cell = cellIndex(i, j);
    piece.level = level;
    const auto keyOf = [&](const Crossing& c, Point p) { return c.keyed ? c.key : newDanglingKey(p); };
    if (!faultSegs) {
        piece.from = keyOf(from, from.p);
        piece.to = keyOf(to, to.p);
        pieces_.push_back(piece);
        return;
    }
    const double len = std::hypot(to.p.x - from.p.x, to.p.y - from.p.y);
    if (!(len > 0.0)) return;
    // The chord's point at parameter t from `from`.
    const auto at = [&](double t) {
        return Point{from.p.x + t * (to.p.x - from.p.x), from.p.y + t * (to.p.y - from.p.y)};
    };
    // An end on a fault moves along the chord by 1e-9 of a cell (then 1e-6,
    // 1e-3) until the chord clears every fault: it stays on the piece's own
    // side and the chord only shortens.
    const double eta0 = 1e-9 * std::min(dx_, dy_) / len;
    double eta = eta0;
    for (int attempt = 0; attempt < 3 && eta < 0.25; ++attempt, eta *= 1000.0) {
        const Point a = from.onFault ? at(eta) : from.p;
        const Point b = to.onFault ? at(1.0 - eta) : to.p;
        if (chordClearsFaults(a, b, *faultSegs)) {
            piece.from = keyOf(from, a);
            piece.to = keyOf(to, b);
            pieces_.push_back(piece);
            return;
        }
        if (!from.onFault && !to.onFault) break;
    }
    // The chord meets a fault on its way (a piece of the cell that is not
    // convex, or a cell the plain routine handles): keep the part from each
    // end that is not itself on a fault up to the first fault met, stopped
    // short as above. These go through clipped_, checked against the cell's
    // other pieces before they are kept.
    double tFirst = 1.0, tLast = 0.0;
    bool hit = false;
    for (std::uint32_t s : *faultSegs) {
        const FaultSegment& f = faultSegments_[s];
        if (!segmentsTouch(from.p, to.p, f.a, f.b)) continue;
        const double ux = to.p.x - from.p.x, uy = to.p.y - from.p.y;
        const double vx = f.b.x - f.a.x, vy = f.b.y - f.a.y;
        const double denom = ux * vy - uy * vx;
        if (!(std::fabs(denom) > 0.0)) return;  // along the fault: nothing to keep
        const double t = std::clamp(((f.a.x - from.p.x) * vy - (f.a.y - from.p.y) * vx) / denom, 0.0, 1.0);
        tFirst = std::min(tFirst, t);
        tLast = std::max(tLast, t);
        hit = true;
    }
    if (!hit) return;
    for (int side = 0; side < 2; ++side) {
        const Crossing& end = side == 0 ? from : to;
        if (end.onFault) continue;
        for (double e = eta0; e < 0.25; e *= 1000.0) {
            const double t = side == 0 ? tFirst - e : tLast + e;
            if (!(t > 0.0 && t < 1.0)) break;
            const Point cut = at(t);
            const Point a = side == 0 ? from.p : cut, b = side == 0 ? cut : to.p;
            if (!chordClearsFaults(a, b, *faultSegs)) continue;
            piece.from = side == 0 ? keyOf(from, a) : newDanglingKey(a);
            piece.to = side == 0 ? newDanglingKey(b) : keyOf(to, b);
            clipped_.push_back(piece);
            break;
        }
    }
}

void Tracer::fastCell(int i, int j, const double (&v)[4], std::size_t kFirst, std::size_t kEnd) {
    const double mean = cornerMean4(v);
    for (std::size_t k = kFirst; k < kEnd; ++k) {
        const double L = levels_[k];
        const int code = (v[0] >= L ? 1 : 0) | (v[1] >= L ? 2 : 0) | (v[2] >= L ? 4 : 0) | (v[3] >= L ? 8 : 0);
        const CellCase& c = kCases[static_cast<std::size_t>(code)][mean >= L ? 1 : 0];
        for (int m = 0; m < c.count; ++m) {
            Crossing from, to;
            edgeCrossing(i, j, c.start[m], L, from.key, from.p);
            edgeCrossing(i, j, c.end[m], L, to.key, to.p);
            from.keyed = to.keyed = true;
            emitChord(i, j, static_cast<std::uint32_t>(k), from, to, nullptr);
        }
    }
}

void Tracer::polygon(int i, int j, const std::vector<PolyVertex>& verts, const std::vector<PolyEdge>& edges,
                     double cornerMean, const std::vector<std::uint32_t>* faultSegs) {
    const std::size_t n = verts.size();
    if (n < 3) return;
    double lo = verts[0].value, hi = verts[0].value;
    for (const PolyVertex& pv : verts) {
        lo = std::min(lo, pv.value);
        hi = std::max(hi, pv.value);
    }
    const std::size_t kFirst = levelsAtOrBelow(lo), kEnd = levelsAtOrBelow(hi);
    for (std::size_t k = kFirst; k < kEnd; ++k) {
        const double L = levels_[k];
        crossings_.clear();
        for (std::size_t m = 0; m < n; ++m) {
            const std::size_t m1 = (m + 1) % n;
            const PolyVertex& a = verts[m];
            const PolyVertex& b = verts[m1];
            const bool aAbove = a.value >= L, bAbove = b.value >= L;
            if (aAbove == bAbove) continue;
            Crossing c;
            c.start = aAbove;
            const PolyVertex& up = aAbove ? a : b;
            if (up.value == L) {
                c.p = up.p;
                c.vertex = static_cast<int>(aAbove ? m : m1);
                c.keyed = up.keyed;
                c.key = up.key;
                c.onFault = up.onFault;
            } else if (edges[m].kind == PolyEdgeKind::Cell) {
                edgeCrossing(i, j, edges[m].cellEdge, L, c.key, c.p);
                c.keyed = true;
            } else if (edges[m].kind == PolyEdgeKind::FaultNode) {
                edgeCrossingOf(i, j, edges[m].cellEdge, L, a.value, b.value, c.key, c.p);
                c.keyed = true;
            } else {
                double t = (L - a.value) / (b.value - a.value);
                t = std::isnan(t) ? 0.5 : std::clamp(t, 0.0, 1.0);
                c.p = {a.p.x + t * (b.p.x - a.p.x), a.p.y + t * (b.p.y - a.p.y)};
                c.onFault = edges[m].kind == PolyEdgeKind::Fault;
            }
            crossings_.push_back(c);
        }
        const std::size_t nc = crossings_.size();
        if (nc < 2) continue;
        const bool aboveJoined = cornerMean >= L;
        for (std::size_t q = 0; q < nc; ++q) {
            if (!crossings_[q].start) continue;
            const std::size_t partner = aboveJoined ? (q + 1) % nc : (q + nc - 1) % nc;
            if (crossings_[partner].start) continue;  // never: crossings alternate around a loop
            const Crossing from = crossings_[q], to = crossings_[partner];
            emitChord(i, j, static_cast<std::uint32_t>(k), from, to, faultSegs);
        }
    }
}

void Tracer::literalCell(int i, int j, const double (&v)[4]) {
    static constexpr int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
    std::vector<PolyVertex> verts(4);
    std::vector<PolyEdge> edges(4);
    for (int k = 0; k < 4; ++k) {
        PolyVertex& pv = verts[static_cast<std::size_t>(k)];
        pv.p = nodePoint(i + di[k], j + dj[k]);
        pv.value = v[k];
        pv.key = nodeKey(i + di[k], j + dj[k]);
        pv.keyed = true;
        edges[static_cast<std::size_t>(k)] = {PolyEdgeKind::Cell, k};
    }
    polygon(i, j, verts, edges, cornerMean4(v), nullptr);
}

void Tracer::sweep() {
    rowStart_.assign(static_cast<std::size_t>(ny_), 0);
    std::size_t fc = 0;
    std::vector<std::uint32_t> candidates;
    for (int j = 0; j + 1 < ny_; ++j) {
        if (stopped()) return;
        const double* row0 = values_ + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_);
        const double* row1 = row0 + nx_;
        rowStart_[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(pieces_.size());
        for (int i = 0; i + 1 < nx_; ++i) {
            const std::uint64_t c = cellIndex(i, j);
            candidates.clear();
            while (fc < faultCells_.size() && faultCells_[fc].first == c) candidates.push_back(faultCells_[fc++].second);
            const double v[4] = {row0[i], row0[i + 1], row1[i + 1], row1[i]};
            if (blank(v[0]) || blank(v[1]) || blank(v[2]) || blank(v[3])) continue;
            const double lo = std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
            const double hi = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
            const std::size_t kFirst = levelsAtOrBelow(lo), kEnd = levelsAtOrBelow(hi);
            if (!candidates.empty()) {
                // A node on a fault has no value of its own there, so its
                // cells' levels follow from the others.
                if (kFirst < kEnd || cornerOnFault(i, j, -1, candidates)) faultCell(i, j, v, candidates);
                continue;
            }
            if (kFirst >= kEnd) continue;
            if (options_.literal) {
                literalCell(i, j, v);
            } else {
                fastCell(i, j, v, kFirst, kEnd);
            }
        }
    }
    rowStart_[static_cast<std::size_t>(ny_ - 1)] = static_cast<std::uint32_t>(pieces_.size());
}

std::pair<std::uint32_t, std::uint32_t> Tracer::cellLevelRange(std::uint64_t cell, std::uint32_t level) const {
    const auto row = static_cast<std::size_t>(cell / static_cast<std::uint64_t>(nx_ - 1));
    const auto first = pieces_.begin() + rowStart_[row];
    const auto last = pieces_.begin() + rowStart_[row + 1];
    const auto less = [](const Piece& p, const std::pair<std::uint64_t, std::uint32_t>& k) {
        return p.cell < k.first || (p.cell == k.first && p.level < k.second);
    };
    const auto lo = std::lower_bound(first, last, std::pair{cell, level}, less);
    auto hi = lo;
    while (hi != last && hi->cell == cell && hi->level == level) ++hi;
    return {static_cast<std::uint32_t>(lo - pieces_.begin()), static_cast<std::uint32_t>(hi - pieces_.begin())};
}

std::uint32_t Tracer::findStarting(std::uint64_t cell, std::uint32_t level, Key key) const {
    const auto [first, last] = cellLevelRange(cell, level);
    for (std::uint32_t k = first; k < last; ++k) {
        if (pieces_[k].from == key) return k;
    }
    return kNoPiece;
}

void Tracer::linkNode(std::uint32_t piece) {
    const Key key = pieces_[piece].to;
    const std::uint32_t level = pieces_[piece].level;
    const Key base = hCount_ + vCount_;
    const int ni = static_cast<int>((key - base) % static_cast<Key>(nx_));
    const int nj = static_cast<int>((key - base) / static_cast<Key>(nx_));
    std::vector<std::uint32_t> in, out;
    for (int cj = nj - 1; cj <= nj; ++cj) {
        for (int ci = ni - 1; ci <= ni; ++ci) {
            if (ci < 0 || cj < 0 || ci + 1 >= nx_ || cj + 1 >= ny_) continue;
            const auto [first, last] = cellLevelRange(cellIndex(ci, cj), level);
            for (std::uint32_t k = first; k < last; ++k) {
                if (pieces_[k].to == key) in.push_back(k);
                if (pieces_[k].from == key) out.push_back(k);
            }
        }
    }
    // Several lines meet at a node exactly at the level (a saddle through
    // it): each arriving piece leaves by the sharpest right turn, which
    // wraps the lower ground and joins the higher ground through the node,
    // as the node itself counts as above.
    std::vector<bool> used(out.size(), false);
    for (std::uint32_t s : in) {
        const Point sa = startOf(pieces_[s]), sb = endOf(pieces_[s]);
        const Point din{sb.x - sa.x, sb.y - sa.y};
        std::size_t best = out.size();
        double bestTurn = std::numeric_limits<double>::infinity();
        for (std::size_t o = 0; o < out.size(); ++o) {
            if (used[o]) continue;
            const Piece& q = pieces_[out[o]];
            const Point qa = startOf(q), qb = endOf(q);
            const Point dout{qb.x - qa.x, qb.y - qa.y};
            const double turn = std::atan2(din.x * dout.y - din.y * dout.x, din.x * dout.x + din.y * dout.y);
            if (turn < bestTurn) {
                bestTurn = turn;
                best = o;
            }
        }
        if (best < out.size()) {
            used[best] = true;
            next_[s] = out[best];
        } else {
            next_[s] = kNoPiece;
        }
    }
}

void Tracer::link() {
    const std::size_t n = pieces_.size();
    next_.assign(n, kUnset);
    const Key base = hCount_ + vCount_;
    for (std::size_t s = 0; s < n; ++s) {
        if (next_[s] != kUnset) continue;
        const Piece& p = pieces_[s];
        const Key to = p.to;
        std::uint32_t found = kNoPiece;
        if (to < hCount_) {
            // Horizontal edge (i, j)-(i+1, j): between cells (i, j-1) and (i, j).
            const int i = static_cast<int>(to % static_cast<Key>(nx_ - 1));
            const int j = static_cast<int>(to / static_cast<Key>(nx_ - 1));
            const bool fromAbove = j + 1 < ny_ && cellIndex(i, j) == p.cell;
            const int oj = fromAbove ? j - 1 : j;
            if (oj >= 0 && oj + 1 < ny_) found = findStarting(cellIndex(i, oj), p.level, to);
        } else if (to < base) {
            // Vertical edge (i, j)-(i, j+1): between cells (i-1, j) and (i, j).
            const int i = static_cast<int>((to - hCount_) % static_cast<Key>(nx_));
            const int j = static_cast<int>((to - hCount_) / static_cast<Key>(nx_));
            const bool fromRight = i + 1 < nx_ && cellIndex(i, j) == p.cell;
            const int oi = fromRight ? i - 1 : i;
            if (oi >= 0 && oi + 1 < nx_) found = findStarting(cellIndex(oi, j), p.level, to);
        } else if (to < danglingBase_) {
            linkNode(static_cast<std::uint32_t>(s));
            continue;
        }
        next_[s] = found;
    }
    prev_.assign(n, kNoPiece);
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint32_t t = next_[s];
        if (t == kNoPiece) continue;
        if (prev_[t] == kNoPiece) {
            prev_[t] = static_cast<std::uint32_t>(s);
        } else {
            next_[s] = kNoPiece;  // never: every key joins one end to one start
        }
    }
}

std::vector<ContourLine> Tracer::assemble() {
    const std::size_t n = pieces_.size();
    // Pieces by level, in sweep order within a level (counting sort).
    std::vector<std::uint32_t> levelStart(levels_.size() + 1, 0);
    for (const Piece& p : pieces_) ++levelStart[p.level + 1];
    for (std::size_t k = 0; k < levels_.size(); ++k) levelStart[k + 1] += levelStart[k];
    std::vector<std::uint32_t> byLevel(n);
    {
        std::vector<std::uint32_t> fill(levelStart.begin(), levelStart.end() - 1);
        for (std::size_t s = 0; s < n; ++s) byLevel[fill[pieces_[s].level]++] = static_cast<std::uint32_t>(s);
    }
    std::vector<char> done(n, 0);
    std::vector<ContourLine> lines;
    std::vector<std::uint32_t> pieceOfSegment;
    for (std::size_t k = 0; k < levels_.size(); ++k) {
        for (std::uint32_t pos = levelStart[k]; pos < levelStart[k + 1]; ++pos) {
            const std::uint32_t s = byLevel[pos];
            if (done[s]) continue;
            if (stopped()) return {};
            // Back to the line's first piece; a ring starts at s, the piece
            // met first in the sweep.
            std::uint32_t start = s;
            bool ring = false;
            for (std::size_t guard = 0; guard <= n; ++guard) {
                const std::uint32_t p = prev_[start];
                if (p == kNoPiece) break;
                if (p == s) {
                    ring = true;
                    start = s;
                    break;
                }
                start = p;
            }
            ContourLine line;
            line.level = k;
            pieceOfSegment.clear();
            line.points.push_back(startOf(pieces_[start]));
            std::uint32_t u = start;
            for (std::size_t guard = 0; guard <= n && u != kNoPiece && !done[u]; ++guard) {
                done[u] = 1;
                const Point b = endOf(pieces_[u]);
                if (b.x != line.points.back().x || b.y != line.points.back().y) {
                    line.points.push_back(b);
                    pieceOfSegment.push_back(u);
                }
                u = next_[u];
            }
            if (ring) {
                if (line.points.size() < 4) continue;
                line.points.back() = line.points.front();
            } else if (line.points.size() < 2) {
                continue;
            }
            if (options_.insertTimes > 0) smooth(line, pieceOfSegment);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<ContourLine> Tracer::run() {
    if (nx_ < 2 || ny_ < 2 || levels_.empty() || values_ == nullptr) return {};
    sweep();
    if (stopped()) return {};
    link();
    if (options_.insertTimes > 0) computeBudgets();
    if (stopped()) return {};
    std::vector<ContourLine> lines = assemble();
    // A stop during the last line's smoothing leaves that line unsmoothed.
    if (stopped()) return {};
    return lines;
}

}  // namespace mapdoc::contour_detail

namespace mapdoc {

std::vector<ContourLine> traceContours(const NodeLattice& lattice, const std::vector<double>& levels,
                                       const std::vector<Curve>& faults, const ContourTraceOptions& options) {
    if (lattice.xCount < 0 || lattice.yCount < 0 || !(lattice.dx > 0.0) || !(lattice.dy > 0.0) ||
        !std::isfinite(lattice.dx) || !std::isfinite(lattice.dy) || !std::isfinite(lattice.x0) ||
        !std::isfinite(lattice.y0)) {
        throw std::invalid_argument("Contour tracing needs a lattice with finite origin and positive spacing");
    }
    for (std::size_t k = 0; k < levels.size(); ++k) {
        if (!std::isfinite(levels[k]) || (k > 0 && !(levels[k] > levels[k - 1]))) {
            throw std::invalid_argument("Contour levels must be finite and strictly increasing");
        }
    }
    contour_detail::Tracer tracer(lattice, levels, faults, options);
    return tracer.run();
}

}  // namespace mapdoc
