#pragma once
// The mesh: the element of a map document that shows a grid object, with its
// colour ruler and its contour settings.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mapdoc/curve.h"
#include "mapdoc/grid.h"

namespace mapdoc {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// A continuous colour scale over a z range (viridis: perceptually uniform,
// readable in grey and by colour-blind readers).
class ColorRuler {
public:
    void rebuild(double zMin, double zMax);
    double zMin() const { return zMin_; }
    double zMax() const { return zMax_; }
    // The colour of z; values outside the range take the end colours, and a
    // range of zero width gives the middle colour.
    Color colorAt(double z) const;

private:
    double zMin_ = 0.0;
    double zMax_ = 1.0;
};

class Mesh {
public:
    // The mesh shows and owns the grid object.
    void setGrid(std::unique_ptr<Grid> grid) { grid_ = std::move(grid); }
    Grid* grid() { return grid_.get(); }
    const Grid* grid() const { return grid_.get(); }

    // How many points contour smoothing inserts per traced segment (0: the
    // traced vertices only).
    int contourInsertTimes = 1;
    // Asked often while contours are traced; once true, createContours
    // returns early with the curves incomplete (or none).
    std::function<bool()> contourStop;

    // The extent of the grid's nodes; empty without a grid.
    Rect rect() const;

    // Traces the contour lines of the grid, cut by its fault curves: one curve
    // and one layer name per line, appended to the two lists (labelled levels
    // on labelLayer, the others on plainLayer). Levels are the multiples of
    // |step| within [zMin, zMax]; a level is labelled when its multiple is a
    // multiple of markStep (markStep <= 0 labels none). Each curve's name is
    // its level as text, its z values the level, its attribute 1 when
    // labelled and 0 when plain. Throws std::invalid_argument for a step that
    // is not finite and non-zero, a z range with a NaN end, or a step that
    // gives more than 10 000 levels (see contour.h for the tracing itself).
    void createContours(std::vector<std::unique_ptr<Curve>>& curves, std::vector<std::string>& layerNames,
                        double step, int markStep, const std::string& labelLayer,
                        const std::string& plainLayer, double zMin, double zMax) const;

    // While enabled, updateColorRuler rebuilds the ruler over the range of
    // the grid's node values, or over its z range when no node has a value
    // (and leaves it when that is no range either).
    void enableUpdateRuler(bool enable) { updateRuler_ = enable; }
    void updateColorRuler();
    const ColorRuler& colorRuler() const { return ruler_; }

private:
    std::unique_ptr<Grid> grid_;
    ColorRuler ruler_;
    bool updateRuler_ = false;
};

}  // namespace mapdoc
