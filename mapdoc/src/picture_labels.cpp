// Notation: u is a label's unit direction along its line, v the unit normal
// (u turned a quarter clockwise on screen); s is arc length along a line.
#include "picture_labels_priv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace mapdoc::picture {

namespace {

bool finitePoint(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Point lerp(Point p, Point q, double t) { return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)}; }

// Liang-Barsky: the parameter range [t0, t1] of p + t (q - p), t in [0, 1],
// inside [x0, x1] x [y0, y1]; false when none of it is.
bool clipSegment(Point p, Point q, double x0, double y0, double x1, double y1, double& t0, double& t1) {
    t0 = 0.0;
    t1 = 1.0;
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    // One boundary: the points with e t <= f.
    auto side = [&](double e, double f) {
        if (e == 0.0) return f >= 0.0;
        const double r = f / e;
        if (e < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    return side(-dx, p.x - x0) && side(dx, x1 - p.x) && side(-dy, p.y - y0) && side(dy, y1 - p.y);
}

struct Frame {
    Point u, v;
};

Frame frameOf(const LabelBox& b) {
    return {{std::cos(b.angle), std::sin(b.angle)}, {-std::sin(b.angle), std::cos(b.angle)}};
}

double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// Half the width of the box's shadow on the axis.
double radiusOn(const LabelBox& b, const Frame& f, Point axis) {
    return b.halfLength * std::abs(dot(f.u, axis)) + b.halfHeight * std::abs(dot(f.v, axis));
}

Box boundsOf(const LabelBox& b) {
    const auto corners = b.corners();
    Box box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (Point p : corners) {
        box.x0 = std::min(box.x0, p.x);
        box.x1 = std::max(box.x1, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

// Arc length at each vertex, from 0 at the first.
std::vector<double> arcLengths(const Polyline& line) {
    std::vector<double> s(line.size(), 0.0);
    for (std::size_t i = 1; i < line.size(); ++i)
        s[i] = s[i - 1] + std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    return s;
}

Point pointAt(const Polyline& line, const std::vector<double>& s, double at) {
    const auto it = std::upper_bound(s.begin(), s.end(), at);
    if (it == s.begin()) return line.front();
    if (it == s.end()) return line.back();
    const auto i = static_cast<std::size_t>(it - s.begin());
    const double length = s[i] - s[i - 1];
    return length > 0.0 ? lerp(line[i - 1], line[i], (at - s[i - 1]) / length) : line[i];
}

// The label whose box covers the stretch [at - halfLength, at + halfLength]
// of the line, set along the chord of that stretch; none where the stretch
// bends more than the text can hide (a vertex farther than tolerance from the
// chord, or a chord much shorter than the stretch).
std::optional<LabelBox> labelAt(const Polyline& line, const std::vector<double>& s, double at, double halfLength,
                                double halfHeight, double tolerance) {
    const Point a = pointAt(line, s, at - halfLength);
    const Point b = pointAt(line, s, at + halfLength);
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double chord = std::hypot(dx, dy);
    if (!(chord >= 0.9 * 2.0 * halfLength) || !(chord > 0.0)) return std::nullopt;
    const auto first = std::upper_bound(s.begin(), s.end(), at - halfLength);
    for (auto it = first; it != s.end() && *it < at + halfLength; ++it) {
        const Point p = line[static_cast<std::size_t>(it - s.begin())];
        const double offset = std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / chord;
        if (offset > tolerance) return std::nullopt;
    }
    // Text always reads from left to right; a vertical line reads upwards.
    double angle = std::atan2(dy, dx);
    if (angle >= std::numbers::pi / 2) angle -= std::numbers::pi;
    if (angle < -std::numbers::pi / 2) angle += std::numbers::pi;
    return LabelBox{{(a.x + b.x) / 2, (a.y + b.y) / 2}, angle, halfLength, halfHeight};
}

}  // namespace

std::vector<Polyline> clipPolyline(const Polyline& line, const Box& box) {
    std::vector<Polyline> parts;
    Polyline part;
    auto close = [&] {
        if (part.size() >= 2) parts.push_back(std::move(part));
        part.clear();
    };
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Point p = line[i - 1];
        const Point q = line[i];
        double t0 = 0.0, t1 = 1.0;
        if (!finitePoint(p) || !finitePoint(q) || !clipSegment(p, q, box.x0, box.y0, box.x1, box.y1, t0, t1)) {
            close();
            continue;
        }
        if (t0 > 0.0 || part.empty()) {
            close();
            part.push_back(t0 > 0.0 ? lerp(p, q, t0) : p);
        }
        part.push_back(t1 < 1.0 ? lerp(p, q, t1) : q);
        if (t1 < 1.0) close();
    }
    close();
    return parts;
}

std::array<Point, 4> LabelBox::corners() const {
    const Frame f = frameOf(*this);
    const double ux = f.u.x * halfLength, uy = f.u.y * halfLength;
    const double vx = f.v.x * halfHeight, vy = f.v.y * halfHeight;
    return {{{centre.x - ux - vx, centre.y - uy - vy},
             {centre.x + ux - vx, centre.y + uy - vy},
             {centre.x + ux + vx, centre.y + uy + vy},
             {centre.x - ux + vx, centre.y - uy + vy}}};
}

LabelBox LabelBox::grown(double d) const { return {centre, angle, halfLength + d, halfHeight + d}; }

bool overlaps(const LabelBox& a, const LabelBox& b) {
    const Frame fa = frameOf(a);
    const Frame fb = frameOf(b);
    const Point d{b.centre.x - a.centre.x, b.centre.y - a.centre.y};
    for (Point axis : {fa.u, fa.v, fb.u, fb.v})
        if (std::abs(dot(d, axis)) >= radiusOn(a, fa, axis) + radiusOn(b, fb, axis)) return false;
    return true;
}

bool crosses(const LabelBox& box, Point a, Point b) {
    const Frame f = frameOf(box);
    auto local = [&](Point p) {
        const Point d{p.x - box.centre.x, p.y - box.centre.y};
        return Point{dot(d, f.u), dot(d, f.v)};
    };
    double t0 = 0.0, t1 = 1.0;
    return clipSegment(local(a), local(b), -box.halfLength, -box.halfHeight, box.halfLength, box.halfHeight, t0, t1);
}

LabelPlacer::LabelPlacer(const Box& area, double spacing) : area_(area), spacing_(spacing) {
    // About 64 buckets along the longer side: a label then spans only a few.
    constexpr int kBuckets = 64;
    const double side = std::max({area.width(), area.height(), std::numeric_limits<double>::min()});
    const double cell = side / kBuckets;
    columns_ = std::clamp(static_cast<int>(std::ceil(area.width() / cell)), 1, kBuckets);
    rows_ = std::clamp(static_cast<int>(std::ceil(area.height() / cell)), 1, kBuckets);
    cellWidth_ = std::max(area.width() / columns_, std::numeric_limits<double>::min());
    cellHeight_ = std::max(area.height() / rows_, std::numeric_limits<double>::min());
    segmentCells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
    labelCells_.resize(segmentCells_.size());
}

template <typename F>
void LabelPlacer::forCells(double x0, double y0, double x1, double y1, F&& f) const {
    auto column = [&](double x) {
        const double c = std::floor((x - area_.x0) / cellWidth_);
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(columns_ - 1)));
    };
    auto row = [&](double y) {
        const double r = std::floor((y - area_.y0) / cellHeight_);
        return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(rows_ - 1)));
    };
    const int c1 = column(x1), r1 = row(y1);
    for (int r = row(y0); r <= r1; ++r)
        for (int c = column(x0); c <= c1; ++c)
            f(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c));
}

