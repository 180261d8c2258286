#pragma once
// The grid object of a map document: a regular lattice of nodes with their
// values, the value range the map shows, and the fault curves that cut the
// surface (contours do not cross them).

#include <cstddef>
#include <vector>

#include "mapdoc/curve.h"

namespace mapdoc {

class Grid {
public:
    // A node that holds this value (or anything at or below -1e300, or a
    // value that is not finite) has no value.
    static constexpr double kBlank = -1e301;
    static bool isBlank(double v);

    // Sizes the grid: xCount by yCount nodes, node (0, 0) at (x0, y0), node
    // (i, j) at (x0 + i dx, y0 + j dy). Every node starts blank. Counts below
    // 1 or spacings that are not finite and positive are refused with
    // std::invalid_argument.
    void create(int xCount, int yCount, double x0, double y0, double dx, double dy);

    // Node i along x, node j along y; unchecked.
    double value(int i, int j) const { return values_[index(i, j)]; }
    void setValue(int i, int j, double v) { values_[index(i, j)] = v; }

    double x(int i) const { return x0_ + i * dx_; }
    double y(int j) const { return y0_ + j * dy_; }
    double xMin() const { return x0_; }
    double yMin() const { return y0_; }
    double xMax() const { return x(xCount_ - 1); }
    double yMax() const { return y(yCount_ - 1); }
    int xCount() const { return xCount_; }
    int yCount() const { return yCount_; }
    double dx() const { return dx_; }
    double dy() const { return dy_; }

    // The value range the map shows, written and read directly.
    double zMin = 0.0;
    double zMax = 0.0;

    // The grid takes the curve as a fault (a copy).
    void addFault(const Curve& fault) { faults_.push_back(fault); }
    const std::vector<Curve>& faults() const { return faults_; }

    // All values, node (i, j) at [j * xCount + i]: one row per y node.
    const std::vector<double>& values() const { return values_; }

private:
    std::size_t index(int i, int j) const {
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(xCount_) + static_cast<std::size_t>(i);
    }

    int xCount_ = 0;
    int yCount_ = 0;
    double x0_ = 0.0;
    double y0_ = 0.0;
    double dx_ = 1.0;
    double dy_ = 1.0;
    std::vector<double> values_;
    std::vector<Curve> faults_;
};

}  // namespace mapdoc
