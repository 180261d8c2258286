// The mesh's contour lines: the levels of the step over the z range, traced
// on the grid object and cut by its faults, one curve per line.
#include <cmath>

#include "mapdoc/contour.h"
#include "mapdoc/mesh.h"

namespace mapdoc {

void Mesh::createContours(std::vector<std::unique_ptr<Curve>>& curves, std::vector<std::string>& layerNames,
                          double step, int markStep, const std::string& labelLayer, const std::string& plainLayer,
                          double zMin, double zMax) const {
    // The levels first: a bad step or range fails before any work.
    const std::vector<ContourLevel> levels = contourLevels(step, markStep, zMin, zMax);
    if (!grid_ || levels.empty()) return;
    std::vector<double> values;
    values.reserve(levels.size());
    for (const ContourLevel& l : levels) values.push_back(l.value);

    NodeLattice lattice;
    lattice.values = grid_->values().data();
    lattice.xCount = grid_->xCount();
    lattice.yCount = grid_->yCount();
    lattice.x0 = grid_->xMin();
    lattice.y0 = grid_->yMin();
    lattice.dx = grid_->dx();
    lattice.dy = grid_->dy();
    ContourTraceOptions options;
    options.insertTimes = contourInsertTimes > 0 ? contourInsertTimes : 0;
    options.stop = contourStop;

    const std::vector<ContourLine> lines = traceContours(lattice, values, grid_->faults(), options);
    curves.reserve(curves.size() + lines.size());
    layerNames.reserve(layerNames.size() + lines.size());
    for (const ContourLine& line : lines) {
        if (contourStop && contourStop()) return;
        const ContourLevel& level = levels[line.level];
        auto curve = std::make_unique<Curve>(line.points.size());
        for (std::size_t k = 0; k < line.points.size(); ++k) {
            curve->x[k] = line.points[k].x;
            curve->y[k] = line.points[k].y;
            curve->z[k] = level.value;
        }
        curve->name = level.name;
        curve->attribute = level.labelled ? 1 : 0;
        curve->updateExtent();
        curves.push_back(std::move(curve));
        layerNames.push_back(level.labelled ? labelLayer : plainLayer);
    }
}

}  // namespace mapdoc
