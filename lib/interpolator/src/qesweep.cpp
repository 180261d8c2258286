// The sweep kernel of the minimum-curvature iteration: the node equations
// and one in-place pass over rows of the extended matrix, with ghost values
// across faults.
//
// Notation: the extended matrix M holds node (i, j) at (i + 2, j + 2);
// U(a, b) is the cell a rows and b columns away from the node under update;
// r = x spacing / y spacing; (xi, eta, z) a data node's sample in cells from
// the node.

#include "qesweep_priv.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

// Over-relaxed update: new = over_relaxation * u - relaxation_carry * old,
// the carry written out as 0.4 (over_relaxation - 1 in doubles is not 0.4).
constexpr double over_relaxation = 1.4;
constexpr double relaxation_carry = 0.4;
constexpr double refine_threshold = 0.2;

// A node's 25-bit neighbour mask from its point-in-fault value; bits beyond
// the window and values that are not positive numbers mean no mask.
int node_mask(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 33554432.0) value = 33554431.0;
    return static_cast<int>(value) & 0x1FFFFFF;
}

bool masked(int mask, int k) { return ((mask >> k) & 1) != 0; }

// The plain node equation. U is any accessor U(a, b); the grid path reads the
// extended matrix, the ghost path a 5 x 5 block, with the same arithmetic.
template <typename U>
inline double plain_value(const MinCurvCoefficients& k, const U& u) {
    return k.alpha0 * (u(0, -2) + u(0, 2) + k.alpha1 * (u(-2, 0) + u(2, 0)) +
                       k.alpha2 * (u(-1, -1) + u(-1, 1) + u(1, -1) + u(1, 1)) + k.alpha3 * (u(0, -1) + u(0, 1)) +
                       k.alpha4 * (u(-1, 0) + u(1, 0)));
}

}  // namespace

MinCurvCoefficients::MinCurvCoefficients(double r) {
    const double r2 = r * r;
    const double r4 = r2 * r2;
    alpha0 = -1.0 / (6.0 * r4 + 8.0 * r2 + 6.0);
    alpha1 = r4;
    alpha2 = 2.0 * r2;
    alpha3 = -4.0 * (1.0 + r2);
    alpha4 = -4.0 * (1.0 + r2) * r2;
    alpha5 = -2.0 * (1.0 + r2);
    alpha6 = -2.0 * (1.0 + r2) * r2;
    c = 2.0 * (1.0 + r2) * (1.0 + r2);
    d = r4 + 1.0;
}

MCI_APoints data_point_coefficients(const MinCurvCoefficients& k, double xi, double eta) {
    const double c = k.c;
    const double sum = xi + eta;
    const double D = 2.0 * (sum * k.d * (1.0 + sum) + (xi * eta + xi + eta + 1.0) * c);
    return MCI_APoints(-sum * (1.0 + sum) / D, c * xi * (1.0 + xi + 2.0 * eta) / D, -2.0 * c * xi * sum / D,
                       -2.0 * c * eta * sum / D, -c * xi * (1.0 + xi) / D, 2.0 * c / D);
}

struct MinCurvSweep::RowState {
    double* p;  // node (row, 0) in the extended matrix
    std::size_t row;
    const Special* next;
    const Special* last;
    std::size_t nextColumn;  // column of `next`, or none
    // The row's own largest change: one running maximum per row keeps the
    // rows' updates independent of each other (the maximum is exact, so the
    // order of combining does not matter).
    double change;
    bool nan;
};

namespace {

// The data-node equation: the plain stencil with the sample's pull, weighted
// by where the sample lies in the cell (s, t name the cell's side).
template <typename U>
inline double data_value(const MinCurvCoefficients& k, double b0, double b1, double b2, double b3, double b4,
                         double b5, double z, int s, int t, const U& u) {
    const double S = u(0, -2) + u(0, 2) + k.alpha1 * (u(-2, 0) + u(2, 0)) +
                     k.alpha2 * (u(-1, -1) + u(-1, 1) + u(1, -1) + u(1, 1)) + k.alpha5 * (u(0, -1) + u(0, 1)) +
                     k.alpha6 * (u(-1, 0) + u(1, 0));
    const double F = k.alpha2 * u(-t, 0) + 2.0 * u(0, -s) - u(t, -s) + u(-t, s);
    return b0 * S + b0 * k.alpha5 * F + b1 * u(t, -s) + b2 * u(0, -s) + b3 * u(-t, 0) + b4 * u(-t, s) + b5 * z;
}

}  // namespace

