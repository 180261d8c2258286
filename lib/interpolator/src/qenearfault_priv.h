#pragma once
// Node equations of the iteration near faults.
//
// The plain node equation is the minimum of the curvature energy
//
//   E = sum over the grid of  dxx^2 + 2 r^2 dxy^2 + r^4 dyy^2,
//
// with dxx = U(j-1) - 2 U(j) + U(j+1) along a row, dyy the same along a
// column and dxy = U(i,j) - U(i,j+1) - U(i+1,j) + U(i+1,j+1) over a cell:
// its derivative by the node value, set to 0 and solved for the node, is
// the plain stencil. Near a fault the terms whose nodes a fault separates
// are left out of E, and the node takes the minimum of what is left. The
// system stays symmetric, so the over-relaxed sweep converges whatever the
// fault's shape; one-sided couplings across a fault make it diverge.
//
// Which nodes a fault separates comes from the neighbour masks: the link
// from a node to a side neighbour is cut when either node's mask has the
// other's bit, or either node lies in a fault (a fault-affect value above
// 0). A term is left out when any link between its consecutive nodes is cut.
//
// A node "near a fault" takes the energy equation: a node with a term left
// out, and a node on the two outer rows or columns with such a node, or a
// node in a fault, in its 5 x 5 window. The outer rings extrapolate from the
// inner nodes regardless of faults, so beside a fault the border nodes leave
// them and take the free-edge form of E instead (terms that need a node
// beyond the grid do not exist).
//
// A data node near a fault takes P times its energy row plus kappa times the
// data correction of the square-cell data equation (P = (xi + eta)(1 + xi +
// eta)), when the correction's cells lie on its side (a cell beyond the
// border continued straight from the two nodes inside, when those keep all
// their terms) and its compartment of nodes is not tiny. Otherwise, when
// other data nodes of its compartment keep their samples (at least 16), it
// takes the energy row and leaves its sample to them; else it is held at a fixed value, its sample's z carried to the
// node along the slope of its neighbours' samples (a fixed value keeps the
// system symmetric, but is off by up to a cell's slope where the neighbours
// have no samples). Nodes in a fault take the mean of their
// side neighbours, and nodes that a fault isolates from every term follow the
// plain equation: no other node reads them.

#include <array>
#include <cstddef>
#include <vector>

#include "qematrix.h"
#include "utils/qepoint.h"

namespace qel {

// The cells of the node equations, (row offset, column offset), in the
// order of the plain stencil's sum.
inline constexpr std::array<std::array<int, 2>, 12> stencil_cells{{{0, -2},
                                                                   {0, 2},
                                                                   {-2, 0},
                                                                   {2, 0},
                                                                   {-1, -1},
                                                                   {-1, 1},
                                                                   {1, -1},
                                                                   {1, 1},
                                                                   {0, -1},
                                                                   {0, 1},
                                                                   {-1, 0},
                                                                   {1, 0}}};

struct NearFaultNode {
    enum class Kind { Energy, Data, Pinned };
    std::size_t row, column;
    Kind kind;
    // Energy and Data: u = sum over k of weights[k] U(stencil_cells[k]),
    // plus zWeight z for Data; Pinned: u = zWeight, the value it is held at.
    std::array<double, 12> weights;
    double zWeight;
};

// The nodes near a fault, row-major. `pointInFault` holds the neighbour
// masks, `faultAffect` (may be null) the (R + 4) x (C + 4) fault-affect
// values, `constraint` (xi, eta, z) in cells at every data node and a NaN
// coordinate elsewhere, `s` and `t` the sides (+-1) of each sample, and
// `kappa` the weight of the data correction for the ratio r.
std::vector<NearFaultNode> near_fault_nodes(const Matrix<double>& pointInFault, const Matrix<double>* faultAffect,
                                            const Matrix<Point3D>& constraint, const Matrix<double>& s,
                                            const Matrix<double>& t, double r, double kappa);

}  // namespace qel
