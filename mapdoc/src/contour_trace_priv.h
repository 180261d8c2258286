#pragma once
// Internals of the contour tracer, shared by its cell sweep and stitching
// (contour_trace.cpp), its fault cells (contour_faults.cpp) and its
// smoothing (contour_smooth.cpp). Not installed.
//
// Notation: cell (i, j) has corners 0 = node (i, j), 1 = (i+1, j),
// 2 = (i+1, j+1), 3 = (i, j+1), counter-clockwise, and edges k = corner k to
// corner k+1 (0 bottom, 1 right, 2 top, 3 left). A node "above" a level L
// has v >= L. A piece is one straight segment of a contour line inside one
// cell, oriented with the corners above L on its left: it starts on a
// boundary edge that runs (counter-clockwise) from above to below and ends
// on one that runs from below to above.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "mapdoc/contour.h"
#include "mapdoc/grid.h"

namespace mapdoc::contour_detail {

// Where a piece ends: a crossing inside a horizontal or vertical cell edge,
// a node exactly at the level, or a point of its own (on a fault), which
// links to nothing. Edges and nodes are numbered so that the two cells that
// share an edge, and the four that share a node, name it alike.
using Key = std::uint64_t;
inline constexpr std::uint32_t kNoPiece = 0xFFFFFFFFu;

// Its points follow from its keys (Tracer::pointOf), which keeps a piece
// at 32 bytes: the sweep's memory traffic is most of its cost.
struct Piece {
    Key from = 0;
    Key to = 0;
    std::uint64_t cell = 0;
    std::uint32_t level = 0;
};

struct FaultSegment {
    Point a;
    Point b;
    std::uint32_t curve = 0;
    std::uint32_t index = 0;  // segment index within its curve
};

// A vertex of a polygon that is contoured as a whole: a cell, or the piece
// of a cell on one side of a fault.
struct PolyVertex {
    Point p;
    double value = 0.0;
    Key key = 0;          // node key for a cell corner
    bool keyed = false;   // whether key is set (corners only)
    bool onFault = false;
};

enum class PolyEdgeKind : std::uint8_t {
    Cell,      // a whole cell edge: crossings interpolate its two nodes
    Constant,  // the part of a cut cell edge between a node and the fault
    Fault,     // along a fault
    // A whole cell edge from a node to a node on a fault: crossings
    // interpolate the node and the value the on-fault node takes seen from
    // it (faultNodeValue), keyed by the edge as a Cell edge is.
    FaultNode,
};

struct PolyEdge {
    PolyEdgeKind kind = PolyEdgeKind::Cell;
    int cellEdge = 0;  // 0..3 for PolyEdgeKind::Cell
};

class Tracer {
public:
    Tracer(const NodeLattice& lattice, const std::vector<double>& levels, const std::vector<Curve>& faults,
           const ContourTraceOptions& options);
    std::vector<ContourLine> run();
    bool stopped() const { return options_.stop && options_.stop(); }

private:
    // ---- keys and nodes ----
    Key hEdgeKey(int i, int j) const { return static_cast<Key>(j) * static_cast<Key>(nx_ - 1) + static_cast<Key>(i); }
    Key vEdgeKey(int i, int j) const {
        return hCount_ + static_cast<Key>(j) * static_cast<Key>(nx_) + static_cast<Key>(i);
    }
    Key nodeKey(int i, int j) const {
        return hCount_ + vCount_ + static_cast<Key>(j) * static_cast<Key>(nx_) + static_cast<Key>(i);
    }
    Key newDanglingKey(Point p) {
        danglingPoints_.push_back(p);
        return danglingBase_ + danglingCount_++;
    }
    // The point a key names at a level: the edge's crossing (recomputed the
    // way the sweep made it), the node, or the point stored with the key.
    Point pointOf(Key key, std::uint32_t level) const;
    Point startOf(const Piece& p) const { return pointOf(p.from, p.level); }
    Point endOf(const Piece& p) const { return pointOf(p.to, p.level); }
    double value(int i, int j) const {
        return values_[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(i)];
    }
    Point nodePoint(int i, int j) const { return {x0_ + i * dx_, y0_ + j * dy_}; }
    std::uint64_t cellIndex(int i, int j) const {
        return static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(nx_ - 1) + static_cast<std::uint64_t>(i);
    }
    Rect cellBox(int i, int j) const;
    // The entries of faultCells_ for cell (i, j): the fault segments that
    // cross it.
    using FaultCellIt = std::vector<std::pair<std::uint64_t, std::uint32_t>>::const_iterator;
    std::pair<FaultCellIt, FaultCellIt> cellFaults(int i, int j) const;