MinCurvSweep::MinCurvSweep(Matrix<double>& extended, double ratio_, double fillValue_,
                           const Matrix<Point3D>& constraint, const Matrix<MCI_APoints>& coefficients,
                           const Matrix<double>& s, const Matrix<double>& t, const Matrix<double>* pointInFault)
    : ext(extended),
      rows(constraint.rows()),
      columns(constraint.columns()),
      width(static_cast<std::ptrdiff_t>(constraint.columns() + 4)),
      ratio(ratio_),
      fillValue(fillValue_),
      k(ratio_) {
    rowStart.reserve(rows + 1);
    for (std::size_t i = 0; i < rows; ++i) {
        rowStart.push_back(specials.size());
        for (std::size_t j = 0; j < columns; ++j) {
            const auto flat = static_cast<long long>(i * columns + j);
            std::size_t data = none;
            std::size_t slot = none;
            const Point3D& cp = constraint[flat];
            if (!cp.isNan()) {
                const MCI_APoints& b = coefficients[flat];
                dataNodes.push_back(
                    {b.b0, b.b1, b.b2, b.b3, b.b4, b.b5, cp.z, s[flat] > 0 ? 1 : -1, t[flat] > 0 ? 1 : -1});
                data = dataNodes.size() - 1;
            }
            if (pointInFault != nullptr) {
                if (const int mask = node_mask((*pointInFault)[flat]); mask > 0) {
                    const std::size_t pos = (i + 2) * (columns + 4) + (j + 2);
                    slots.push_back({pos, mask, false, GridInterpolatorBlock<double>(fillValue)});
                    slot = slots.size() - 1;
                }
            }
            if (data != none || slot != none) specials.push_back({j, data, slot});
        }
    }
    rowStart.push_back(specials.size());
}

double MinCurvSweep::sweep(std::size_t first, std::size_t count) {
    const std::size_t end = first < rows ? first + std::min(count, rows - first) : first;
    double change = 0.0;
    bool nan = false;
    for (std::size_t row = first; row < end; row += band_height) {
        sweep_group(row, std::min(band_height, end - row), change, nan);
    }
    return nan ? std::numeric_limits<double>::quiet_NaN() : change;
}