void LabelPlacer::addObstacle(const Polyline& line, int owner) {
    const std::vector<double> s = arcLengths(line);
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Point a = line[i - 1], b = line[i];
        if (!finitePoint(a) || !finitePoint(b)) continue;
        const std::size_t index = segments_.size();
        segments_.push_back({a, b, owner, s[i - 1], s[i]});
        forCells(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                 [&](std::size_t cell) { segmentCells_[cell].push_back(index); });
    }
}

bool LabelPlacer::fits(const LabelBox& box, int owner, double s0, double s1) const {
    for (Point p : box.corners())
        if (!area_.contains(p)) return false;
    // Named, not a structured binding: the lambda below reads the bounds,
    // and clang 14 (the fuzzing build) cannot capture bindings.
    const Box bounds = boundsOf(box);
    bool free = true;
    forCells(bounds.x0, bounds.y0, bounds.x1, bounds.y1, [&](std::size_t cell) {
        for (std::size_t i : labelCells_[cell])
            if (free && overlaps(placed_[i], box)) free = false;
        for (std::size_t i : segmentCells_[cell]) {
            if (!free) return;
            const Segment& g = segments_[i];
            // The label's own stretch of its line runs through it by design.
            if (g.owner == owner && g.s1 >= s0 - box.halfHeight && g.s0 <= s1 + box.halfHeight) continue;
            if (std::max(g.a.x, g.b.x) < bounds.x0 || std::min(g.a.x, g.b.x) > bounds.x1 ||
                std::max(g.a.y, g.b.y) < bounds.y0 || std::min(g.a.y, g.b.y) > bounds.y1)
                continue;
            if (crosses(box, g.a, g.b)) free = false;
        }
    });
    return free;
}

std::vector<LabelBox> LabelPlacer::place(const Polyline& line, int owner, const LabelSize& size) {
    std::vector<LabelBox> labels;
    if (line.size() < 2) return labels;
    const std::vector<double> s = arcLengths(line);
    const double total = s.back();
    const double halfLength = size.length / 2 + size.gap;
    const double halfHeight = size.height / 2 + size.gap;
    if (!(halfLength > 0.0) || !(total >= 2 * halfLength)) return labels;

    // The line is cut into equal shares of at least the spacing; each share
    // looks for one label, first at its middle, then ever farther out in
    // steps of an eighth of the label.
    const double count = std::max(1.0, std::floor(total / spacing_));
    const double share = total / count;
    const double step = halfLength / 4;
    double last = -std::numeric_limits<double>::infinity();
    for (double k = 0; k < count; ++k) {
        const double middle = share * (k + 0.5);
        for (int m = 0;; ++m) {
            const double offset = ((m + 1) / 2) * step * (m % 2 == 1 ? 1.0 : -1.0);
            if (std::abs(offset) > share / 2) break;
            const double at = middle + offset;
            if (at - halfLength < 0.0 || at + halfLength > total || at - last < spacing_ / 2) continue;
            const auto box = labelAt(line, s, at, halfLength, halfHeight, size.height / 2);
            if (!box || !fits(*box, owner, at - halfLength, at + halfLength)) continue;
            const std::size_t index = placed_.size();
            placed_.push_back(*box);
            const auto [x0, y0, x1, y1] = boundsOf(*box);
            forCells(x0, y0, x1, y1, [&](std::size_t cell) { labelCells_[cell].push_back(index); });
            labels.push_back(*box);
            last = at;
            break;
        }
    }
    return labels;
}

}  // namespace mapdoc::picture
