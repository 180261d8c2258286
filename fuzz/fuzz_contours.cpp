// The contour tracer on a small grid object: node values (some blank, many
// on exact levels so that saddles and nodes at a level come up), up to three
// fault polylines (open or closed, vertices often on nodes or cell edges),
// a step, a mark step and a z range. Bad steps and ranges may be refused
// with std::invalid_argument; the lines must be what the tracer promises:
// at least two points, no repeated neighbours, inside the grid, clear of
// every fault, the same as the tracer's literal form.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mapdoc/contour.h"
#include "mapdoc/grid.h"
#include "mapdoc/mesh.h"

using halvern_fuzz::check;

namespace {

constexpr double kSpacings[] = {1.0, 0.5, 3.0, 0.1, 1e-3, 1e3, 7.25};
constexpr double kSteps[] = {1.0, 0.5, 2.5, 0.1, 3.0, -1.0, 1e-3, 0.25};
// Levels times cells, and levels, traced at most per input (see the skip
// below).
constexpr std::size_t kMaxLevelCells = 50000;
constexpr std::size_t kMaxLevels = 1000;

double nodeValue(FuzzedDataProvider& in, int mode) {
    const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
    if (b < 24) return mapdoc::Grid::kBlank;
    switch (mode) {
        case 0: return static_cast<double>(b % 7);  // whole levels: nodes at a level, saddles
        case 1: return static_cast<double>(b % 13) * 0.5 - 3.0;
        default: return in.ConsumeFloatingPointInRange<double>(-50.0, 50.0);
    }
}

// A coordinate along one axis: on a node, half way between nodes, or
// anywhere near the grid (beyond its border included).
double faultCoordinate(FuzzedDataProvider& in, double origin, double spacing, int count) {
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const int node = in.ConsumeIntegralInRange(-1, count);
    switch (kind) {
        case 0: return origin + node * spacing;
        case 1: return origin + (node + 0.5) * spacing;
        default: return origin + in.ConsumeFloatingPointInRange<double>(-1.5, count + 0.5) * spacing;
    }
}

void checkClearOfFaults(const mapdoc::Curve& line, const std::vector<mapdoc::Curve>& faults) {
    for (const mapdoc::Curve& fault : faults) {
        for (std::size_t f = 0; f + 1 < fault.size(); ++f) {
            const mapdoc::Point c = fault.point(f);
            const mapdoc::Point d = fault.point(f + 1);
            for (std::size_t k = 0; k + 1 < line.size(); ++k) {
                check(!mapdoc::segmentsTouch(line.point(k), line.point(k + 1), c, d), "a contour touches a fault");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int nx = in.ConsumeIntegralInRange(2, 16);
    const int ny = in.ConsumeIntegralInRange(2, 16);
    const double dx = in.PickValueInArray(kSpacings);
    const double dy = in.ConsumeBool() ? dx : in.PickValueInArray(kSpacings);
    const double x0 = in.ConsumeBool() ? 0.0 : in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
    const double y0 = in.ConsumeBool() ? 0.0 : in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);

    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(nx, ny, x0, y0, dx, dy);
    const int mode = in.ConsumeIntegralInRange(0, 2);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) grid->setValue(i, j, nodeValue(in, mode));

    const int faultCount = in.ConsumeIntegralInRange(0, 3);
    for (int f = 0; f < faultCount; ++f) {
        mapdoc::Curve fault;
        const int vertices = in.ConsumeIntegralInRange(2, 6);
        for (int v = 0; v < vertices; ++v)
            fault.addPoint(faultCoordinate(in, x0, dx, nx), faultCoordinate(in, y0, dy, ny));
        if (vertices > 2 && in.ConsumeBool()) fault.addPoint(fault.x.front(), fault.y.front());
        fault.updateExtent();
        grid->addFault(fault);
    }

    const double step = in.ConsumeBool() ? in.PickValueInArray(kSteps) : in.ConsumeFloatingPointInRange(-10.0, 10.0);
    const int markStep = in.ConsumeIntegralInRange(-1, 5);
    const int insertTimes = in.ConsumeIntegralInRange(0, 3);
    double zMin = mapdoc::Grid::kBlank;
    double zMax = mapdoc::Grid::kBlank;
    if (in.ConsumeBool()) {
        zMin = in.ConsumeFloatingPointInRange(-60.0, 60.0);
        zMax = in.ConsumeFloatingPointInRange(-60.0, 60.0);
    } else {
        // The range of the values, as the run passes it.
        bool any = false;
        for (const double v : grid->values()) {
            if (mapdoc::Grid::isBlank(v)) continue;
            zMin = any ? std::min(zMin, v) : v;
            zMax = any ? std::max(zMax, v) : v;
            any = true;
        }
        if (!any) zMin = zMax = 0.0;
    }

    // Volume is no finding: thousands of levels over the grid trace a
    // million chords, seconds under the sanitizers, in time linear in them
    // (200 000 level-cells still took 2 s, near the 5 s hang limit on a
    // busy machine). A cell that a fault crosses costs the square of the
    // levels through it (each chord cut short there is checked against the
    // pieces kept so far): 6 000 levels through one such cell take a second.
    // Such inputs are skipped; refused steps and ranges still go on.
    try {
        const std::size_t cells = static_cast<std::size_t>(nx - 1) * static_cast<std::size_t>(ny - 1);
        const std::size_t levels = mapdoc::contourLevels(step, markStep, zMin, zMax).size();
        if (levels * cells > kMaxLevelCells || levels > kMaxLevels) return 0;
    } catch (const std::invalid_argument&) {
    }

    const std::vector<mapdoc::Curve> faults = grid->faults();
    mapdoc::Mesh mesh;
    mesh.setGrid(std::move(grid));
    mesh.contourInsertTimes = insertTimes;
    std::vector<std::unique_ptr<mapdoc::Curve>> curves;
    std::vector<std::string> layers;
    try {
        mesh.createContours(curves, layers, step, markStep, "label", "plain", zMin, zMax);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    check(curves.size() == layers.size(), "one layer name per curve");

    const mapdoc::Grid& g = *mesh.grid();
    // Traced points are interpolated along cell edges; allow their rounding.
    const double tolX = 1e-9 * (std::fabs(g.xMin()) + std::fabs(g.xMax()) + dx);
    const double tolY = 1e-9 * (std::fabs(g.yMin()) + std::fabs(g.yMax()) + dy);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const mapdoc::Curve& line = *curves[c];
        check(line.size() >= 2, "a contour line of fewer than two points");
        check(line.x.size() == line.y.size() && line.y.size() == line.z.size(), "ragged coordinates");
        check((line.attribute == 1) == (layers[c] == "label"), "labelled line on the plain layer");
        for (std::size_t k = 0; k < line.size(); ++k) {
            check(std::isfinite(line.x[k]) && std::isfinite(line.y[k]), "a contour point that is not finite");
            check(line.z[k] == line.z[0], "z changes along a contour line");
            check(line.x[k] >= g.xMin() - tolX && line.x[k] <= g.xMax() + tolX && line.y[k] >= g.yMin() - tolY &&
                      line.y[k] <= g.yMax() + tolY,
                  "a contour point outside the grid");
            if (k > 0) check(line.x[k] != line.x[k - 1] || line.y[k] != line.y[k - 1], "repeated contour point");
        }
        checkClearOfFaults(line, faults);
    }

    // The literal form traces every cell through the general routine: the
    // lines must be the same.
    const std::vector<mapdoc::ContourLevel> levels = mapdoc::contourLevels(step, markStep, zMin, zMax);
    std::vector<double> values;
    for (const mapdoc::ContourLevel& l : levels) values.push_back(l.value);
    mapdoc::NodeLattice lattice;
    lattice.values = g.values().data();
    lattice.xCount = g.xCount();
    lattice.yCount = g.yCount();
    lattice.x0 = g.xMin();
    lattice.y0 = g.yMin();
    lattice.dx = g.dx();
    lattice.dy = g.dy();
    mapdoc::ContourTraceOptions literal;
    literal.insertTimes = insertTimes;
    literal.literal = true;
    const std::vector<mapdoc::ContourLine> lines = mapdoc::traceContours(lattice, values, faults, literal);
    check(lines.size() == curves.size(), "the literal form traces another number of lines");
    for (std::size_t c = 0; c < lines.size(); ++c) {
        check(lines[c].points.size() == curves[c]->size(), "the literal form traces another line");
        for (std::size_t k = 0; k < lines[c].points.size(); ++k) {
            check(lines[c].points[k].x == curves[c]->x[k] && lines[c].points[k].y == curves[c]->y[k],
                  "the literal form traces another point");
        }
    }
    return 0;
}
