/*
 * Validates a grid's shape, then resets it so that every node holds kBlank; isBlank decides which
 * node values count as blank.
 */
#include "mapdoc/grid.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace mapdoc {

// NaN, both infinities and any value at or below -1e300 count as blank.
bool Grid::isBlank(double v) { return !std::isfinite(v) || v <= -1e300; }

void Grid::create(int xCount, int yCount, double x0, double y0, double dx, double dy) {
    if (xCount < 1 || yCount < 1) throw std::invalid_argument("Grid needs at least one node along x and y");
    // Written as !(dx > 0.0) so that a NaN spacing is rejected too.
    if (!(dx > 0.0) || !(dy > 0.0) || !std::isfinite(dx) || !std::isfinite(dy))
        throw std::invalid_argument("Grid spacing must be finite and positive");
    if (!std::isfinite(x0) || !std::isfinite(y0)) throw std::invalid_argument("Grid origin must be finite");
    // Multiplied as size_t, so 50000 x 50000 nodes does not overflow int.
    const auto count = static_cast<std::size_t>(xCount) * static_cast<std::size_t>(yCount);
    values_.assign(count, kBlank);
    xCount_ = xCount;
    yCount_ = yCount;
    x0_ = x0;
    y0_ = y0;
    dx_ = dx;
    dy_ = dy;
}

}  // namespace mapdoc
