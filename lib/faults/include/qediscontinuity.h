#pragma once
// Faults and break lines: named polylines the gridding must respect, and the
// files they are read from (qediscontinuityfile.h).

#include <string>
#include <vector>

#include "qeexport.h"
#include "utils/qepoint.h"

namespace qel {

// A named polyline with its first closed ring and its bounding box.
// P is Point2D (faults) or Point3D (break lines).
template <typename P>
class QEL_EXPORT Discontinuity {
public:
    std::string name;
    std::vector<P> points;
    // The first closed ring of `points`, both ends included; empty when no
    // vertex recurs.
    std::vector<P> polygon;
    // The bounding rectangle of the finite vertices as the closed ring
    // (xmin, ymin), (xmin, ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin);
    // empty when there is none.
    std::vector<Point2D> box;

    Discontinuity() = default;
    // A block text: a header "count,flag[,name]" and `count` vertex lines;
    // empty lines are ignored. A block whose count does not match its vertex
    // lines gives an empty object.
    explicit Discontinuity(const char* text);
    Discontinuity(const char* name, std::vector<P> points);
    Discontinuity(const Discontinuity&) = default;
    Discontinuity& operator=(const Discontinuity&) = default;
    // The destructor is deliberately not virtual: these are values kept in
    // vectors and maps, never deleted through a base pointer.
    ~Discontinuity() = default;

    virtual std::string type() const { return "Discontinuity"; }

    void build_polygon_box();
    const std::string str() const;
};

extern template class Discontinuity<Point2D>;
extern template class Discontinuity<Point3D>;

class QEL_EXPORT Fault : public Discontinuity<Point2D> {
public:
    Fault() = default;
    explicit Fault(const char* text) : Discontinuity<Point2D>(text) {}
    Fault(const char* name, std::vector<Point2D> points) : Discontinuity<Point2D>(name, std::move(points)) {}
    // Named by a freshly generated UUID.
    explicit Fault(std::vector<Point2D> points);
    Fault(const Fault&) = default;
    Fault& operator=(const Fault&) = default;
    ~Fault() = default;

    std::string type() const override { return "Fault"; }
};

class QEL_EXPORT BreakLine : public Discontinuity<Point3D> {
public:
    BreakLine() = default;
    explicit BreakLine(const char* text) : Discontinuity<Point3D>(text) {}
    BreakLine(const char* name, std::vector<Point3D> points) : Discontinuity<Point3D>(name, std::move(points)) {}
    // Named by a freshly generated UUID.
    explicit BreakLine(std::vector<Point3D> points);
    BreakLine(const BreakLine&) = default;
    BreakLine& operator=(const BreakLine&) = default;
    ~BreakLine() = default;

    std::string type() const override { return "BreakLine"; }
};

}  // namespace qel

#include "qediscontinuityfile.h"
