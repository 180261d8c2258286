// The target's constraint matrix in a compact form while the iteration runs.
//
// Both directions work row by row on every core (each_row): the matrix's
// pages are freed at parking and touched anew at restoring, and on
// 2001 x 2001 nodes (96 MB) one thread spends some 0.3 s in those page
// faults alone.

#include "qeparkedconstraint_priv.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qerowblocks_priv.h"

namespace qel {

namespace {

// Bitwise, so that NaN payloads and the sign of a zero come back as they
// were.
bool same_bits(const Point3D& a, const Point3D& b) {
    static_assert(sizeof(Point3D) == 3 * sizeof(double), "Point3D is three doubles");
    return std::memcmp(&a, &b, sizeof(Point3D)) == 0;
}

}  // namespace

void ParkedConstraint::park(std::shared_ptr<Matrix<Point3D>>& constraint) {
    if (isParked || !constraint || constraint.use_count() != 1 || constraint->size() == 0) return;
    const Point3D* m = &*constraint->cbegin();
    const std::size_t rows = constraint->rows();
    const std::size_t columns = constraint->columns();
    const std::size_t n = constraint->size();
    // A node without a sample, or the first node where every node has one.
    std::size_t b = 0;
    while (b < n && !m[b].isNan()) ++b;
    blank = m[b < n ? b : 0];
    // Each row's elements that are not blank are counted, then copied to
    // their place after those of the rows before it.
    std::vector<std::size_t> offsets(rows + 1, 0);
    each_row(rows, columns, [&](std::size_t i) {
        std::size_t count = 0;
        for (std::size_t k = i * columns; k < (i + 1) * columns; ++k) count += same_bits(m[k], blank) ? 0 : 1;
        offsets[i + 1] = count;
    });
    for (std::size_t i = 0; i < rows; ++i) offsets[i + 1] += offsets[i];
    indices.resize(offsets.back());
    values.resize(offsets.back());
    each_row(rows, columns, [&](std::size_t i) {
        std::size_t out = offsets[i];
        for (std::size_t k = i * columns; k < (i + 1) * columns; ++k) {
            if (same_bits(m[k], blank)) continue;
            indices[out] = k;
            values[out] = m[k];
            ++out;
        }
    });
    shape = constraint->shape();
    constraint.reset();
    isParked = true;
}

void ParkedConstraint::restore(std::shared_ptr<Matrix<Point3D>>& constraint) {
    if (!isParked) return;
    // Every element is written once, so the matrix starts uninitialised.
    auto m = std::make_shared<Matrix<Point3D>>(shape);
    Point3D* out = &*m->begin();
    const std::size_t columns = shape.columns;
    each_row(shape.rows, columns, [&](std::size_t i) {
        auto listed = std::lower_bound(indices.begin(), indices.end(), i * columns);
        for (std::size_t k = i * columns; k < (i + 1) * columns; ++k) {
            if (listed != indices.end() && *listed == k) {
                std::construct_at(out + k, values[static_cast<std::size_t>(listed - indices.begin())]);
                ++listed;
            } else {
                std::construct_at(out + k, blank);
            }
        }
    });
    constraint = std::move(m);
    indices = {};
    values = {};
    isParked = false;
}

}  // namespace qel
