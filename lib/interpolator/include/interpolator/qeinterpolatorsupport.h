#pragma once
// Types shared by the interpolator's stages.

#include <cstddef>
#include <limits>

#include "qeexport.h"

namespace qel {

// The method passed to GridInterpolator::start; only MinimumCurvature runs.
enum class InterpolationMethod : int { Undefined = 0, MinimumCurvature = 1 };

// How a border node without data is filled: FillValue takes `fill_value`,
// any other value the mean of the nearest values around the node.
enum class EdgeNodeValueMethod : int { FillValue = 0, NearestValue = 1 };

// Names only the signature of an initialisation hook that has no effect.
enum class InitTargetMatrixMethod : int { Default = 0 };

// Data-point coefficients b0 ... b5 of one grid node of the minimum-curvature
// iteration; all NaN when the node carries no sample.
class QEL_EXPORT MCI_APoints {
public:
    double b0 = std::numeric_limits<double>::quiet_NaN();
    double b1 = std::numeric_limits<double>::quiet_NaN();
    double b2 = std::numeric_limits<double>::quiet_NaN();
    double b3 = std::numeric_limits<double>::quiet_NaN();
    double b4 = std::numeric_limits<double>::quiet_NaN();
    double b5 = std::numeric_limits<double>::quiet_NaN();

    MCI_APoints() = default;
    MCI_APoints(double v0, double v1, double v2, double v3, double v4, double v5)
        : b0(v0), b1(v1), b2(v2), b3(v3), b4(v4), b5(v5) {}

    // Value k (0 ... 5); any other k fails with std::out_of_range.
    double& operator[](std::size_t k);
};

}  // namespace qel
