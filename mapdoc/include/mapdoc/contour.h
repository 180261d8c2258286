#pragma once
// Contour tracing on raw node arrays, the level rules, and the exact plane
// predicates the tracer and its callers test geometry with. Mesh::
// createContours is these pieces put together for a grid object.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "mapdoc/curve.h"

namespace mapdoc {

// ---- Exact predicates ----------------------------------------------------
// Evaluated exactly on the double inputs (expansion arithmetic after a
// floating-point filter), so no rounding ever flips an answer. Exact while
// coordinate products neither overflow nor underflow: |coordinates| within
// about 1e-140 .. 1e150.

// Sign of the cross product (b - a) x (c - a): +1 when c lies left of the
// directed line a -> b, -1 right of it, 0 on it.
int orientation(Point a, Point b, Point c);

// Whether the closed segments ab and cd share at least one point (crossing,
// touching at an end, or overlapping collinearly). A segment of zero length
// is its point.
bool segmentsTouch(Point a, Point b, Point c, Point d);

// Whether the closed segment ab shares a point with the closed box.
bool segmentTouchesBox(Point a, Point b, const Rect& box);

// ---- Levels ----------------------------------------------------------------

struct ContourLevel {
    double value = 0.0;   // the level
    double index = 0.0;  // the multiple: value = index * |step|, an integer
    bool labelled = false;
    std::string name;  // value as the shortest text that reads back exactly
};

// The most levels one call traces.
inline constexpr std::size_t kMaxContourLevels = 10000;

// The multiples of |step| within [zMin, zMax], in increasing order. A level
// is the double nearest to index times the step as written in decimal (its
// shortest round-trip text), so step 0.1 gives 0.3 rather than
// 0.30000000000000004. Labelled when markStep > 0 and index is a multiple of
// markStep. zMin > zMax gives no level. std::invalid_argument for a step
// that is not finite or is zero, a z range with a NaN end, or more than
// kMaxContourLevels levels.
std::vector<ContourLevel> contourLevels(double step, int markStep, double zMin, double zMax);

// ---- Tracing ---------------------------------------------------------------

// A regular lattice of nodes: node (i, j) at (x0 + i dx, y0 + j dy) holds
// values[j * xCount + i]; a value for which Grid::isBlank holds has none.
// The caller keeps the array alive; dx and dy are positive.
struct NodeLattice {
    const double* values = nullptr;
    int xCount = 0;
    int yCount = 0;
    double x0 = 0.0;
    double y0 = 0.0;
    double dx = 1.0;
    double dy = 1.0;
};

struct ContourTraceOptions {
    // Points inserted on a smooth curve per traced segment (0: the traced
    // vertices only); see traceContours.
    int insertTimes = 0;
    // Every cell through the general polygon routine that fault cells use,
    // instead of the fast table; the two give the same lines. For checks.
    bool literal = false;
    // Asked often while tracing (every row of cells, every line); once it
    // returns true the tracing stops and gives no line.
    std::function<bool()> stop;
};

struct ContourLine {
    std::size_t level = 0;  // index into the level list
    // At least two points, no two consecutive equal; a ring repeats its first
    // point at the end.
    std::vector<Point> points;
    bool closed() const { return points.size() >= 4 && points.front().x == points.back().x &&
                                 points.front().y == points.back().y; }
};

// Traces the lines where the piecewise linear surface of the lattice's cells
// meets each level (levels strictly increasing, finite), cut by the fault
// polylines. Output by level, then by where the line was first met in a
// scan of the cells row by row from (0, 0).
//
// Cells: marching squares with linear interpolation along cell edges; a node
// at a level counts as above it; a saddle cell joins the corners above the
// level when the mean of its four nodes is at or above it; a cell with a
// blank node gives nothing. Every piece is oriented with the higher ground
// on its left, so rings around highs run counter-clockwise.
//
// Faults: no piece crosses or touches a fault, and no value is interpolated
// along a cell edge that a fault separates. A cell a fault passes cleanly
// through (the usual case) is split into its pieces on either side, each
// contoured from its own nodes alone: at the fault a cut edge carries the
// value of the piece's node on it, and a strand's inner vertices take the
// plane through the piece's nodes. Lines then end a hair (1e-9 of a cell)
// short of the fault. A node exactly on a fault belongs to neither side:
// its own value is never used; each side's pieces take that side's value
// there, carried on from the side's neighbouring nodes, so the lines of
// each side reach the fault from their own values. In a cell where a fault
// does something else (ends, crosses another fault, has a vertex inside an
// edge) the cell is contoured without the edges a fault separates, and a
// piece that would meet a fault is cut short of it. Either way a piece cut short is kept only
// if it meets no other piece of the cell; the gap beside a fault is at most
// one cell.
//
// Insert times n > 0: each segment gets n points on the centripetal
// Catmull-Rom curve through the line's vertices (at equal steps of the
// curve's parameter), pulled towards the segment by the first factor of 1,
// 1/2, ..., 1/64 that keeps them strictly inside the segment's cell and
// within 0.45 of the distance from the segment to every neighbouring piece
// in that cell (same or adjacent level) and to the faults there; otherwise
// the points lie on the straight segment. Two smoothed pieces then never
// meet, nor a piece and a fault, and no line leaves the grid.
std::vector<ContourLine> traceContours(const NodeLattice& lattice, const std::vector<double>& levels,
                                       const std::vector<Curve>& faults, const ContourTraceOptions& options = {});

}  // namespace mapdoc