// Rows of a group are interleaved as a wavefront: in step n, row q of the
// group updates column n - 2q, rows in increasing order. Node (q, j) then
// finds rows q - 1 and q - 2 done up to column j + 2 and j + 4 (it reads
// them up to j + 1 and j) and rows q + 1 and q + 2 not yet past column j - 3
// and j - 5 (it reads them from j - 1 and j), so it reads exactly
// the values the plain row order gives it, while up to six independent
// update chains keep the core busy.
void MinCurvSweep::sweep_group(std::size_t row0, std::size_t height, double& changeOut, bool& nanOut) {
    RowState state[band_height];
    double* base = &ext[0];
    for (std::size_t q = 0; q < height; ++q) {
        const std::size_t i = row0 + q;
        state[q].p = base + static_cast<std::ptrdiff_t>(i + 2) * width + 2;
        state[q].row = i;
        state[q].next = specials.data() + rowStart[i];
        state[q].last = specials.data() + rowStart[i + 1];
        state[q].nextColumn = state[q].next != state[q].last ? state[q].next->column : none;
        state[q].change = 0.0;
        state[q].nan = false;
    }
    // Locals, so that the stores into the matrix need not reload them.
    const MinCurvCoefficients kk = k;
    const std::ptrdiff_t W = width;
    const auto C = static_cast<std::ptrdiff_t>(columns);
    const auto H = static_cast<std::ptrdiff_t>(height);

    const auto update = [&](RowState& rs, std::ptrdiff_t j) {
        double* p = rs.p + j;
        const double old = *p;
        double u;
        if (static_cast<std::size_t>(j) != rs.nextColumn) {
            u = plain_value(kk, [p, W](int a, int b) { return p[a * W + b]; });
        } else {
            u = special_value(*rs.next, rs.row, p);
            ++rs.next;
            rs.nextColumn = rs.next != rs.last ? rs.next->column : none;
        }
        const double updated = over_relaxation * u - relaxation_carry * old;
        const double d = std::fabs(updated - old);
        rs.change = d > rs.change ? d : rs.change;
        rs.nan |= d != d;
        *p = updated;
    };

    const auto partial = [&](std::ptrdiff_t n) {
        const std::ptrdiff_t qFirst = n >= C ? (n - C) / 2 + 1 : 0;
        const std::ptrdiff_t qEnd = std::min(H, n / 2 + 1);
        for (std::ptrdiff_t q = qFirst; q < qEnd; ++q) update(state[q], n - 2 * q);
    };
    const std::ptrdiff_t steps = C + 2 * (H - 1);
    std::ptrdiff_t n = 0;
    if (H == static_cast<std::ptrdiff_t>(band_height)) {
        // Steps in which every row of a full group has a column to update.
        for (; n < 2 * (H - 1); ++n) partial(n);
        for (; n < C; ++n) {
#pragma GCC unroll 6
            for (std::ptrdiff_t q = 0; q < static_cast<std::ptrdiff_t>(band_height); ++q) update(state[q], n - 2 * q);
        }
    }
    for (; n < steps; ++n) partial(n);
    for (std::size_t q = 0; q < height; ++q) {
        changeOut = state[q].change > changeOut ? state[q].change : changeOut;
        nanOut = nanOut || state[q].nan;
    }
}

// A data node reads the matrix; a masked node reads its ghost block: on the
// first visit of the run the fixed rules of mock_value fill the masked
// cells, on every later visit they are refined from the block of the last
// visit. The block belongs to this node alone, and a node is visited by one
// task per pass, so the slot needs no lock.
double MinCurvSweep::special_value(const Special& node, std::size_t row, double* p) {
    if (node.slot == none) {
        const DataNode& dn = dataNodes[node.data];
        const std::ptrdiff_t W = width;
        return data_value(k, dn.b0, dn.b1, dn.b2, dn.b3, dn.b4, dn.b5, dn.z, dn.s, dn.t,
                          [p, W](int a, int b) { return p[a * W + b]; });
    }
    GhostSlot& slot = slots[node.slot];
    const int mask = slot.mask;
    const GridInterpolatorBlock<double> real(ext, row + 2, node.column + 2);
    GridInterpolatorBlock<double> block(fillValue);
    if (!slot.visited) {
        for (int c = 0; c < 25; ++c) {
            if (masked(mask, c)) block[static_cast<std::size_t>(c)] = real.mock_value(mask, c, ratio);
        }
    } else {
        block = slot.block;
    }
    for (std::size_t c = 0; c < 25; ++c) {
        if (!masked(mask, static_cast<int>(c))) block[c] = real[c];
    }
    if (slot.visited) {
        for (int c = 0; c < 25; ++c) {
            if (masked(mask, c)) {
                block[static_cast<std::size_t>(c)] = block.refine_mock_value(mask, c, refine_threshold);
            }
        }
    }
    slot.block = block;
    slot.visited = true;
    const auto u = [&block](int a, int b) {
        return block(static_cast<signed char>(a), static_cast<signed char>(b));
    };
    if (node.data == none) return plain_value(k, u);
    const DataNode& dn = dataNodes[node.data];
    return data_value(k, dn.b0, dn.b1, dn.b2, dn.b3, dn.b4, dn.b5, dn.z, dn.s, dn.t, u);
}

}  // namespace qel