    // ---- levels ----
    // The number of levels <= v (std::upper_bound), from an estimate on the
    // mean level spacing with a short walk, or a binary search. Called twice
    // per cell, so kept inline.
    std::size_t levelsAtOrBelow(double v) const {
        const std::size_t n = levels_.size();
        std::size_t k = 0;
        if (inverseSpacing_ > 0.0) {
            const double est = std::floor((v - levels_[0]) * inverseSpacing_) + 1.0;
            k = static_cast<std::size_t>(std::clamp(est, 0.0, static_cast<double>(n)));
        }
        for (int steps = 0; steps < 8; ++steps) {
            if (k < n && levels_[k] <= v) {
                ++k;
            } else if (k > 0 && levels_[k - 1] > v) {
                --k;
            } else {
                return k;
            }
        }
        return static_cast<std::size_t>(std::upper_bound(levels_.begin(), levels_.end(), v) - levels_.begin());
    }
    // Grid::isBlank, inline for the sweep: not finite, or at or below -1e300.
    static bool blank(double v) { return !(v > -1e300 && v < std::numeric_limits<double>::infinity()); }

    // ---- the cell sweep (contour_trace.cpp) ----
    void sweep();
    // Crossing of level L on edge `edge` of cell (i, j); exactly one of the
    // edge's nodes is above L. Computed from the edge alone (fraction from
    // its lower-numbered node), so both cells that share it agree bit for bit.
    void edgeCrossing(int i, int j, int edge, double L, Key& key, Point& p) const;
    // The usual cell: the table of marching squares.
    void fastCell(int i, int j, const double (&v)[4], std::size_t kFirst, std::size_t kEnd);
    // Any polygon, in general form; the cell (i, j) it lies in names keys.
    void polygon(int i, int j, const std::vector<PolyVertex>& verts, const std::vector<PolyEdge>& edges,
                 double cornerMean, const std::vector<std::uint32_t>* faultSegs);
    // The four corners of cell (i, j) as a polygon.
    void literalCell(int i, int j, const double (&v)[4]);
    // A chord from one crossing to another: drops zero-length and doubled
    // pieces; with faults, pulls ends on a fault back off it, and cuts a
    // chord that meets a fault short of it (into clipped_).
    struct Crossing {
        Point p;
        Key key = 0;
        bool keyed = false;  // node or cell-edge crossing with a shared key
        int vertex = -1;     // polygon vertex the crossing sits on, or -1
        bool start = false;
        bool onFault = false;
    };
    void emitChord(int i, int j, std::uint32_t level, const Crossing& from, const Crossing& to,
                   const std::vector<std::uint32_t>* faultSegs);
    // A chord between two node keys along the bottom or left edge of cell
    // (i, j) (the cell's other two nodes below L, the edge's at L) is also
    // the top or right edge of the neighbour there. When the neighbour's far
    // nodes are below L too (a ridge at the level) the neighbour keeps it:
    // drop. When they are unknown (no neighbour, blank nodes) run it the
    // neighbour's way round, so a ridge line keeps one direction: reverse.
    // Higher ground over there: keep.
    enum class EdgeChord { Keep, Drop, Reverse };
    EdgeChord edgeChordRule(int i, int j, Key from, Key to, double L) const;

