#include "mapdoc/curve.h"

#include <algorithm>
#include <cmath>

namespace mapdoc {

void Rect::add(double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return;
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
}

Curve::Curve(std::size_t pointCount) : x(pointCount, 0.0), y(pointCount, 0.0), z(pointCount, 0.0) {}

void Curve::addPoint(double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
}

bool Curve::isClosed() const {
    const std::size_t n = size();
    return n >= 2 && x[0] == x[n - 1] && y[0] == y[n - 1];
}

namespace {

// Whether p lies on the segment ab, exactly: collinear (zero cross product)
// and within the segment's box.
bool onSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    if (cross != 0.0) return false;
    return px >= std::min(ax, bx) && px <= std::max(ax, bx) && py >= std::min(ay, by) && py <= std::max(ay, by);
}

}  // namespace

bool Curve::isInside(double px, double py) const {
    const std::size_t n = size();
    if (n == 0 || std::isnan(px) || std::isnan(py)) return false;
    bool inside = false;
    for (std::size_t i = 0, k = n - 1; i < n; k = i++) {
        const double ax = x[k], ay = y[k], bx = x[i], by = y[i];
        if (onSegment(px, py, ax, ay, bx, by)) return true;
        // Half-open rule on y, so a ray through a vertex counts it once.
        if ((ay > py) != (by > py)) {
            const double xCross = ax + (py - ay) * (bx - ax) / (by - ay);
            if (px < xCross) inside = !inside;
        }
    }
    return inside;
}

void Curve::updateExtent() {
    extent_ = Rect{};
    for (std::size_t i = 0; i < size(); ++i) extent_.add(x[i], y[i]);
}

}  // namespace mapdoc
