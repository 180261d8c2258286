#include "mapdoc/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace mapdoc {

namespace {

// Viridis (perceptually uniform, readable in grey and by colour-blind
// readers), sampled at nine evenly spaced stops; linear in between, which
// stays within a few units of the full 256-entry table.
constexpr std::array<std::array<double, 3>, 9> kViridis{{
    {68, 1, 84},
    {71, 44, 122},
    {59, 81, 139},
    {44, 113, 142},
    {33, 144, 141},
    {39, 173, 129},
    {92, 200, 99},
    {170, 220, 50},
    {253, 231, 37},
}};

}  // namespace

void ColorRuler::rebuild(double zMin, double zMax) {
    zMin_ = zMin;
    zMax_ = zMax;
}

Color ColorRuler::colorAt(double z) const {
    double t = 0.5;
    const double width = zMax_ - zMin_;
    if (width > 0.0 && std::isfinite(width)) t = (z - zMin_) / width;
    if (std::isnan(t)) t = 0.5;
    t = std::clamp(t, 0.0, 1.0);
    const double scaled = t * static_cast<double>(kViridis.size() - 1);
    const auto lo = std::min(static_cast<std::size_t>(scaled), kViridis.size() - 2);
    const double f = scaled - static_cast<double>(lo);
    Color c;
    auto mix = [&](int k) {
        return static_cast<std::uint8_t>(std::lround(kViridis[lo][k] + f * (kViridis[lo + 1][k] - kViridis[lo][k])));
    };
    c.r = mix(0);
    c.g = mix(1);
    c.b = mix(2);
    return c;
}

Rect Mesh::rect() const {
    Rect r;
    if (!grid_ || grid_->xCount() == 0) return r;
    r.add(grid_->xMin(), grid_->yMin());
    r.add(grid_->xMax(), grid_->yMax());
    return r;
}

void Mesh::updateColorRuler() {
    if (!updateRuler_ || !grid_) return;
    // The range of the node values, so that both end colours appear on the
    // map; without a node value, the grid's z range when it is one.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : grid_->values()) {
        if (Grid::isBlank(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(lo <= hi)) {
        lo = grid_->zMin;
        hi = grid_->zMax;
        if (!(std::isfinite(lo) && std::isfinite(hi) && lo <= hi)) return;
    }
    ruler_.rebuild(lo, hi);
}

}  // namespace mapdoc
