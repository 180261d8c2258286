#pragma once
// Fault-aware smoothing of the output grid: each inner node is pulled towards
// the mean of its eight neighbours, leaving out every neighbour whose link to
// the node crosses a fault line. The fault lines are cut into segments and
// held in a quadtree so that a link is tested only against the segments near
// it.

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "mapdoc/curve.h"
#include "mapdoc/grid.h"

namespace mapdoc {
class Document;
}  // namespace mapdoc

namespace halvern {

// The segment from (x1, y1) to (x2, y2): a fault segment or the link from a
// node to a neighbour.
struct LineSegment {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};

// One node of the segment quadtree. Its box covers [x, x + width] by
// [y, y + height]. A node holds up to `capacity` segments of its own; once
// full it is divided, and a later segment goes down to the one child whose box
// it overlaps, or stays in this node when its box overlaps several children.
// So each segment is held once, and every node on the way to it has a box
// that contains the part of the segment's box inside the root's box.
class QuadTreeNode {
public:
    // An empty, undivided node. Throws std::invalid_argument unless the box is
    // finite with a width and height of 0 or more and the capacity is 1 or
    // more.
    QuadTreeNode(double x, double y, double width, double height, int capacity);

    // Stores the segment when its box overlaps this node's box (touching
    // counts); returns whether it was stored.
    bool insert(const LineSegment& segment);

    // Whether the link crosses or touches a segment stored here or below.
    // Every stored segment whose box touches the link's box somewhere inside
    // this node's box is tested.
    bool intersects(const LineSegment& link) const;

    // Creates the four children of half the width and height, in this order:
    // bottom right, bottom left, top right, top left (y grows upwards). Does
    // nothing once divided.
    void subdivide();

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    int capacity() const { return capacity_; }
    // The node's own segments in the order they were stored.
    const std::vector<LineSegment>& segments() const { return segments_; }
    bool divided() const { return !children_.empty(); }
    // Child 0 to 3 in the order of subdivide(); only once divided.
    const QuadTreeNode& child(int k) const { return children_[static_cast<std::size_t>(k)]; }

private:
    // An axis-aligned box by its smallest and largest coordinates.
    struct Box {
        double minX, minY, maxX, maxY;
        bool touches(const Box& o) const {
            return !(minX > o.maxX || maxX < o.minX || minY > o.maxY || maxY < o.minY);
        }
    };
    static Box boxOf(const LineSegment& s);
    bool intersects(const LineSegment& link, const Box& linkBox) const;
    void store(const LineSegment& segment);

    double x_;
    double y_;
    double width_;
    double height_;
    int capacity_;
    std::vector<LineSegment> segments_;
    std::vector<Box> boxes_;              // the segments' boxes, for a cheap first test
    std::vector<QuadTreeNode> children_;  // empty, or the four children
};

// The quadtree of fault segments; it owns its root and through it every node.
class SegmentQuadTree {
public:
    SegmentQuadTree(double x, double y, double width, double height, int capacity)
        : root_(x, y, width, height, capacity) {}

    bool insert(const LineSegment& segment) { return root_.insert(segment); }
    bool intersects(const LineSegment& link) const { return root_.intersects(link); }
    const QuadTreeNode& root() const { return root_; }

private:
    QuadTreeNode root_;
};

// Whether the segment's box and the node's box overlap; touching counts. A
// segment with a NaN coordinate overlaps nothing.
bool segment_box_overlap(const LineSegment& segment, const QuadTreeNode& node);

// Orientation of the turn p -> q -> r: 0 collinear, 1 clockwise, 2
// counter-clockwise. With v = (q - p) x (r - q), the points count as
// collinear when |v| <= 1e-12 |q - p| |r - q|, i.e. when the turn's sine is
// below 1e-12: the same answer in metres, kilometres or degrees.
int orientation(const mapdoc::Point& p, const mapdoc::Point& q, const mapdoc::Point& r);

// Whether q lies within the box spanned by p and r, bounds included.
bool onSegment(const mapdoc::Point& p, const mapdoc::Point& q, const mapdoc::Point& r);

// Whether the two segments cross or touch: a proper crossing, an end on the
// other segment, or a collinear overlap. Segments whose boxes do not touch
// never meet.
bool segments_intersect(const LineSegment& a, const LineSegment& b);

// The neighbour record: the offset of the neighbour from the node, its
// coordinates and its current value.
struct NeighborRecord {
    int dx = 0;
    int dy = 0;
    double x = 0.0;
    double y = 0.0;
    double value = 0.0;
};

// The offsets of the eight neighbours, in the order they are summed.
inline constexpr std::array<std::array<int, 2>, 8> kNeighborOffsets = {
    {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

// The segments of the fault curves of the document's layer "断层", curve by
// curve in element order, point i to point i + 1 (a curve closes only when its
// last point repeats its first). Elements that are not curves are skipped.
std::vector<LineSegment> fault_segments(const mapdoc::Document& document);

// One pass over the inner nodes, i along x outer and j along y inner, with
// the neighbours that `blocked(link)` does not cut off. Every value is
// written at once, so later nodes see it. Nodes and neighbours outside
// [zMin - 0.001, zMax + 0.001] (blank ones among them) neither change nor
// count. A node with no counted neighbour keeps its value; otherwise it
// becomes (h + mean w) / (1 + w). The weight is trusted (see below). stop,
// when given, is asked before each column; once it returns true the pass
// ends there.
template <class Blocked>
void smooth_grid_nodes(mapdoc::Grid& grid, double weight, const Blocked& blocked, bool (*stop)() = nullptr) {
    const double zLow = grid.zMin - 0.001;
    const double zHigh = grid.zMax + 0.001;
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    std::array<NeighborRecord, 8> neighbors;
    for (int i = 1; i < nx - 1; ++i) {
        if (stop != nullptr && stop()) return;
        for (int j = 1; j < ny - 1; ++j) {
            const double h = grid.value(i, j);
            if (!(h >= zLow && h <= zHigh)) continue;  // blank, out of range or NaN
            const double x = grid.x(i);
            const double y = grid.y(j);
            for (std::size_t k = 0; k < neighbors.size(); ++k) {
                const int ox = kNeighborOffsets[k][0];
                const int oy = kNeighborOffsets[k][1];
                neighbors[k] = {ox, oy, grid.x(i + ox), grid.y(j + oy), grid.value(i + ox, j + oy)};
            }
            double sum = 0.0;
            int count = 0;
            for (const NeighborRecord& n : neighbors) {
                if (!(n.value >= zLow && n.value <= zHigh)) continue;
                if (blocked(LineSegment{x, y, n.x, n.y})) continue;
                sum += n.value;
                ++count;
            }
            if (count > 0) grid.setValue(i, j, (h + sum / count * weight) / (1.0 + weight));
        }
    }
}

// One smoothing pass with the given weight over the grid, in place, with
// the fault curves of the document's layer "断层" as barriers. A weight below
// 1e-10 does nothing; a weight that is not finite is refused with
// std::invalid_argument. A null document has no faults. stop: as for
// smooth_grid_nodes.
void smooth_grid_across_faults(const std::shared_ptr<mapdoc::Document>& document, mapdoc::Grid& grid,
                               double weight, bool (*stop)() = nullptr);

}  // namespace halvern
