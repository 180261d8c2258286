#pragma once
// The in-place sweep of the minimum-curvature iteration over the extended
// matrix (grid node (i, j) at (i + 2, j + 2), two rings on every side): the
// coefficients of the node equations and the sweep built from a constraint
// matrix and the fault masks.
//
// Notation: U(a, b) is the cell a rows and b columns away from the node under
// update; r = x spacing / y spacing; (xi, eta) the distance of a node's sample
// from the node in cells; s, t = +-1 the side of the sample in x and in y.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "interpolator/qeinterpolatorsupport.h"
#include "qenearfault_priv.h"
#include "qematrix.h"
#include "qestageinputs_priv.h"
#include "utils/qepoint.h"

namespace qel {

// Rows per band of a pass, and per wavefront group inside the sweep.
constexpr std::size_t band_height = 6;

// Coefficients of the discrete minimum-curvature equation for the ratio r.
struct MinCurvCoefficients {
    double alpha0, alpha1, alpha2, alpha3, alpha4, alpha5, alpha6;
    double c, d;  // auxiliary values of the square-cell data-node coefficients
    // Oblong cells (r != 1): the data node is the plain row plus kappa times
    // the square-cell data correction, kappa = (1 + r^2) min(1, r^2) / 2;
    // dataAlpha5 = alpha3 + 4 kappa and dataAlpha6 = alpha4 + 4 kappa take
    // the places of alpha5 and alpha6 in its stencil sum.
    bool square;  // r == 1 exactly: the square-cell data-node equation
    double kappa, dataAlpha5, dataAlpha6;
    double plainDenominator;  // 6 r^4 + 8 r^2 + 6 = -1 / alpha0
    explicit MinCurvCoefficients(double r);
};

// b0 ... b5 of a node whose sample lies (xi, eta) cells away from it: those
// of the square-cell equation when k.square, else those of the oblong-cell
// equation (both written out at data_point_coefficients in qesweep.cpp).
MCI_APoints data_point_coefficients(const MinCurvCoefficients& k, double xi, double eta);

// Over-relaxed update: new = over_relaxation * u - relaxation_carry * old,
// the carry written out as 0.4 (over_relaxation - 1 in doubles is not 0.4).
constexpr double over_relaxation = 1.4;
constexpr double relaxation_carry = 0.4;

// The plain node equation (the minimum of the curvature energy for the node
// alone); U is an accessor U(a, b) of the extended matrix.
template <typename U>
inline double plain_value(const MinCurvCoefficients& k, const U& u) {
    return k.alpha0 * (u(0, -2) + u(0, 2) + k.alpha1 * (u(-2, 0) + u(2, 0)) +
                       k.alpha2 * (u(-1, -1) + u(-1, 1) + u(1, -1) + u(1, 1)) + k.alpha3 * (u(0, -1) + u(0, 1)) +
                       k.alpha4 * (u(-1, 0) + u(1, 0)));
}

// The data-node equation, with b0 ... b4 from data_point_coefficients and
// its data term b5 z (z the sample's). Square cells:
//   S = U(0,-2) + U(0,2) + alpha1 (U(-2,0) + U(2,0)) + alpha2 (diagonals)
//       + alpha5 (U(0,-1) + U(0,1)) + alpha6 (U(-1,0) + U(1,0)),
//   F = alpha2 U(-t,0) + 2 U(0,-s) - U(t,-s) + U(-t,s),
//   u = b0 S + b0 alpha5 F + b1 U(t,-s) + b2 U(0,-s) + b3 U(-t,0) + b4 U(-t,s) + b5 z.
// Oblong cells: S with dataAlpha5 and dataAlpha6, and no F term.
// The four cells that depend on the sample's side come as offsets (n) from
// the node: uts = U(t,-s), u0s = U(0,-s), ut0 = U(-t,0), uts2 = U(-t,s).
template <typename U, typename N>
inline double data_value(const MinCurvCoefficients& k, double b0, double b1, double b2, double b3, double b4,
                         double b5z, const U& u, const N& n) {
    const double a5 = k.square ? k.alpha5 : k.dataAlpha5;
    const double a6 = k.square ? k.alpha6 : k.dataAlpha6;
    const double S = u(0, -2) + u(0, 2) + k.alpha1 * (u(-2, 0) + u(2, 0)) +
                     k.alpha2 * (u(-1, -1) + u(-1, 1) + u(1, -1) + u(1, 1)) + a5 * (u(0, -1) + u(0, 1)) +
                     a6 * (u(-1, 0) + u(1, 0));
    const double uts = n.uts(), u0s = n.u0s(), ut0 = n.ut0(), uts2 = n.uts2();
    if (!k.square) return b0 * S + b1 * uts + b2 * u0s + b3 * ut0 + b4 * uts2 + b5z;
    const double F = k.alpha2 * ut0 + 2.0 * u0s - uts + uts2;
    return b0 * S + b0 * k.alpha5 * F + b1 * uts + b2 * u0s + b3 * ut0 + b4 * uts2 + b5z;
}

class MinCurvSweep {
public:
    // All inputs are read once here. `constraint` holds (xi, eta, z) for the
    // data nodes and a NaN coordinate elsewhere; `sides` holds, per node
    // (row-major), bit 0 set when its sample lies at +x of it (s = +1) and
    // bit 1 when at +y (t = +1); the data-node coefficients come from
    // data_point_coefficients of the constraint's (xi, eta). `near` are the
    // nodes near a fault (near_fault_nodes), empty without faults.
    MinCurvSweep(Matrix<double>& extended, double ratio, const Matrix<Point3D>& constraint,
                 const std::vector<unsigned char>& sides, const std::vector<NearFaultNode>& near);

