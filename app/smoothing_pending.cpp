// TEMPORARY stand-in until the fault-aware smoothing lands.
#include <memory>
#include <stdexcept>

#include "mapdoc/document.h"
#include "mapdoc/grid.h"

namespace halvern {

void smooth_grid_across_faults(const std::shared_ptr<mapdoc::Document>& /*document*/, mapdoc::Grid& /*grid*/,
                               double /*weight*/) {
    throw std::logic_error("Grid smoothing is not available in this build");
}

}  // namespace halvern
