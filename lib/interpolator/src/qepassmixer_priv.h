#pragma once
// Anderson mixing of the minimum-curvature passes, for the coarse grids of
// the first-estimate cascade.
//
// Notation: G is one pass (the ring rules, then the sweep), x_k the nodes
// before pass k, g_k = G(x_k) after it, f_k = g_k - x_k the pass's change;
// dX_i = x_{i+1} - x_i and dF_i = f_{i+1} - f_i over the last `depth` passes.
//
// A pass is an affine map, so the nodes that G leaves unchanged are the
// solution, and f is linear in x: f(x) = (G - I) x + c. Mixing takes
//   gamma = argmin || f_k - dF gamma ||_2,
//   x_{k+1} = x_k + f_k - (dX + dF) gamma,
// the point of the span of the recent passes whose change is smallest
// (restarted GMRES on the same equations). Near a fault a strip of nodes has
// modes that a pass shrinks by only 1 part in 2 000 (10 000 samples on
// 501 x 501: 4 071 plain passes); mixed from pass 512 on, the grid settles
// some 150 passes later, to a tenth of the bound. The
// solution is the one the passes have, since mixing only chooses where the
// next pass starts: an x with f(x) = 0 is a solution either way.
//
// The history is held as floats: it only steers the next start (its
// rounding changes gamma, not the equations), and that halves the memory.
// Every sum runs over rows in a fixed order, and each row's part over its
// columns, so the result does not depend on how rows are shared on threads.

#include <cstddef>
#include <functional>
#include <vector>

#include "qematrix.h"

namespace qel {

// Runs body(first, end) over shares of the rows [0, rows), on whatever
// threads the caller has; every row lies in exactly one share.
using RowShares = std::function<void(std::size_t rows, const std::function<void(std::size_t, std::size_t)>& body)>;

using HistoryValue = float;

class PassMixer {
public:
    // Mixes the passes of a grid of `rows` x `columns` nodes held in an
    // extended matrix (node (i, j) at (i + 2, j + 2)) over the last `depth`
    // passes (1 to 16).
    PassMixer(std::size_t rows, std::size_t columns, std::size_t depth);

    // Before a pass: takes the nodes x_k from `extended`.
    void keep(const Matrix<double>& extended, const RowShares& shares);
    // After the pass (`extended` holds g_k): replaces the nodes with
    // x_{k+1}; the largest |x_{k+1} - x_k|, NaN if any node is NaN.
    double mix(Matrix<double>& extended, const RowShares& shares);

private:
    HistoryValue* column(std::vector<HistoryValue>& history, std::size_t slot) { return history.data() + slot * nodes; }
    bool solve(std::size_t count, double* gamma) const;

    std::size_t rows;
    std::size_t columns;
    std::size_t depth;
    std::size_t nodes;
    std::vector<double> x;      // x_k
    std::vector<double> f;      // f_{k-1}, then f_k
    std::vector<HistoryValue> dX;      // depth columns of nodes
    std::vector<HistoryValue> dF;
    std::vector<double> gram;   // dF_i . dF_j, depth x depth
    std::vector<double> rowSums;  // per row: dF_i . dF_new and dF_i . f_k
    std::vector<double> rowSteps;
    std::size_t kept = 0;       // keep() calls
    std::size_t count = 0;      // history columns held
    std::size_t next = 0;       // slot of the next column
};

}  // namespace qel