    // One in-place update of every node of rows [first, min(first + count,
    // rows)), with the result of visiting them in row order, columns
    // increasing. Returns the largest change (NaN if any change is NaN).
    double sweep(std::size_t first, std::size_t count);

    // The coarse-grid correction solves the node equations for an error:
    // without data terms (every z 0), and with a source added to the value
    // of every node not held by data (a row-major grid-sized matrix, or null
    // for none; it must outlive the sweeps).
    void drop_data_terms();
    void set_source(const Matrix<double>* source);
    // What one update would add to each node of rows [first, min(first +
    // count, rows)) before over-relaxation, its equation's value (with the
    // source) less the node, from the matrix as it stands; NaN for nodes
    // held by data, whose residual says nothing of the smooth error. Row-
    // major into out (grid-sized). The rings must be up to date.
    void residual(std::size_t first, std::size_t count, double* out) const;
    // The same for the nodes j0 <= j < j1 of row i into out[0, j1 - j0), held
    // nodes too when `heldToo` (their own equation's value less the node).
    void residual_row(std::size_t i, std::size_t j0, std::size_t j1, bool heldToo, double* out) const;

    std::size_t near_fault_count() const { return nearFault; }
    std::size_t data_nodes() const { return dataNodeCount; }

private:
    // The energy equation of a node near a fault: u = sum of w[k] U(k) over
    // the stencil cells, as offsets in the extended matrix.
    struct EnergyRow {
        std::array<double, 12> w;
        double z;  // the data term of a data node near a fault (else 0), or the value a held node keeps
        bool pinned;
        bool held;  // a data node near a fault or a pinned one: it takes no source
    };
    // A node that leaves the plain road, in one record of 56 bytes per node,
    // row-major, so that a row's records stream in visiting order: a data
    // node with its coefficients, its data term b5 z and the sides s, t of
    // its sample; or a node near a fault (a data node near a fault included)
    // with its energy row, or held at a value. Dense samples make most
    // nodes of the coarse grids such records.
    struct Special {
        std::uint32_t column;
        std::uint32_t code;  // the energy row's index (or noEnergy) in bits 0-29; s = +1 in bit 30, t = +1 in bit 31
        double b0, b1, b2, b3, b4, dataTerm;
        std::uint32_t energy() const { return code & noEnergy; }
        int s() const { return static_cast<int>(code >> 29 & 2) - 1; }
        int t() const { return static_cast<int>(code >> 30 & 2) - 1; }
    };
    static constexpr std::uint32_t noEnergy = (std::uint32_t{1} << 30) - 1;
    static_assert(sizeof(Special) == 56);
    // Whether a node takes no source: a data node or a pinned one.
    bool held(const Special& node) const {
        return node.energy() == noEnergy || energyRows[node.energy()].held;
    }
    struct RowState;
    struct DataCells;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    template <bool Sourced>
    void sweep_group(std::size_t row0, std::size_t height, double& change, bool& nan);
    [[gnu::noinline]] double special_value(const Special& node, const double* p) const;

    Matrix<double>& ext;
    std::size_t rows;
    std::size_t columns;
    std::ptrdiff_t width;  // columns of the extended matrix
    MinCurvCoefficients k;
    std::array<std::ptrdiff_t, 12> cellOffset;  // stencil cells in the extended matrix
    std::size_t dataNodeCount = 0;
    std::vector<EnergyRow> energyRows;
    std::vector<Special> specials;       // row-major
    std::vector<std::size_t> rowStart;   // specials of row i: [rowStart[i], rowStart[i + 1])
    std::size_t nearFault = 0;
    const Matrix<double>* source = nullptr;
};

// The sweep of the iteration over `extended` (grid node (i, j) at (i + 2,
// j + 2)) for the data nodes of `constraint` and the faults of the masks.
// The constraint elements change from world offsets to (xi, eta, z) in
// cells of `geometry`; with `pointInFault` (the neighbour masks; null
// without faults) and `faultAffect` (may be null) the nodes near a fault
// take the equations of near_fault_nodes.
MinCurvSweep min_curv_sweep(Matrix<double>& extended, const GridGeometry& geometry, Matrix<Point3D>& constraint,
                            const Matrix<double>* pointInFault, const Matrix<double>* faultAffect);

}  // namespace qel
