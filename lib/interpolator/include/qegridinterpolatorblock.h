#pragma once
// 5 x 5 windows of a grid around a node, and the ghost values that stand in
// for neighbours across a fault.
//
// Cell k of a window belongs to the row offset dy = k / 5 - 2 and the column
// offset dx = k % 5 - 2, so k = 5 dy + dx + 12 and the node itself is cell
// 12. A mask is a 25-bit set over the cells; a set bit marks a neighbour the
// node must not read (it lies in a fault or behind a fault line).

#include <array>
#include <cstddef>
#include <ostream>
#include <memory>
#include <string>
#include <utility>

#include "qeexport.h"
#include "qematrix.h"

namespace qel {

template <typename T, typename Alloc = std::allocator<T>>
struct QEL_EXPORT GridInterpolatorBlock {
    using Offsets = std::pair<signed char, signed char>;  // (row offset, column offset)

    std::array<T, 25> cells;

    GridInterpolatorBlock() { cells.fill(T(0)); }
    explicit GridInterpolatorBlock(T value) { cells.fill(value); }
    // The window of `m` around (row, col), read without checks: the caller
    // keeps rows row - 2 ... row + 2 and columns col - 2 ... col + 2 inside
    // the matrix (every grid node of an extended matrix qualifies).
    GridInterpolatorBlock(const Matrix<T>& m, std::size_t row, std::size_t col) {
        const std::size_t columns = m.columns();
        const T* centre = &m[static_cast<long long>(row * columns + col)];
        for (int dy = -2; dy <= 2; ++dy) {
            const T* line = centre + static_cast<std::ptrdiff_t>(dy) * static_cast<std::ptrdiff_t>(columns);
            for (int dx = -2; dx <= 2; ++dx) cells[static_cast<std::size_t>(dy * 5 + dx + 12)] = line[dx];
        }
    }

    T& operator[](std::size_t k) { return cells[k]; }
    const T& operator[](std::size_t k) const { return cells[k]; }
    T& operator()(signed char dy, signed char dx) { return cells[static_cast<std::size_t>(dy * 5 + dx + 12)]; }
    const T& operator()(signed char dy, signed char dx) const {
        return cells[static_cast<std::size_t>(dy * 5 + dx + 12)];
    }

    // Cell number of (dy, dx); only the combined number is checked, so
    // (1, 3) names cell 20, the cell of (2, -2).
    std::size_t index(signed char dy, signed char dx) const;
    // (dy, dx) of cell k (0 ... 24).
    Offsets pos_pair(std::size_t k) const;

    // Five lines, dy = -2 ... 2, each value followed by a blank.
    std::string str() const;
    void print() const;

    // First ghost value for masked cell k of this real window: a straight
    // continuation through the node for the cross cells, a plane through
    // three real cells for the diagonals, a mirror with a curvature
    // correction (ratio r = x spacing / y spacing) for the far cross cells,
    // and the mean of the unmasked cells elsewhere.
    T mock_value(int mask, int k, double r) const;
    // Inverse-distance mean over the unmasked stencil cells whose weight is
    // at least `threshold`; the cell keeps its value when none qualifies.
    T refine_mock_value(int mask, int k, double threshold) const;
    // Mean of the unmasked cells; 0 when every cell is masked.
    T masked_mean(int mask) const;
    // 1 / distance between two cells; 2 for the same cell.
    static double inverse_distance(Offsets a, Offsets b);
};

template <typename T, typename Alloc>
std::ostream& operator<<(std::ostream& out, const GridInterpolatorBlock<T, Alloc>& block) {
    return out << block.str();
}

extern template struct GridInterpolatorBlock<double>;

}  // namespace qel
