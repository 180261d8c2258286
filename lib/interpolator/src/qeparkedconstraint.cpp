// The target's constraint matrix in a compact form while the iteration runs.
//
// Both directions work on blocks of rows on every core: the matrix's pages
// are freed at parking and touched anew at restoring, and on 2001 x 2001
// nodes (96 MB) one thread spends some 0.3 s in those page faults alone.

#include "qeparkedconstraint_priv.h"

#include <algorithm>
#include <cstring>
#include <execution>
#include <memory>

namespace qel {

namespace {

// Bitwise, so that NaN payloads and the sign of a zero come back as they
// were.
bool same_bits(const Point3D& a, const Point3D& b) {
    static_assert(sizeof(Point3D) == 3 * sizeof(double), "Point3D is three doubles");
    return std::memcmp(&a, &b, sizeof(Point3D)) == 0;
}

// Flat index ranges [first, first + park_block) of a matrix of n elements.
constexpr std::size_t park_block = std::size_t{1} << 16;

std::vector<std::size_t> block_firsts(std::size_t n) {
    std::vector<std::size_t> firsts;
    for (std::size_t first = 0; first < n; first += park_block) firsts.push_back(first);
    return firsts;
}

}  // namespace

void ParkedConstraint::park(std::shared_ptr<Matrix<Point3D>>& constraint) {
    if (isParked || !constraint || constraint.use_count() != 1 || constraint->size() == 0) return;
    const Point3D* m = &*constraint->cbegin();
    const std::size_t n = constraint->size();
    // A node without a sample, or the first node where every node has one.
    std::size_t b = 0;
    while (b < n && !m[b].isNan()) ++b;
    blank = m[b < n ? b : 0];
    // Each block's elements that are not blank are counted, then copied to
    // their place after those of the blocks before it.
    const std::vector<std::size_t> firsts = block_firsts(n);
    std::vector<std::size_t> offsets(firsts.size() + 1, 0);
    std::for_each(std::execution::par, firsts.begin(), firsts.end(), [&](std::size_t first) {
        std::size_t count = 0;
        for (std::size_t i = first; i < std::min(n, first + park_block); ++i) count += same_bits(m[i], blank) ? 0 : 1;
        offsets[first / park_block + 1] = count;
    });
    for (std::size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
    indices.resize(offsets.back());
    values.resize(offsets.back());
    std::for_each(std::execution::par, firsts.begin(), firsts.end(), [&](std::size_t first) {
        std::size_t out = offsets[first / park_block];
        for (std::size_t i = first; i < std::min(n, first + park_block); ++i) {
            if (same_bits(m[i], blank)) continue;
            indices[out] = i;
            values[out] = m[i];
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
    const std::size_t n = m->size();
    const std::vector<std::size_t> firsts = block_firsts(n);
    std::for_each(std::execution::par, firsts.begin(), firsts.end(), [&](std::size_t first) {
        const std::size_t end = std::min(n, first + park_block);
        std::size_t k = static_cast<std::size_t>(std::lower_bound(indices.begin(), indices.end(), first) - indices.begin());
        for (std::size_t i = first; i < end; ++i) {
            if (k < indices.size() && indices[k] == i) {
                std::construct_at(out + i, values[k++]);
            } else {
                std::construct_at(out + i, blank);
            }
        }
    });
    constraint = std::move(m);
    indices = {};
    values = {};
    isParked = false;
}

}  // namespace qel
