#pragma once
// The rules of the fault-impact matrices, one function per rule, shared by
// the stage (which finds the faults near a node through the fault index) and
// any plain scan over every fault.
//
// Notation: node (i, j) is row i, column j at world point p; (dx, dy) is a
// neighbour offset in columns and rows; bit 5 * dy + dx + 12 of a node's mask
// stands for that neighbour. The fault-affect matrix has a frame of two
// cells, so node (i, j) owns cell (i + 2, j + 2).

#include <array>
#include <cstddef>

#include "qediscontinuity.h"
#include "qematrix.h"
#include "qesegment_priv.h"
#include "qestageinputs_priv.h"
#include "utils/qepoint.h"

namespace qel {

struct WindowOffset {
    int dx, dy;
};

// The side and the diagonal neighbours, and the outer ring of the 5 x 5
// window.
inline constexpr std::array<WindowOffset, 4> side_offsets{{{1, 0}, {0, -1}, {0, 1}, {-1, 0}}};
inline constexpr std::array<WindowOffset, 4> diagonal_offsets{{{1, -1}, {-1, -1}, {1, 1}, {-1, 1}}};
inline constexpr std::array<WindowOffset, 16> outer_offsets{{{2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2}, {2, -1},
                                                             {-2, -1}, {2, 0}, {-2, 0}, {2, 1}, {-2, 1}, {2, 2},
                                                             {1, 2}, {0, 2}, {-1, 2}, {-2, 2}}};

inline int window_bit(WindowOffset o) { return 1 << (5 * o.dy + o.dx + 12); }

// The cell beyond a side or diagonal neighbour, as far again.
inline WindowOffset far_cell(WindowOffset o) { return {2 * o.dx, 2 * o.dy}; }

// The fault-affect value of a node at p in or on a fault: 2^k, k the corners
// of its cell (half a spacing each way) that in_ring(corner) finds inside
// that fault's ring.
template <typename InRing>
double node_affect(const Point2D& p, double dx, double dy, const InRing& in_ring) {
    const Point2D corners[4] = {{p.x - dx / 2, p.y - dy / 2},
                                {p.x - dx / 2, p.y + dy / 2},
                                {p.x + dx / 2, p.y + dy / 2},
                                {p.x + dx / 2, p.y - dy / 2}};
    int k = 0;
    for (const Point2D& corner : corners) {
        if (in_ring(corner)) ++k;
    }
    return static_cast<double>(1 << k);
}

// Whether the node at p lies in a fault's reach: within two spacings of its
// box. Only such a fault's segments cut the node's links.
inline bool within_fault_reach(const Fault& f, const Point2D& p, double dx, double dy) {
    return !(f.box[0].x - 2 * dx > p.x || p.x > f.box[2].x + 2 * dx || f.box[0].y - 2 * dy > p.y ||
             p.y > f.box[2].y + 2 * dy);
}

// The bits that fault segment a-b adds to the mask `known` of node (i, j):
// a side or diagonal neighbour whose link to the node the segment crosses,
// with the far cell beyond it; and the far cell of a side neighbour whose
// link on to that cell it crosses. Without the latter the node's stencil
// would read the far cell from the other side of the fault while that cell
// never reads the node back (its own link crosses), and that one-sided
// coupling makes the iteration diverge. Neighbours beyond the border lie one
// or two spacings outside the grid.
inline int segment_bits(const GridGeometry& grid, long long i, long long j, const Point2D& a, const Point2D& b,
                        int known) {
    const Point2D p = grid.node(j, i);
    int mask = known;
    for (const auto* offsets : {&side_offsets, &diagonal_offsets}) {
        for (const WindowOffset o : *offsets) {
            const int own = window_bit(o);
            if (mask & own) continue;
            if (intersects(p, grid.node(j + o.dx, i + o.dy), a, b)) mask |= own | window_bit(far_cell(o));
        }
    }
    for (const WindowOffset o : side_offsets) {
        const WindowOffset far = far_cell(o);
        const int farBit = window_bit(far);
        if (mask & farBit) continue;
        if (intersects(grid.node(j + o.dx, i + o.dy), grid.node(j + far.dx, i + far.dy), a, b)) mask |= farBit;
    }
    return mask & ~known;
}

// Whether the window cell o of node (i, j) lies in a fault (a fault-affect
// value above 0).
inline bool cell_in_fault(const Matrix<double>& affect, std::size_t i, std::size_t j, WindowOffset o) {
    const long long cell = (static_cast<long long>(i) + o.dy + 2) * static_cast<long long>(affect.columns()) +
                           static_cast<long long>(j) + o.dx + 2;
    return affect[cell] > 0;
}

// The part of node (i, j)'s mask that the fault-affect values give: a node
// in a fault masks only itself; any other node masks the side and diagonal
// neighbours in a fault with the far cells beyond them, and the outer cells
// in a fault. The caller adds the segment crossings, except for a node in a
// fault.
inline int affect_bits(const Matrix<double>& affect, std::size_t i, std::size_t j, bool& inFault) {
    inFault = cell_in_fault(affect, i, j, {0, 0});
    if (inFault) return window_bit({0, 0});
    int mask = 0;
    for (const auto* offsets : {&side_offsets, &diagonal_offsets}) {
        for (const WindowOffset o : *offsets) {
            if (cell_in_fault(affect, i, j, o)) mask |= window_bit(o) | window_bit(far_cell(o));
        }
    }
    for (const WindowOffset o : outer_offsets) {
        if (cell_in_fault(affect, i, j, o)) mask |= window_bit(o);
    }
    return mask;
}

}  // namespace qel