    // ---- faults (contour_faults.cpp) ----
    void indexFaults(const std::vector<Curve>& faults);
    // Traces cell (i, j) that the candidate fault segments may meet.
    void faultCell(int i, int j, const double (&v)[4], const std::vector<std::uint32_t>& candidates);
    // Whether a fault segment among segs passes through corner k of cell
    // (i, j) (or one of its corners, for k < 0).
    bool cornerOnFault(int i, int j, int k, const std::vector<std::uint32_t>& segs) const;
    // The cut-cell decomposition; false when the faults in the cell do
    // something it does not handle (nothing is then emitted). onFault[k]:
    // corner k lies on a fault.
    bool splitCell(int i, int j, const double (&v)[4], const std::vector<std::uint32_t>& touching,
                   const bool (&onFault)[4]);
    // Marching squares without the cut edges, chords that clear the faults.
    void fallbackCell(int i, int j, const double (&v)[4], const std::vector<std::uint32_t>& touching,
                      const bool (&onFault)[4]);
    bool chordClearsFaults(Point a, Point b, const std::vector<std::uint32_t>& segs) const;
    // A node on a fault belongs to neither side, so its own value (which
    // the gridding makes a blend of both) is never used. Seen from its
    // neighbour m it takes the value of m's side of the faults at n: the
    // mean, over the grid lines from n on that side, of each line's
    // neighbour carried on to n by the slope from the node beyond it
    // (alongEdgeValue). The same for every cell and edge of that side.
    double faultNodeValue(int ni, int nj, int mi, int mj) const;
    // 2 v(m) - v(m2), m2 the node beyond m on the line from n; v(m) when m2
    // is missing, blank or behind a fault; NaN when m itself is off the
    // grid, blank or on a fault.
    double alongEdgeValue(int ni, int nj, int mi, int mj) const;
    bool nodeOnFault(int ni, int nj) const;
    // Calls visit(segment) for every fault segment through node (ni, nj)
    // until it returns true (a segment may come more than once).
    template <typename F>
    void forEachFaultThroughNode(int ni, int nj, F&& visit) const;
    // The crossing of level L on edge `edge` of cell (i, j) when its ends,
    // counter-clockwise, hold vFrom and vTo (edgeCrossing with given
    // values; the same fraction and key from either cell).
    void edgeCrossingOf(int i, int j, int edge, double L, double vFrom, double vTo, Key& key, Point& p) const;
    // The crossing on an edge key's edge when one of its nodes lies on a
    // fault (as the cell made it, from faultNodeValue); false otherwise.
    bool faultEdgePoint(Key key, std::uint32_t level, Point& p) const;

    // ---- stitching (contour_trace.cpp) ----
    // The pieces of a cell at a level: [first, last) in pieces_.
    std::pair<std::uint32_t, std::uint32_t> cellLevelRange(std::uint64_t cell, std::uint32_t level) const;
    std::uint32_t findStarting(std::uint64_t cell, std::uint32_t level, Key key) const;
    void linkNode(std::uint32_t piece);
    void link();
    std::vector<ContourLine> assemble();

    // ---- smoothing (contour_smooth.cpp) ----
    void computeBudgets();
    void smooth(ContourLine& line, const std::vector<std::uint32_t>& pieceOfSegment) const;

    // input
    const double* values_;
    int nx_, ny_;
    double x0_, y0_, dx_, dy_;
    const std::vector<double>& levels_;
    ContourTraceOptions options_;
    double inverseSpacing_ = 0.0;  // (levels - 1) / (last - first)

    Key hCount_ = 0, vCount_ = 0, danglingBase_ = 0, danglingCount_ = 0;

    // faults: segments, and (cell, segment) pairs sorted by cell
    std::vector<FaultSegment> faultSegments_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> faultCells_;
    // the cells a fault touches, with the segments touching each (for the
    // smoothing), in cell order
    std::vector<std::uint64_t> touchedCells_;
    std::vector<std::uint32_t> touchedStart_;
    std::vector<std::uint32_t> touchedSegs_;
    // Per node, whether it lies on a fault; empty until the sweep meets one.
    std::vector<char> faultNodes_;

    // pieces, cell by cell, by level within a cell
    std::vector<Piece> pieces_;
    std::vector<std::uint32_t> rowStart_;  // first piece of each row of cells, then the end
    std::vector<std::uint32_t> next_, prev_;
    std::vector<double> budget_;  // smoothing clearance per piece
    std::vector<Piece> clipped_;  // pieces cut short at a fault, in the current cell
    std::vector<Point> danglingPoints_;

    // scratch reused across cells
    std::vector<Crossing> crossings_;
    std::vector<std::uint32_t> scratchSegs_;
};

}  // namespace mapdoc::contour_detail
