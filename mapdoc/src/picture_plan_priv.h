#pragma once
// What a map picture shows, worked out before anything is drawn: the page
// and the map frame, the lines in picture coordinates with their styles, the
// contour labels, the frame's coordinate ticks and the colour bar. One plan
// is drawn the same way onto a PNG, PDF or SVG surface.

#include <cairo.h>

#include <string>
#include <vector>

#include "mapdoc/document.h"
#include "picture_labels_priv.h"

namespace mapdoc::picture {

enum class Format { Png, Pdf, Svg };

// The long side of the whole picture: pixels for PNG, points for PDF and SVG
// (an A4 page's long side, so a printout keeps the picture's sizes).
constexpr double kPngLongSide = 2000.0;
constexpr double kPageLongSide = 842.0;

// Line colours; the fill takes the colour ruler's, which holds no red, so the
// faults stand out from every fill colour.
constexpr Color kContourColor{30, 30, 30, 255};
constexpr Color kFaultColor{220, 20, 20, 255};
constexpr Color kBorderColor{0, 0, 0, 255};
constexpr Color kHaloColor{255, 255, 255, 255};
// The face of every text, found through fontconfig (fonts-dejavu-core).
constexpr const char* kFontFace = "DejaVu Sans";

// The ink box of a text at a font size, as cairo measures it.
struct TextBox {
    double xBearing = 0.0;
    double yBearing = 0.0;
    double width = 0.0;
    double height = 0.0;
};
TextBox measureText(const std::string& text, double fontSize);

// Where the map lies on the picture. The frame shows the map extent at one
// scale along x and y (so the frame's aspect is the map's), map y upwards.
struct Layout {
    double width = 0.0;  // the whole picture
    double height = 0.0;
    Box frame;
    Rect extent;        // map units inside the frame
    double unit = 0.0;  // a thousandth of the long side: line widths and text sizes derive from it
    double fontSize = 0.0;
    Box colorBar;  // empty (zero width) when there is no grid

    Point toPicture(double x, double y) const {
        return {frame.x0 + (x - extent.left) * frame.width() / extent.width(),
                frame.y0 + (extent.top - y) * frame.height() / extent.height()};
    }
    // Picture units per map unit along x.
    double scale() const { return frame.width() / extent.width(); }
};

enum class Role { Plain, Labelled, Fault, Border };

struct Line {
    Role role = Role::Plain;
    std::vector<Polyline> parts;      // inside the frame
    std::vector<std::size_t> labels;  // indices into Plan::labels
};

struct Label {
    LabelBox box;  // text plus gap
    double gap = 0.0;
    std::string text;
    double fontSize = 0.0;
    TextBox ink;
};

struct Tick {
    double at = 0.0;   // picture x for the bottom side, picture y for the left side and the colour bar
    std::string text;  // empty: a tick without text (it would crowd its neighbours)
    double textAt = 0.0;  // where the text is centred along the side: at, or moved off a corner
};

struct Plan {
    Format format = Format::Png;
    Layout layout;
    std::vector<const Mesh*> meshes;  // with a grid, in document order
    std::vector<const Curve*> border;  // the border curves, which clip the fill
    const Mesh* rulerMesh = nullptr;  // the colour bar's; null when no mesh has a grid
    double zMin = 0.0;
    double zMax = 0.0;
    std::vector<Line> lines;  // in drawing order
    std::vector<Label> labels;
    std::vector<Tick> xTicks, yTicks, barTicks;
    double lineWidth(Role role) const;
};

// Works out the picture of the document. Throws std::invalid_argument when
// the document holds nothing to draw or its coordinates are out of range.
Plan makePlan(const Document& document, Format format);

// Draws the plan onto a surface of layout.width by layout.height units.
void drawPlan(cairo_t* cr, const Plan& plan);

// The ARGB32 (premultiplied) fill of the grid over the frame, pixels per
// picture unit along both axes: node values through the colour ruler,
// bilinear between the cell's nodes (a blank node's weight shared among the
// others), transparent in the half cell around a blank node and off the
// grid. Near the grid's faults a pixel takes only the nodes on its own side
// (a node on a fault is on neither). With border curves, blank nodes
// outside all of them leave no gap: the drawing clips the fill to the
// border instead.
cairo_surface_t* fillImage(const Grid& grid, const ColorRuler& ruler, const Layout& layout, double pixelsPerUnit,
                           const std::vector<const Curve*>& border = {});

// The SVG text with cairo's numbered ids ("image13") renamed by their order
// of definition, references included.
std::string renumberSvgIds(const std::string& svg);

}  // namespace mapdoc::picture
