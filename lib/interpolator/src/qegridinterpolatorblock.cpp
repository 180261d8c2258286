// The 5 x 5 windows of the exported block class and their ghost values, the
// stand-ins for neighbours across a fault. The iteration reads none of them
// (its equations near faults are in qenearfault.cpp) and only clears the
// interpolator's cache of blocks; the class serves callers of the library.
//
// Notation: B(a, b) is the cell of row offset a and column offset b; (py, px)
// the offsets of the masked cell being replaced; r = x spacing / y spacing.

#include "qegridinterpolatorblock.h"

#include <cmath>
#include <iostream>
#include <set>
#include <sstream>

#include "utils/qereport_priv.h"

namespace qel {

namespace {

using OffsetSet = std::set<std::pair<int, int>>;

// (row offset, column offset) pairs of the cells the node equation reads.
const OffsetSet cross_offsets{{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
const OffsetSet diagonal_cells{{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
const OffsetSet far_cross_offsets{{0, 2}, {-2, 0}, {2, 0}, {0, -2}};
const OffsetSet stencil_offsets{{0, 0},  {0, 1},  {-1, 0}, {1, 0},  {0, -1}, {-1, 1}, {-1, -1},
                                {1, 1}, {1, -1}, {0, 2},  {-2, 0}, {2, 0},  {0, -2}};

bool member(const OffsetSet& set, int dy, int dx) { return set.count({dy, dx}) != 0; }

bool masked(int mask, int k) { return ((mask >> k) & 1) != 0; }

// Refinement reads only stencil cells; their weights against every cell are
// fixed, so they are tabulated once (the same values inverse_distance gives).
struct RefineTables {
    std::array<bool, 25> stencil{};
    std::array<std::array<double, 25>, 25> weight{};

    RefineTables() {
        using Block = GridInterpolatorBlock<double>;
        const Block block;
        for (std::size_t n = 0; n < 25; ++n) {
            const auto [dy, dx] = block.pos_pair(n);
            stencil[n] = member(stencil_offsets, dy, dx);
            for (std::size_t k = 0; k < 25; ++k) weight[k][n] = Block::inverse_distance(block.pos_pair(k), {dy, dx});
        }
    }
};

const RefineTables& refine_tables() {
    static const RefineTables tables;
    return tables;
}

}  // namespace

template <typename T, typename Alloc>
std::size_t GridInterpolatorBlock<T, Alloc>::index(signed char dy, signed char dx) const {
    const int k = (dy + 2) * 5 + dx + 2;
    if (static_cast<unsigned>(k) > 24U) QEL_THROW("Out of range");
    return static_cast<std::size_t>(k);
}

template <typename T, typename Alloc>
typename GridInterpolatorBlock<T, Alloc>::Offsets GridInterpolatorBlock<T, Alloc>::pos_pair(std::size_t k) const {
    if (k > 24) QEL_THROW("Out of range");
    return {static_cast<signed char>(k / 5) - 2, static_cast<signed char>(k % 5) - 2};
}

template <typename T, typename Alloc>
std::string GridInterpolatorBlock<T, Alloc>::str() const {
    std::ostringstream out;
    for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t col = 0; col < 5; ++col) out << cells[row * 5 + col] << " ";
        out << "\n";
    }
    return out.str();
}

template <typename T, typename Alloc>
void GridInterpolatorBlock<T, Alloc>::print() const {
    std::cout << str();
}

template <typename T, typename Alloc>
T GridInterpolatorBlock<T, Alloc>::masked_mean(int mask) const {
    T sum = T(0);
    int count = 0;
    for (int k = 0; k < 25; ++k) {
        if (masked(mask, k)) continue;
        sum += cells[static_cast<std::size_t>(k)];
        ++count;
    }
    return count == 0 ? T(0) : sum / static_cast<T>(count);
}

template <typename T, typename Alloc>
double GridInterpolatorBlock<T, Alloc>::inverse_distance(Offsets a, Offsets b) {
    if (a == b) return 2.0;
    const double dy = a.first - b.first;
    const double dx = a.second - b.second;
    return 1.0 / std::sqrt(dy * dy + dx * dx);
}

template <typename T, typename Alloc>
T GridInterpolatorBlock<T, Alloc>::mock_value(int mask, int k, double r) const {
    const auto [py, px] = pos_pair(static_cast<std::size_t>(k));
    const auto B = [this](int a, int b) { return cells[static_cast<std::size_t>(a * 5 + b + 12)]; };
    if (static_cast<std::size_t>(k) == index(0, 0)) return masked_mean(mask);
    if (member(cross_offsets, py, px)) return 2 * B(0, 0) - B(-py, -px);
    if (member(diagonal_cells, py, px)) return B(-py, px) + B(py, -px) - B(-py, -px);
    if (member(far_cross_offsets, py, px)) {
        // Cells two rows away take r^2 and the column differences, cells two
        // columns away 1/r^2 and the row differences: the opposite pairing to
        // the outer ring of the extended matrix, kept as the method defines it.
        T correction;
        if (px == 0) {
            const double r2 = r * r;
            correction = r2 * ((B(1, 1) - B(1, -1)) + (B(-1, 1) - B(-1, -1))) - 2 * (1 + r2) * (B(0, 1) - B(0, -1));
        } else {
            const double q2 = 1 / (r * r);
            correction = q2 * ((B(1, 1) - B(-1, 1)) + (B(1, -1) - B(-1, -1))) - 2 * (1 + q2) * (B(1, 0) - B(-1, 0));
        }
        return py + px > 0 ? B(-py, -px) - correction : B(-py, -px) + correction;
    }
    return masked_mean(mask);
}

template <typename T, typename Alloc>
T GridInterpolatorBlock<T, Alloc>::refine_mock_value(int mask, int k, double threshold) const {
    if (static_cast<unsigned>(k) > 24U) QEL_THROW("Out of range");
    const RefineTables& tables = refine_tables();
    const auto& weights = tables.weight[static_cast<std::size_t>(k)];
    T sum = T(0);
    double weight = 0.0;
    for (std::size_t n = 0; n < 25; ++n) {
        if (masked(mask, static_cast<int>(n)) || !tables.stencil[n]) continue;
        const double w = weights[n];
        if (w >= threshold) {
            sum += w * cells[n];
            weight += w;
        }
    }
    return weight != 0.0 ? sum / weight : cells[static_cast<std::size_t>(k)];
}

template struct GridInterpolatorBlock<double>;

}  // namespace qel
