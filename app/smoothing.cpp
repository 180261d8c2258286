#include "smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "layer_names.h"
#include "mapdoc/document.h"

namespace halvern {

namespace {

constexpr int kTreeCapacity = 10;
constexpr double kMinWeight = 1e-10;

// The square of the largest sine of a turn still taken as straight. Relative,
// so that the test means the same in any unit; 1e-12 is far above the
// rounding of the cross product (a few 1e-16), so any turn it calls bent has
// the right sign for the coordinates as given.
constexpr double kCollinearSine2 = 1e-24;

}  // namespace

QuadTreeNode::QuadTreeNode(double x, double y, double width, double height, int capacity)
    : x_(x), y_(y), width_(width), height_(height), capacity_(capacity) {
    if (!(std::isfinite(x) && std::isfinite(y) && width >= 0.0 && height >= 0.0 && std::isfinite(width) &&
          std::isfinite(height)))
        throw std::invalid_argument("quadtree node box must be finite with a width and height of 0 or more");
    if (!(capacity >= 1)) throw std::invalid_argument("quadtree node capacity must be 1 or more");
}

void QuadTreeNode::subdivide() {
    if (divided()) return;  // dividing again would drop the children's segments
    const double hw = width_ / 2.0;
    const double hh = height_ / 2.0;
    children_.reserve(4);
    children_.emplace_back(x_ + hw, y_, hw, hh, capacity_);
    children_.emplace_back(x_, y_, hw, hh, capacity_);
    children_.emplace_back(x_ + hw, y_ + hh, hw, hh, capacity_);
    children_.emplace_back(x_, y_ + hh, hw, hh, capacity_);
}

QuadTreeNode::Box QuadTreeNode::boxOf(const LineSegment& s) {
    return {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
}

void QuadTreeNode::store(const LineSegment& segment) {
    segments_.push_back(segment);
    boxes_.push_back(boxOf(segment));
}

bool QuadTreeNode::insert(const LineSegment& segment) {
    if (!segment_box_overlap(segment, *this)) return false;
    if (segments_.size() < static_cast<std::size_t>(capacity_)) {
        store(segment);
        return true;
    }
    subdivide();
    // A segment that overlaps several children stays here: a query for a link
    // visits this node whenever the link's box touches any part of it, which
    // storing it in one of the children would not ensure.
    QuadTreeNode* only = nullptr;
    for (QuadTreeNode& c : children_) {
        if (!segment_box_overlap(segment, c)) continue;
        if (only != nullptr) {
            store(segment);
            return true;
        }
        only = &c;
    }
    // None at all happens only in the rounding gap at the node's far edges
    // ((x + w/2) + w/2 may fall short of x + w); the node itself covers it.
    if (only == nullptr) {
        store(segment);
        return true;
    }
    return only->insert(segment);
}

bool QuadTreeNode::intersects(const LineSegment& link) const {
    if (!segment_box_overlap(link, *this)) return false;
    return intersects(link, boxOf(link));
}

// The link's box is known to touch this node's box.
bool QuadTreeNode::intersects(const LineSegment& link, const Box& linkBox) const {
    for (std::size_t k = 0; k < segments_.size(); ++k)
        if (boxes_[k].touches(linkBox) && segments_intersect(link, segments_[k])) return true;
    for (const QuadTreeNode& c : children_) {
        const Box box{c.x_, c.y_, c.x_ + c.width_, c.y_ + c.height_};
        if (box.touches(linkBox) && c.intersects(link, linkBox)) return true;
    }
    return false;
}

bool segment_box_overlap(const LineSegment& segment, const QuadTreeNode& node) {
    const LineSegment& s = segment;
    if (std::isnan(s.x1) || std::isnan(s.y1) || std::isnan(s.x2) || std::isnan(s.y2)) return false;
    const double minX = s.x1 < s.x2 ? s.x1 : s.x2;
    const double maxX = s.x1 < s.x2 ? s.x2 : s.x1;
    const double minY = s.y1 < s.y2 ? s.y1 : s.y2;
    const double maxY = s.y1 < s.y2 ? s.y2 : s.y1;
    return !(minX > node.x() + node.width() || maxX < node.x() || minY > node.y() + node.height() ||
             maxY < node.y());
}

int orientation(const mapdoc::Point& p, const mapdoc::Point& q, const mapdoc::Point& r) {
    const double ax = q.x - p.x;
    const double ay = q.y - p.y;
    const double bx = r.x - q.x;
    const double by = r.y - q.y;
    const double v = ay * bx - ax * by;
    // |v| = |a| |b| |sin t|; compared squared to spare the roots. Sound while
    // the coordinate differences stay within about 1e-70 and 1e70.
    if (v * v <= kCollinearSine2 * (ax * ax + ay * ay) * (bx * bx + by * by)) return 0;
    return v > 0.0 ? 1 : 2;
}

bool onSegment(const mapdoc::Point& p, const mapdoc::Point& q, const mapdoc::Point& r) {
    return q.x >= std::min(p.x, r.x) && q.x <= std::max(p.x, r.x) && q.y >= std::min(p.y, r.y) &&
           q.y <= std::max(p.y, r.y);
}

bool segments_intersect(const LineSegment& a, const LineSegment& b) {
    // Segments whose boxes do not touch cannot meet. Rejecting them first is
    // cheap, and it keeps the collinearity tolerance from ever joining two
    // segments that lie apart, so the answer agrees with the quadtree's box
    // tests in every case.
    if (std::max(a.x1, a.x2) < std::min(b.x1, b.x2) || std::max(b.x1, b.x2) < std::min(a.x1, a.x2) ||
        std::max(a.y1, a.y2) < std::min(b.y1, b.y2) || std::max(b.y1, b.y2) < std::min(a.y1, a.y2))
        return false;
    const mapdoc::Point p1{a.x1, a.y1};
    const mapdoc::Point q1{a.x2, a.y2};
    const mapdoc::Point p2{b.x1, b.y1};
    const mapdoc::Point q2{b.x2, b.y2};
    const int o1 = orientation(p1, q1, p2);
    const int o2 = orientation(p1, q1, q2);
    const int o3 = orientation(p2, q2, p1);
    const int o4 = orientation(p2, q2, q1);
    if (o1 != o2 && o3 != o4) return true;
    // Collinear: they meet when an end of one lies within the other.
    return (o1 == 0 && onSegment(p1, p2, q1)) || (o2 == 0 && onSegment(p1, q2, q1)) ||
           (o3 == 0 && onSegment(p2, p1, q2)) || (o4 == 0 && onSegment(p2, q1, q2));
}

std::vector<LineSegment> fault_segments(const mapdoc::Document& document) {
    std::vector<LineSegment> segments;
    for (const mapdoc::Position position : document.elementsOnLayer(kFaultLayer)) {
        const mapdoc::Element& element = document.at(position);
        if (element.type() != mapdoc::ElementType::Curve) continue;
        const mapdoc::Curve& c = *element.curve();
        for (std::size_t i = 0; i + 1 < c.size(); ++i) segments.push_back({c.x[i], c.y[i], c.x[i + 1], c.y[i + 1]});
    }
    return segments;
}

void smooth_grid_across_faults(const std::shared_ptr<mapdoc::Document>& document, mapdoc::Grid& grid,
                               double weight, bool (*stop)()) {
    if (!std::isfinite(weight)) throw std::invalid_argument("smoothing weight must be a finite number");
    if (weight < kMinWeight) return;
    if (grid.xCount() < 3 || grid.yCount() < 3) return;  // no inner node
    // The grid's extent widened by its own size on every side.
    const double dx = grid.xMax() - grid.xMin();
    const double dy = grid.yMax() - grid.yMin();
    SegmentQuadTree tree(grid.xMin() - dx, grid.yMin() - dy, 3.0 * dx, 3.0 * dy, kTreeCapacity);
    if (document) {
        // A segment outside the root's box cannot meet any link: dropped.
        for (const LineSegment& s : fault_segments(*document)) tree.insert(s);
    }
    smooth_grid_nodes(grid, weight, [&tree](const LineSegment& link) { return tree.intersects(link); }, stop);
}

}  // namespace halvern
