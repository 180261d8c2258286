#pragma once
// The in-place sweep of the minimum-curvature iteration over the extended
// matrix (grid node (i, j) at (i + 2, j + 2), two rings on every side).
//
// Notation: U(a, b) is the cell a rows and b columns away from the node under
// update; r = x spacing / y spacing; (xi, eta) the distance of a node's sample
// from the node in cells; s, t = +-1 the side of the sample in x and in y.

#include <cstddef>
#include <vector>

#include "interpolator/qeinterpolatorsupport.h"
#include "qegridinterpolatorblock.h"
#include "qematrix.h"
#include "utils/qepoint.h"

namespace qel {

// Rows per band of a pass, and per wavefront group inside the sweep.
constexpr std::size_t band_height = 6;

// Coefficients of the discrete minimum-curvature equation for the ratio r.
struct MinCurvCoefficients {
    double alpha0, alpha1, alpha2, alpha3, alpha4, alpha5, alpha6;
    double c, d;  // auxiliary values of the data-node coefficients
    explicit MinCurvCoefficients(double r);
};

// b0 ... b5 of a node whose sample lies (xi, eta) cells away from it.
MCI_APoints data_point_coefficients(const MinCurvCoefficients& k, double xi, double eta);

class MinCurvSweep {
public:
    // All inputs are read once here. `constraint` holds (xi, eta, z) for the
    // data nodes and a NaN coordinate elsewhere; `coefficients`, `s` and `t`
    // hold the data-node inputs of those nodes. With `pointInFault` the nodes
    // of non-zero mask read ghost values in place of their masked neighbours.
    MinCurvSweep(Matrix<double>& extended, double ratio, double fillValue, const Matrix<Point3D>& constraint,
                 const Matrix<MCI_APoints>& coefficients, const Matrix<double>& s, const Matrix<double>& t,
                 const Matrix<double>* pointInFault);

    // One in-place update of every node of rows [first, min(first + count,
    // rows)), with the result of visiting them in row order, columns
    // increasing. Returns the largest change (NaN if any change is NaN).
    double sweep(std::size_t first, std::size_t count);

    // The ghost blocks of the masked nodes after their last visit, keyed by
    // the node's flat position in the extended matrix.
    template <typename Visit>
    void for_each_block(Visit&& visit) const {
        for (const GhostSlot& slot : slots) {
            if (slot.visited) visit(slot.pos, slot.block);
        }
    }

    std::size_t masked_nodes() const { return slots.size(); }
    std::size_t data_nodes() const { return dataNodes.size(); }

private:
    struct DataNode {
        double b0, b1, b2, b3, b4, b5, z;
        int s, t;
    };
    struct GhostSlot {
        std::size_t pos;
        int mask;
        bool visited;
        GridInterpolatorBlock<double> block;
    };
    // A node that leaves the plain road: a data node, a masked node or both.
    struct Special {
        std::size_t column;
        std::size_t data;  // index into dataNodes, or none
        std::size_t slot;  // index into slots, or none
    };
    struct RowState;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    void sweep_group(std::size_t row0, std::size_t height, double& change, bool& nan);
    double special_value(const Special& node, std::size_t row, double* p);

    Matrix<double>& ext;
    std::size_t rows;
    std::size_t columns;
    std::ptrdiff_t width;  // columns of the extended matrix
    double ratio;
    double fillValue;
    MinCurvCoefficients k;
    std::vector<DataNode> dataNodes;
    std::vector<GhostSlot> slots;
    std::vector<Special> specials;       // row-major
    std::vector<std::size_t> rowStart;   // specials of row i: [rowStart[i], rowStart[i + 1])
};

}  // namespace qel
