#pragma once
// The target's constraint matrix in a compact form while the iteration runs.
//
// Once the sweep has copied what it needs of the constraint (its records
// hold the data nodes' coefficients), nothing reads the matrix until the
// run ends, yet it must outlive the run unchanged. Most of its elements are
// the one value of a node without a sample, so it is kept as that value and
// the elements that differ from it, bit for bit: on 2001 x 2001 nodes with
// 100 000 samples that is 12 MB instead of 96 MB, at the iteration's peak.

#include <cstddef>
#include <memory>
#include <vector>

#include "qematrix.h"
#include "utils/qepoint.h"

namespace qel {

class ParkedConstraint {
public:
    ParkedConstraint() = default;

    // Takes `constraint` into the compact form and releases its matrix;
    // leaves it alone (and parks nothing) when another owner shares the
    // matrix, whose memory would not be freed, or when it has no elements.
    void park(std::shared_ptr<Matrix<Point3D>>& constraint);

    // A new matrix equal bit for bit to the parked one into `constraint`;
    // nothing when none is parked.
    void restore(std::shared_ptr<Matrix<Point3D>>& constraint);

    bool parked() const { return isParked; }

private:
    bool isParked = false;
    Shape shape;
    Point3D blank;                     // the element every node not listed holds
    std::vector<std::size_t> indices;  // flat indices of the other elements
    std::vector<Point3D> values;       // their elements
};

}  // namespace qel
