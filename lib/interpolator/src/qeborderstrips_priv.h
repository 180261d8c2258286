#pragma once
// Direct solves of the node equations in strips along the grid's border.
//
// Near the free border the equations hold the nodes loosely: a bend that
// is large at a corner or along an edge and small at every data node
// changes the nodes by a part in 10^5 a pass (a 129 x 129 grid with 100
// samples: the slowest error shrinks by 0.99996 a pass, and it sits at the
// corners, then along the edges). The coarse grids cannot carry such an
// error either, since their data nodes sit a coarse cell off and the
// error's size depends on the distance to them. So every cycle solves the
// equations of each strip of `width` nodes along the four edges exactly,
// with the nodes beyond the strip held: a banded system whose matrix is
// probed from the sweep's own equations (the ring rules included) once.

#include <cstddef>
#include <vector>

#include "qematrix.h"
#include "qepassmixer_priv.h"
#include "qesweep_priv.h"

namespace qel {

// A banded matrix with kl sub- and ku super-diagonals, factored in place by
// Gaussian elimination with row interchanges (fill of kl more above).
class BandLU {
public:
    BandLU(std::size_t n, std::size_t kl, std::size_t ku);
    double& at(std::size_t row, std::size_t column) { return band[row * stride + column + kl - row]; }
    double at(std::size_t row, std::size_t column) const { return band[row * stride + column + kl - row]; }
    // Factors; throws std::runtime_error on a zero pivot.
    void factor();
    // Solves A x = b in place (after factor).
    void solve(std::vector<double>& b) const;

private:
    std::size_t n, kl, ku, stride;
    std::vector<double> band;  // row r holds columns r - kl ... r + ku + kl
    std::vector<std::size_t> pivots;
};

class BorderStrips {
public:
    static constexpr std::size_t width = 8;
    // How far along the border an equation reaches (the stencil's 2, with
    // one to spare for the ring rules).
    static constexpr std::size_t reach = 2;

    // Probes the equations of `sweep` over `ext` (R + 4 x C + 4), around
    // the values it holds (they are left as they were), and factors each
    // strip's matrix, the four at once on `shares` when given (in turn
    // otherwise). Needs R and C of at least 2 width.
    BorderStrips(const MinCurvSweep& sweep, Matrix<double>& ext, std::size_t R, std::size_t C, double ratio,
                 const RowShares& shares = {});

    // Solves each strip for the nodes beyond it as they stand, with the
    // result of solve_in_turn: bottom and top at once, then left and
    // right, each pair over `shares`; returns the largest change of a node.
    double solve(const RowShares& shares);
    // Solves each strip in turn (bottom, top, left, right), the ring rules
    // applied before each; returns the largest change of a node.
    double solve_in_turn();

private:
    struct Strip {
        std::size_t i0, j0;     // first node
        bool alongRows;         // long side along a row (bottom and top)
        std::size_t length;     // nodes along the long side
        BandLU lu;
        std::vector<double> b;    // the right-hand side, then the solution
        std::vector<double> row;  // one row's residuals (bottom and top)
        std::size_t node_row(std::size_t across, std::size_t along) const { return i0 + (alongRows ? across : along); }
        std::size_t node_column(std::size_t across, std::size_t along) const { return j0 + (alongRows ? along : across); }
    };
    // Grids this many rows (columns) high (wide) or more keep the bottom
    // and top (left and right) strips out of each other's reach: a strip's
    // equations read the nodes `reach` rows beyond it and the ring cells
    // of those rows, and the ring rules of a row read the rows next to it.
    static constexpr std::size_t apart = 2 * (width + reach + 2);
    // The strip's residuals (heldToo) into out, unknown-ordered.
    void residual(Strip& strip, std::vector<double>& out) const;
    // Solves `strip` on the rings as they stand; its largest change.
    double solve_strip(Strip& strip);
    // Strips first and first + 1, each on its own share; their largest
    // change.
    double solve_pair(std::size_t first, const RowShares& shares);

    const MinCurvSweep& sweep;
    Matrix<double>& ext;
    std::size_t R, C;
    double ratio;
    std::vector<Strip> strips;
};

}  // namespace qel
