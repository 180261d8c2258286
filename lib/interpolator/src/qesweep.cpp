// The sweep kernel of the minimum-curvature iteration: the node equations
// and one in-place pass over rows of the extended matrix, with the energy
// equations near faults.
//
// Notation: the extended matrix M holds node (i, j) at (i + 2, j + 2);
// U(a, b) is the cell a rows and b columns away from the node under update;
// r = x spacing / y spacing; (xi, eta, z) a data node's sample in cells from
// the node.

#include "qesweep_priv.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "qerowblocks_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

MinCurvCoefficients::MinCurvCoefficients(double r) {
    const double r2 = r * r;
    const double r4 = r2 * r2;
    plainDenominator = 6.0 * r4 + 8.0 * r2 + 6.0;
    alpha0 = -1.0 / plainDenominator;
    alpha1 = r4;
    alpha2 = 2.0 * r2;
    alpha3 = -4.0 * (1.0 + r2);
    alpha4 = -4.0 * (1.0 + r2) * r2;
    alpha5 = -2.0 * (1.0 + r2);
    alpha6 = -2.0 * (1.0 + r2) * r2;
    c = 2.0 * (1.0 + r2) * (1.0 + r2);
    d = r4 + 1.0;
    square = r == 1.0;
    kappa = (1.0 + r2) * std::min(1.0, r2) / 2.0;
    dataAlpha5 = alpha3 + 4.0 * kappa;
    dataAlpha6 = alpha4 + 4.0 * kappa;
}

// Square cells: the data node's equation from the sample's pull, weighted by
// where the sample lies in the cell,
//   D  = 2 [(xi + eta) d (1 + xi + eta) + (xi eta + xi + eta + 1) c],
//   b0 = -(xi + eta)(1 + xi + eta) / D, b1 = c xi (1 + xi + 2 eta) / D,
//   b2 = -2 c xi (xi + eta) / D, b3 = -2 c eta (xi + eta) / D,
//   b4 = -c xi (1 + xi) / D, b5 = 2 c / D.
// Oblong cells: that equation's generalisation to r != 1 is unstable (the
// node equations acquire eigenvalues with negative real part and the sweep
// diverges for r outside about 0.7 ... 1.4), so the data node there is the
// plain row for r plus kappa times the square-cell data correction, with
// kappa = (1 + r^2) min(1, r^2) / 2 and P = (xi + eta)(1 + xi + eta):
//   D* = (6 r^4 + 8 r^2 + 6 - 16 kappa) P + 16 kappa (1 + xi)(1 + eta),
//   b0 = -P / D*,
//   b1 = 4 kappa [(xi - eta)(1 + xi + eta) + 2 xi eta] / D*   on U(t, -s),
//   b2 = 8 kappa (xi + eta)(1 + eta - xi) / D*                on U(0, -s),
//   b3 = 8 kappa (xi + eta)(1 + xi - eta) / D*                on U(-t, 0),
//   b4 = 4 kappa [(eta - xi)(1 + xi + eta) + 2 xi eta] / D*   on U(-t, s),
//   b5 = 16 kappa / D*                                         on z.
// At r = 1 (kappa = 1) both are the same equation; it keeps planes and
// constants, drives a sample on its node to z and is symmetric in x and y.
MCI_APoints data_point_coefficients(const MinCurvCoefficients& k, double xi, double eta) {
    const double sum = xi + eta;
    if (k.square) {
        const double c = k.c;
        const double D = 2.0 * (sum * k.d * (1.0 + sum) + (xi * eta + xi + eta + 1.0) * c);
        return MCI_APoints(-sum * (1.0 + sum) / D, c * xi * (1.0 + xi + 2.0 * eta) / D, -2.0 * c * xi * sum / D,
                           -2.0 * c * eta * sum / D, -c * xi * (1.0 + xi) / D, 2.0 * c / D);
    }
    const double kappa = k.kappa;
    const double P = sum * (1.0 + sum);
    const double D = (k.plainDenominator - 16.0 * kappa) * P + 16.0 * kappa * (1.0 + xi) * (1.0 + eta);
    return MCI_APoints(-P / D, 4.0 * kappa * ((xi - eta) * (1.0 + sum) + 2.0 * xi * eta) / D,
                       8.0 * kappa * sum * (1.0 + eta - xi) / D, 8.0 * kappa * sum * (1.0 + xi - eta) / D,
                       4.0 * kappa * ((eta - xi) * (1.0 + sum) + 2.0 * xi * eta) / D, 16.0 * kappa / D);
}

// The side-dependent cells of a data node, read through its offsets.
struct MinCurvSweep::DataCells {
    const double* p;
    const Special& node;
    std::ptrdiff_t W;
    double uts() const { return p[node.t() * W - node.s()]; }
    double u0s() const { return p[-node.s()]; }
    double ut0() const { return p[-node.t() * W]; }
    double uts2() const { return p[-node.t() * W + node.s()]; }
};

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
    const double* s;  // the row's source, when there is one
};

