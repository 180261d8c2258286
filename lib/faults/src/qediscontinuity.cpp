#include "qediscontinuity.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "utils/qereport_priv.h"

namespace qel {

namespace {

template <typename P>
bool finite_xy(const P& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

template <typename P>
Discontinuity<P>::Discontinuity(const char* text) {
    // Lines end at line feeds; empty lines are dropped.
    const std::vector<std::string> lines = str_split(text == nullptr ? "" : text, "\n");
    if (!lines.empty()) {
        const std::vector<std::string> fields = str_split(lines.front(), ",");
        // A header without any field has no count: rejected like a mismatch.
        if (!fields.empty()) {
            const std::int64_t count = str_to_int(fields[0].c_str());
            if (count == static_cast<std::int64_t>(lines.size() - 1)) {
                name = fields.size() >= 3 ? fields[2] : generate_uuid();
                points.reserve(lines.size() - 1);
                for (std::size_t i = 1; i < lines.size(); ++i) points.emplace_back(lines[i].c_str());
            }
        }
    }
    build_polygon_box();
}

template <typename P>
Discontinuity<P>::Discontinuity(const char* name_, std::vector<P> points_)
    : name(name_ == nullptr ? "" : name_), points(std::move(points_)) {
    build_polygon_box();
}

template <typename P>
void Discontinuity<P>::build_polygon_box() {
    // The ring starts at the earliest vertex that is ever revisited.
    bool found = false;
    for (std::size_t i = 0; i < points.size() && !found; ++i) {
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            if (points[i] == points[j]) {
                polygon.assign(points.begin() + static_cast<std::ptrdiff_t>(i),
                               points.begin() + static_cast<std::ptrdiff_t>(j) + 1);
                found = true;
                break;
            }
        }
    }
    if (points.empty()) return;
    // Only finite vertices bound the box: one NaN vertex must not make the
    // whole polyline vanish from every fault test.
    bool any = false;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (const P& p : points) {
        if (!finite_xy(p)) continue;
        if (!any) {
            xmin = xmax = p.x;
            ymin = ymax = p.y;
            any = true;
            continue;
        }
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    box.clear();
    if (any) box = {Point2D(xmin, ymin), Point2D(xmin, ymax), Point2D(xmax, ymax), Point2D(xmax, ymin), Point2D(xmin, ymin)};
}

template <typename P>
const std::string Discontinuity<P>::str() const {
    std::ostringstream out;
    out << type() << ": " << name << "\n" << std::string(47, '-') << "\n";
    for (const P& p : points) {
        out << p.str();
        // Every vertex is among `points`; it is found there exactly when it
        // equals itself, i.e. when all its coordinates are finite.
        if (p == p) out << " P";
        out << "\n";
    }
    return out.str();
}

template class Discontinuity<Point2D>;
template class Discontinuity<Point3D>;

Fault::Fault(std::vector<Point2D> points_) : Discontinuity<Point2D>(generate_uuid().c_str(), std::move(points_)) {}

BreakLine::BreakLine(std::vector<Point3D> points_)
    : Discontinuity<Point3D>(generate_uuid().c_str(), std::move(points_)) {}

}  // namespace qel
