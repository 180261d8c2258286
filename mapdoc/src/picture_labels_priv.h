#pragma once
// Plane geometry of map pictures and the placement of contour labels.
//
// Everything here is in picture coordinates: x to the right, y downwards, in
// picture units (pixels of a PNG, points of a PDF or SVG).

#include <array>
#include <cstddef>
#include <vector>

#include "mapdoc/curve.h"

namespace mapdoc::picture {

using Polyline = std::vector<Point>;

// Axis-aligned box [x0, x1] x [y0, y1].
struct Box {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// The parts of the polyline inside the box, in order. A vertex with a NaN
// coordinate breaks the line; parts of fewer than two points are dropped.
std::vector<Polyline> clipPolyline(const Polyline& line, const Box& box);

// A label's rectangle: centred on centre, its long side along the direction
// angle (radians, measured from +x towards +y, so positive angles turn
// clockwise on screen), half extents along and across it.
struct LabelBox {
    Point centre;
    double angle = 0.0;
    double halfLength = 0.0;
    double halfHeight = 0.0;

    // Corners in order around the rectangle.
    std::array<Point, 4> corners() const;
    // The same rectangle grown by d on every side.
    LabelBox grown(double d) const;
};

// Whether the two rectangles share interior points (separating axes).
bool overlaps(const LabelBox& a, const LabelBox& b);
// Whether the segment ab enters the rectangle.
bool crosses(const LabelBox& box, Point a, Point b);

// The size of one label's text: the ink box of its glyphs, and the clearance
// kept free around it (the line is broken there, no other label, line or
// curve may enter it).
struct LabelSize {
    double length = 0.0;  // along the line
    double height = 0.0;  // across it
    double gap = 0.0;
};

// Places labels along lines so that no two labels overlap and no label covers
// another line: each new label is tried against every label placed before and
// every obstacle line. One placer serves one picture.
class LabelPlacer {
public:
    // area: labels lie wholly inside it; spacing: the distance along a line
    // between neighbouring labels of that line, at least.
    LabelPlacer(const Box& area, double spacing);

    // A line that labels must keep clear of. Lines of the same owner as the
    // label being placed are exempt near the label itself (the label sits on
    // its own line), not elsewhere.
    void addObstacle(const Polyline& line, int owner);

    // Labels for the line, of that owner, placed and remembered. Each label
    // sits on a stretch of the line that is nearly straight, its box (text
    // plus gap) inside the area. The angle reads left to right, never upside
    // down: in [-pi/2, pi/2). A line with room for one label gets at least
    // one unless others already fill that room; a longer line gets one label
    // per spacing of its length.
    std::vector<LabelBox> place(const Polyline& line, int owner, const LabelSize& size);

    // Every label placed so far, text plus gap.
    const std::vector<LabelBox>& placed() const { return placed_; }

private:
    struct Segment {
        Point a, b;
        int owner;
        double s0, s1;  // arc length along the owner's line at a and at b
    };

    bool fits(const LabelBox& box, int owner, double s0, double s1) const;
    template <typename F>
    void forCells(double x0, double y0, double x1, double y1, F&& f) const;

    Box area_;
    double spacing_;
    // Uniform buckets over the area, so a candidate is tested only against
    // what lies near it.
    int columns_ = 1;
    int rows_ = 1;
    double cellWidth_ = 1.0;
    double cellHeight_ = 1.0;
    std::vector<Segment> segments_;
    std::vector<std::vector<std::size_t>> segmentCells_;
    std::vector<LabelBox> placed_;
    std::vector<std::vector<std::size_t>> labelCells_;
};

}  // namespace mapdoc::picture