MinCurvSweep::MinCurvSweep(Matrix<double>& extended, double ratio, const Matrix<Point3D>& constraint,
                           const std::vector<unsigned char>& sides, const std::vector<NearFaultNode>& near)
    : ext(extended),
      rows(constraint.rows()),
      columns(constraint.columns()),
      width(static_cast<std::ptrdiff_t>(constraint.columns() + 4)),
      k(ratio) {
    for (std::size_t c = 0; c < stencil_cells.size(); ++c) {
        cellOffset[c] = stencil_cells[c][0] * width + stencil_cells[c][1];
    }
    nearFault = near.size();
    // Energy rows are indexed in 30 bits: 2^30 of them would take 100 GB.
    if (near.size() >= noEnergy) throw std::length_error("Too many nodes near faults for the sweep");
    if (columns > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Too many columns for the sweep");
    // The nodes near a fault come row-major, each with the energy row of
    // its index; row i's are near[nearStart[i], nearStart[i + 1]).
    std::vector<std::size_t> nearStart(rows + 1, near.size());
    for (std::size_t q = near.size(); q-- > 0;) nearStart[near[q].row] = q;
    for (std::size_t i = rows; i-- > 0;) nearStart[i] = std::min(nearStart[i], nearStart[i + 1]);
    energyRows.resize(near.size());
    // Each row's records are counted, then written, on their own, and they
    // come out row-major as one pass over the nodes would give them.
    rowStart.assign(rows + 1, 0);
    std::vector<std::size_t> dataCounts(rows, 0);
    each_row(rows, columns, [&](std::size_t i) {
        std::size_t data = 0;
        std::size_t nearOnly = 0;
        std::size_t q = nearStart[i];
        for (std::size_t j = 0; j < columns; ++j) {
            const bool isData = !constraint[static_cast<long long>(i * columns + j)].isNan();
            const bool isNear = q < nearStart[i + 1] && near[q].column == j;
            if (isNear) ++q;
            data += isData ? 1 : 0;
            nearOnly += isNear && !isData ? 1 : 0;
        }
        dataCounts[i] = data;
        rowStart[i + 1] = data + nearOnly;
    });
    for (std::size_t i = 0; i < rows; ++i) {
        rowStart[i + 1] += rowStart[i];
        dataNodeCount += dataCounts[i];
    }
    specials.resize(rowStart[rows]);
    each_row(rows, columns, [&](std::size_t i) {
        Special* out = specials.data() + rowStart[i];
        std::size_t q = nearStart[i];
        for (std::size_t j = 0; j < columns; ++j) {
            const auto flat = static_cast<long long>(i * columns + j);
            Special node{};
            node.column = static_cast<std::uint32_t>(j);
            std::uint32_t energy = noEnergy;
            std::uint32_t sideBits = 0;
            const Point3D& cp = constraint[flat];
            const bool data = !cp.isNan();
            if (data) {
                const MCI_APoints b = data_point_coefficients(k, cp.x, cp.y);
                const unsigned char side = sides[static_cast<std::size_t>(flat)];
                sideBits = static_cast<std::uint32_t>(side & 3) << 30;
                node.b0 = b.b0;
                node.b1 = b.b1;
                node.b2 = b.b2;
                node.b3 = b.b3;
                node.b4 = b.b4;
                node.dataTerm = b.b5 * cp.z;
            }
            if (q < nearStart[i + 1] && near[q].column == j) {
                const NearFaultNode& n = near[q];
                if (n.kind == NearFaultNode::Kind::Pinned) {
                    energyRows[q] = {{}, n.zWeight, true, true};
                } else {
                    const bool dataNear = n.kind == NearFaultNode::Kind::Data;
                    energyRows[q] = {n.weights, dataNear ? n.zWeight * cp.z : 0.0, false, data};
                }
                energy = static_cast<std::uint32_t>(q);
                ++q;
            }
            node.code = energy | sideBits;
            if (data || energy != noEnergy) *out++ = node;
        }
    });
}

double MinCurvSweep::sweep(std::size_t first, std::size_t count) {
    const std::size_t end = first < rows ? first + std::min(count, rows - first) : first;
    double change = 0.0;
    bool nan = false;
    for (std::size_t row = first; row < end; row += band_height) {
        if (source != nullptr) {
            sweep_group<true>(row, std::min(band_height, end - row), change, nan);
        } else {
            sweep_group<false>(row, std::min(band_height, end - row), change, nan);
        }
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
template <bool Sourced>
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
        state[q].s = Sourced ? &(*source)[static_cast<long long>(i * columns)] : nullptr;
    }
    // One NaN flag for the group, in a register: a flag per row in memory
    // made every update wait for its own read-modify-write.
    bool anyNan = false;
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
            if constexpr (Sourced) u += rs.s[j];
        } else {
            u = special_value(*rs.next, p);
            if constexpr (Sourced) u += held(*rs.next) ? 0.0 : rs.s[j];
            ++rs.next;
            rs.nextColumn = rs.next != rs.last ? rs.next->column : none;
        }
        const double updated = over_relaxation * u - relaxation_carry * old;
        const double d = std::fabs(updated - old);
        rs.change = d > rs.change ? d : rs.change;
        anyNan |= d != d;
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
    }
    nanOut = nanOut || anyNan;
}

