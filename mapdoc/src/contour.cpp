// Placeholder until the contour tracer lands: validates the step and traces
// nothing.
#include <cmath>
#include <stdexcept>

#include "mapdoc/mesh.h"

namespace mapdoc {

void Mesh::createContours(std::vector<std::unique_ptr<Curve>>& /*curves*/, std::vector<std::string>& /*layerNames*/,
                          double step, int /*markStep*/, const std::string& /*labelLayer*/,
                          const std::string& /*plainLayer*/, double /*zMin*/, double /*zMax*/) const {
    if (!std::isfinite(step) || step == 0.0) throw std::invalid_argument("Contour step must be finite and non-zero");
}

}  // namespace mapdoc
