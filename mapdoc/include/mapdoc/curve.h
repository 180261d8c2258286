#pragma once
// Curves of a map document: polylines with x, y and z per vertex, a name and
// one int attribute, and the axis-aligned extent they cover.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace mapdoc {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Axis-aligned box [left, right] x [bottom, top]. A default box is empty
// (left > right), so adding the first point makes it that point.
struct Rect {
    double left = std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double top = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(left <= right && bottom <= top); }
    double width() const { return right - left; }
    double height() const { return top - bottom; }
    // Grows the box to hold (x, y); NaN coordinates are ignored.
    void add(double x, double y);
};

// A polyline. The coordinate arrays always have the same length. A curve is
// closed when its last vertex repeats its first; nothing else marks it.
class Curve {
public:
    Curve() = default;
    // pointCount vertices at (0, 0, 0), to be written through x, y and z.
    explicit Curve(std::size_t pointCount);

    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    std::string name;   // empty: the curve has no name
    int attribute = 0;  // contour lines: 1 labelled, 0 plain

    std::size_t size() const { return x.size(); }
    Point point(std::size_t i) const { return {x[i], y[i]}; }
    void addPoint(double px, double py, double pz = 0.0);
    bool isClosed() const;

    // Whether (px, py) lies inside the area the curve encloses, taken as a
    // ring (an open curve is closed by its last-to-first edge). Points on an
    // edge or a vertex count as inside, so grid nodes on a border that runs
    // along the grid's own edges keep their values. Even-odd rule.
    bool isInside(double px, double py) const;

    // Recomputes the extent from the vertices; call after writing them.
    void updateExtent();
    const Rect& extent() const { return extent_; }

private:
    Rect extent_;
};

}  // namespace mapdoc