void MinCurvSweep::drop_data_terms() {
    // b5 > 0 for every sample place, so b5 0 is +0.
    for (Special& node : specials) node.dataTerm = 0.0;
    for (EnergyRow& row : energyRows) row.z = 0.0;
}

void MinCurvSweep::set_source(const Matrix<double>* s) {
    if (s != nullptr && s->shape() != Shape(rows, columns)) QEL_THROW("Source matrix does not match the grid");
    source = s;
}

void MinCurvSweep::residual(std::size_t first, std::size_t count, double* out) const {
    const std::size_t end = first < rows ? first + std::min(count, rows - first) : first;
    for (std::size_t i = first; i < end; ++i) residual_row(i, 0, columns, false, out + i * columns);
}

void MinCurvSweep::residual_row(std::size_t i, std::size_t j0, std::size_t j1, bool heldToo, double* out) const {
    const std::ptrdiff_t W = width;
    const double* p = &ext[0] + static_cast<std::ptrdiff_t>(i + 2) * W + 2;
    const double* s = source != nullptr ? &(*source)[static_cast<long long>(i * columns)] : nullptr;
    const Special* last = specials.data() + rowStart[i + 1];
    const Special* next = std::lower_bound(specials.data() + rowStart[i], last, j0,
                                           [](const Special& node, std::size_t j) { return node.column < j; });
    for (std::size_t j = j0; j < j1; ++j) {
        const double* q = p + j;
        double u;
        if (next != last && next->column == j) {
            const Special& node = *next++;
            if (held(node) && !heldToo) {
                out[j - j0] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            u = special_value(node, q);
        } else {
            u = plain_value(k, [q, W](int a, int b) { return q[a * W + b]; });
        }
        out[j - j0] = u + (s != nullptr ? s[j] : 0.0) - *q;
    }
}

// A data node takes its data equation, a node near a fault its energy
// equation, and a data node near a fault its z. Out of line, so that the
// plain road of the sweep stays a tight loop.
double MinCurvSweep::special_value(const Special& node, const double* p) const {
    if (node.energy() == noEnergy) {
        const std::ptrdiff_t W = width;
        return data_value(
            k, node.b0, node.b1, node.b2, node.b3, node.b4, node.dataTerm,
            [p, W](int a, int b) { return p[a * W + b]; }, DataCells{p, node, W});
    }
    const EnergyRow& row = energyRows[node.energy()];
    if (row.pinned) return row.z;
    double u = row.w[0] * p[cellOffset[0]];
    for (std::size_t c = 1; c < row.w.size(); ++c) u += row.w[c] * p[cellOffset[c]];
    return u + row.z;
}

MinCurvSweep min_curv_sweep(Matrix<double>& extended, const GridGeometry& geometry, Matrix<Point3D>& constraint,
                            const Matrix<double>* pointInFault, const Matrix<double>* faultAffect) {
    const std::size_t R = constraint.rows();
    const std::size_t C = constraint.columns();
    const double ratio = geometry.ratio();
    // The side of each node's sample (bit 0: s = +1, bit 1: t = +1); the
    // sweep derives the data-node coefficients from (xi, eta) itself, so no
    // per-node coefficient matrix is held.
    std::vector<unsigned char> sides(R * C, 0);
    each_row(R, C, [&](std::size_t i) {
        for (std::size_t flat = i * C; flat < (i + 1) * C; ++flat) {
            const auto n = static_cast<long long>(flat);
            const Point3D cp = constraint[n];
            if (cp.isNan()) continue;
            sides[flat] = static_cast<unsigned char>((cp.x > 0 ? 1 : 0) | (cp.y > 0 ? 2 : 0));
            const double xi = std::fabs(cp.x / geometry.dx);
            const double eta = std::fabs(cp.y / geometry.dy);
            constraint[n] = Point3D(xi, eta, cp.z);
        }
    });
    std::vector<NearFaultNode> near;
    if (pointInFault != nullptr) {
        // The near-fault equations read the sides as +-1 matrices, held only
        // while they are set up.
        Matrix<double> s(R, C, 0.0);
        Matrix<double> t(R, C, 0.0);
        for (std::size_t flat = 0; flat < R * C; ++flat) {
            const auto n = static_cast<long long>(flat);
            if (constraint[n].isNan()) continue;
            s[n] = (sides[flat] & 1) != 0 ? 1.0 : -1.0;
            t[n] = (sides[flat] & 2) != 0 ? 1.0 : -1.0;
        }
        near = near_fault_nodes(*pointInFault, faultAffect, constraint, s, t, ratio, MinCurvCoefficients(ratio).kappa);
    }
    return MinCurvSweep(extended, ratio, constraint, sides, near);
}

}  // namespace qel
