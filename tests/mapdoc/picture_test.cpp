// Map pictures, read back by real renderers: the PNG through cairo, the PDF
// through poppler's pdftoppm, the SVG through headless Chromium.
//
// The test map: a 13 x 9 node grid from (1000, 2000), spacing 100, holding
// the plane z = 100 + 0.1 (x - 1000) + 0.05 (y - 2000), so z runs from 100 at
// node (0, 0) to its maximum 260 at node (12, 8); node (2, 6) is blank. The
// contour of level L is the straight line x = 1000 + 10 (L - 100) - 0.5 (y -
// 2000); 160, 200 and 240 are labelled, 180 and 220 plain. A fault runs from
// (1500, 2100) to (1700, 2700), the border is the box (960, 1960) - (2240,
// 2840).
#include <gtest/gtest.h>

#include <cairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mapdoc/contour.h"
#include "mapdoc/document.h"
#include "mapdoc/picture.h"
#include "picture_labels_priv.h"
#include "picture_plan_priv.h"
#include "mapdoc/format_test_support.h"

namespace {

namespace fs = std::filesystem;
using mapdoc::Color;
using mapdoc::Curve;
using mapdoc::Document;
using mapdoc::Grid;
using mapdoc::Point;
using mapdoc::picture::Box;
using mapdoc::picture::Format;
using mapdoc::picture::LabelBox;
using mapdoc::picture::LabelPlacer;
using mapdoc::picture::LabelSize;
using mapdoc::picture::Polyline;

// Layer paths of the labelled and plain contours; makeMap and makeDome give each a curve display,
// and the plan tests pick labelled lines by these layers' role.
const std::string kLabelLayer = "Layer:\\等值线\\标注";
const std::string kPlainLayer = "Layer:\\等值线\\无标注";

// The test map's surface: at node (12, 8), (2200, 2800), it gives 100 + 0.1 × 1200 + 0.05 × 800 =
// 260.
double plane(double x, double y) { return 100 + 0.1 * (x - 1000) + 0.05 * (y - 2000); }

// The level's contour inside the grid's nodes, a vertex every 50 along y.
Curve contour(double level) {
    Curve c;
    // A vertex every 50 along y, from 2000 to 2800, the nodes' y range; x solves plane(x, y) =
    // level, and vertices with x outside the nodes' 1000..2200 are dropped, so for level 200 x
    // runs from 2000 at y = 2000 to 1600 at y = 2800.
    for (double y = 2000; y <= 2800; y += 50) {
        const double x = 1000 + 10 * (level - 100) - 0.5 * (y - 2000);
        if (x >= 1000 && x <= 2200) c.addPoint(x, y, level);
    }
    char name[32];
    // The name holds the level as %g prints it: 200.0 becomes "200", with no trailing zeros.
    std::snprintf(name, sizeof name, "%g", level);
    c.name = name;
    // The extent is brought up to date once every point is in.
    c.updateExtent();
    return c;
}

// Switches for makeMap; the defaults give the full test map, and each test turns off or resizes
// only what it probes.
struct MapOptions {
    int xCount = 13;
    int yCount = 9;
    bool blankNode = true;
    bool allBlank = false;
    bool contours = true;
    bool faults = true;
    bool border = true;
    // With the 1200-wide mesh of the test map, factor 1 gives a text size of 1200 / 300 = 4 map
    // units.
    double labelSizeFactor = 1.0;  // times the usual mesh width / 300
};

// Map points the pixel checks probe; the blank node (2, 6) lies at 1000 + 2 × 100, 2000 + 6 × 100.
const Point kFaultFrom{1500, 2100}, kFaultTo{1700, 2700};
const Point kBlankNode{1200, 2600};
const Point kMaxNode{2200, 2800};

// The document the tool writes, with the layers and displays it gives them.
std::unique_ptr<Document> makeMap(const MapOptions& o = {}) {
    auto doc = std::make_unique<Document>();
    auto grid = std::make_unique<Grid>();
    grid->create(o.xCount, o.yCount, 1000, 2000, 100, 100);
    // zMin and zMax are taken over every node, blank ones included, so the ruler spans 100..260
    // even when nodes are blanked or all blank.
    double zMin = INFINITY, zMax = -INFINITY;
    for (int i = 0; i < o.xCount; ++i)
        for (int j = 0; j < o.yCount; ++j) {
            const double z = plane(grid->x(i), grid->y(j));
            zMin = std::min(zMin, z);
            zMax = std::max(zMax, z);
            // A node that gets no value keeps the blank that create gives every node.
            if (!o.allBlank && !(o.blankNode && i == 2 && j == 6)) grid->setValue(i, j, z);
        }
    grid->zMin = zMin;
    grid->zMax = zMax;
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    // The ruler is enabled and rebuilt after zMin and zMax are set, so the tests can look colours
    // up through it.
    mesh->enableUpdateRuler(true);
    mesh->updateColorRuler();
    // The width is read before the mesh is moved into the document, where this pointer no longer
    // holds it.
    const double width = mesh->rect().width();
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    // The border layer exists even when no border curve is added.
    doc->findAddLayer("边界11");
    if (o.border) {
        auto border = std::make_unique<Curve>();
        for (auto [x, y] :
             {std::pair{960.0, 1960.0}, {2240.0, 1960.0}, {2240.0, 2840.0}, {960.0, 2840.0}, {960.0, 1960.0}})
            border->addPoint(x, y);
        doc->setElementLayer(doc->addElement(std::move(border)), "边界11");
    }
    if (o.faults) {
        auto fault = std::make_unique<Curve>();
        fault->addPoint(kFaultFrom.x, kFaultFrom.y);
        fault->addPoint(kFaultTo.x, kFaultTo.y);
        doc->setElementLayer(doc->addElement(std::move(fault)), "断层");
    }
    if (o.contours) {
        auto labels = std::make_unique<mapdoc::CurveDisplay>();
        // Both contour layers draw through their display alone, with the source curve's own
        // drawing turned off.
        labels->enableDrawSourceCurve(false);
        auto inName = std::make_unique<mapdoc::CurveLabels>();
        // Text size and gap are map lengths: with width 1200 and factor 1, 4 and 0.06 × 4 = 0.24.
        inName->textSize = o.labelSizeFactor * width / 300;
        inName->gap = 0.06 * inName->textSize;
        labels->add(std::move(inName));
        doc->findAddLayer(kLabelLayer).setCurveDisplay(std::move(labels));
        auto plain = std::make_unique<mapdoc::CurveDisplay>();
        plain->enableDrawSourceCurve(false);
        plain->add(std::make_unique<mapdoc::CurveProperties>());
        doc->findAddLayer(kPlainLayer).setCurveDisplay(std::move(plain));
        // 160, 200 and 240 go to the labelled layer with attribute 1; 180 and 220 to the plain
        // layer with 0.
        for (double level : {160.0, 180.0, 200.0, 220.0, 240.0}) {
            auto c = std::make_unique<Curve>(contour(level));
            const bool labelled = level == 160 || level == 200 || level == 240;
            c->attribute = labelled ? 1 : 0;
            doc->setElementLayer(doc->addElement(std::move(c)), labelled ? kLabelLayer : kPlainLayer);
        }
    }
    return doc;
}

using mapdoc_test::TempDir;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool haveProgram(const std::string& name) {
    // The shell's command -v decides; its output is discarded and only the exit status counts.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A picture read back: straight (not premultiplied) RGBA per pixel.
class Raster {
public:
    // The PNG is loaded through cairo; when loading fails the raster stays 0 by 0, which empty()
    // reports.
    explicit Raster(const std::string& png) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(s);
            width_ = cairo_image_surface_get_width(s);
            height_ = cairo_image_surface_get_height(s);
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            const cairo_format_t format = cairo_image_surface_get_format(s);
            // One pixel per node of the image, stored row by row like the grid: pixel (x, y) at y
            // × width + x.
            pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x) {
                    std::uint32_t v = 0;
                    // cairo keeps each pixel as a native 32-bit word, alpha in the top byte and
                    // premultiplied colour below; RGB24 leaves the top byte unused, so it is set
                    // to opaque, and any other format leaves the pixel transparent black.
                    if (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32)
                        v = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                    if (format == CAIRO_FORMAT_RGB24) v |= 0xff000000u;
                    const int a = static_cast<int>(v >> 24);
                    auto straight = [&](int shift) {
                        const int c = static_cast<int>((v >> shift) & 0xff);
                        // Undoes the premultiplication with rounding: a = 128 and a stored channel
                        // of 64 give (64 × 255 + 64) / 128 = 128; a fully transparent pixel reads
                        // 0.
                        return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
                    };
                    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x)] =
                        Color{straight(16), straight(8), straight(0), static_cast<std::uint8_t>(a)};
                }
        }
        cairo_surface_destroy(s);
    }
    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Coordinates are clamped to the edge, so a probe a pixel beyond the picture reads the border
    // pixel instead of reaching outside the vector.
    Color at(int x, int y) const {
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Color> pixels_;
};

// Every channel, alpha included, must lie within the tolerance.
bool near(const Color& a, const Color& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// The colour as failure messages print it.
std::string text(const Color& c) {
    std::ostringstream s;
    s << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
    return s.str();
}

// A rendered picture: the raster, its pixels per picture unit, and the
// colour a blank node shows through.
struct Rendered {
    Raster raster;
    // Pixels per picture unit: 1 for the PNG, 3 for the PDF, 2 for the SVG screenshot.
    double pixelsPerUnit;
    // The colour each renderer shows where the picture leaves a pixel transparent: transparent
    // itself, white, or the page's magenta.
    Color blank;
    Color pixel(Point picturePoint) const {
        // A picture point maps to the pixel whose square contains it, by flooring each scaled
        // coordinate.
        return raster.at(static_cast<int>(std::floor(picturePoint.x * pixelsPerUnit)),
                         static_cast<int>(std::floor(picturePoint.y * pixelsPerUnit)));
    }
    // Whether a pixel within one pixel of the point has the colour.
    bool showsNear(Point picturePoint, const Color& c, int tolerance) const {
        const int x = static_cast<int>(std::floor(picturePoint.x * pixelsPerUnit));
        const int y = static_cast<int>(std::floor(picturePoint.y * pixelsPerUnit));
        // Checks the 3 by 3 block of pixels around the point, so a thin line a pixel off its exact
        // place still counts.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (near(raster.at(x + dx, y + dy), c, tolerance)) return true;
        return false;
    }
};

constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kTransparent{0, 0, 0, 0};
constexpr Color kMagenta{255, 0, 255, 255};

// The PNG as written.
std::optional<Rendered> renderPng(const Document& doc, const TempDir& dir) {
    const std::string file = dir.path("map.png");
    // The PNG is read as written, one pixel per picture unit, so it needs no outside renderer.
    mapdoc::writePicture(doc, file, ".png");
    return Rendered{Raster(file), 1.0, kTransparent};
}

// The PDF rasterised by pdftoppm at 216 dpi: three pixels per point.
std::optional<Rendered> renderPdf(const Document& doc, const TempDir& dir) {
    const std::string file = dir.path("map.pdf");
    mapdoc::writePicture(doc, file, ".pdf");
    // 216 dpi over 72 points per inch gives 3 pixels per point; -singlefile names the output
    // pdf.png.
    const std::string command =
        "pdftoppm -png -r 216 -singlefile '" + file + "' '" + dir.path("pdf") + "' >/dev/null 2>&1";
    // A failed run is reported and the function still returns; the missing file then gives an
    // empty raster, which the caller's check rejects.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "pdftoppm failed: " << command;
    return Rendered{Raster(dir.path("pdf.png")), 3.0, kWhite};
}

// The SVG in a page of magenta background, shown by headless Chromium at two
// pixels per point, so a blank node shows magenta where the SVG leaves it
// transparent.
std::optional<Rendered> renderSvg(const Document& doc, const TempDir& dir) {
    // Without chromium there is no SVG raster; the caller skips the test on this empty result.
    if (!haveProgram("chromium")) return std::nullopt;
    const std::string file = dir.path("map.svg");
    mapdoc::writePicture(doc, file, ".svg");
    const auto plan = mapdoc::picture::makePlan(doc, Format::Svg);
    // The window is the picture at two pixels per unit, rounded up so the screenshot covers the
    // whole image.
    const int w = static_cast<int>(std::ceil(plan.layout.width * 2));
    const int h = static_cast<int>(std::ceil(plan.layout.height * 2));
    {
        std::ofstream page(dir.path("page.html"));
        // The image is sized in CSS pixels to exactly twice the layout, and the page has no
        // margin, so the picture starts at the screenshot's corner.
        page << "<!DOCTYPE html><html><body style=\"margin:0;background:#ff00ff\"><img src=\"map.svg\" "
             << "style=\"display:block;width:" << plan.layout.width * 2 << "px;height:" << plan.layout.height * 2
             << "px\"></body></html>";
    }
    // The browser profile lives in the scratch folder, so each run starts from an empty one.
    fs::create_directories(dir.path("profile"));
    // timeout only guards against a browser that never exits.
    const std::string command =
        "timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
        "--force-device-scale-factor=1 --user-data-dir='" +
        dir.path("profile") + "' --screenshot='" + dir.path("svg.png") + "' --window-size=" + std::to_string(w) + "," +
        std::to_string(h) + " 'file://" + dir.path("page.html") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "chromium failed: " << command;
    return Rendered{Raster(dir.path("svg.png")), 2.0, kMagenta};
}

struct Renderer {
    const char* name;
    Format format;
    // Writes the document in this format into the folder and reads the result back as pixels; an
    // empty optional means the renderer is not installed.
    std::function<std::optional<Rendered>(const Document&, const TempDir&)> render;
};

const Renderer kRenderers[] = {
    {"png", Format::Png, renderPng},
    {"pdf", Format::Pdf, renderPdf},
    {"svg", Format::Svg, renderSvg},
};

// Google Test prints a parameter with this, so failures name the format.
void PrintTo(const Renderer& r, std::ostream* os) { *os << r.name; }

class PictureRendered : public ::testing::TestWithParam<Renderer> {};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The distance from p to the segment ab.
double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Projects p onto the line through a and b and clamps the parameter to 0..1 so the nearest
    // point stays on the segment: a = (0, 0), b = (10, 0), p = (15, 3) clamps to t = 1 and gives
    // hypot(5, 3).
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

TEST_P(PictureRendered, PixelsAtKnownMapPositions) {
    const auto doc = makeMap();
    TempDir dir;
    const auto rendered = GetParam().render(*doc, dir);
    if (!rendered) GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(rendered->raster.empty());
    // The same document and format are planned again to learn where things were drawn; the checks
    // rely on makePlan giving the layout writePicture drew with.
    const auto plan = mapdoc::picture::makePlan(*doc, GetParam().format);
    const auto& layout = plan.layout;
    const double ppu = rendered->pixelsPerUnit;
    // The raster's size matches the layout's at this renderer's pixels per unit, to within a pixel
    // of rounding.
    EXPECT_NEAR(rendered->raster.width(), layout.width * ppu, 1.0);
    EXPECT_NEAR(rendered->raster.height(), layout.height * ppu, 1.0);

    const mapdoc::ColorRuler& ruler = plan.rulerMesh->colorRuler();
    struct Case {
        Point map;
        Color expected;
        const char* what;
    };
    // Each probe sits where one thing alone decides the colour, checked within 6 per channel.
    const Case cases[] = {
        {{(kFaultFrom.x + kFaultTo.x) / 2, (kFaultFrom.y + kFaultTo.y) / 2},
         mapdoc::picture::kFaultColor,
         "the fault's middle: fault colour, drawn above the plain contour 180 through it"},
        {kMaxNode, ruler.colorAt(260), "the grid's maximum, node (12, 8): the ruler's top colour"},
        {{1000, 2000}, ruler.colorAt(100), "node (0, 0), the minimum: the ruler's bottom colour"},
        {kBlankNode, rendered->blank, "blank node (2, 6): the page behind shows through (white on a PDF)"},
        {{1100, 2300}, ruler.colorAt(plane(1100, 2300)), "node (1, 3), away from every line: its own value"},
    };
    for (const Case& c : cases) {
        // toPicture maps map coordinates into picture units, which pixel then scales to the
        // raster.
        const Color got = rendered->pixel(layout.toPicture(c.map.x, c.map.y));
        EXPECT_TRUE(near(got, c.expected, 6)) << c.what << ": got " << text(got) << ", expected " << text(c.expected);
    }

    // Contour 200 (labelled) in its own colour, away from its labels, the
    // fault and the frame.
    const Curve line = contour(200);
    int checked = 0;
    // Samples contour 200 from 5% to 95% of the way between its ends; the contour is straight, so
    // each sample lies on it.
    for (double t = 0.05; t < 1.0; t += 0.05) {
        const Point m{line.x.front() + t * (line.x.back() - line.x.front()),
                      line.y.front() + t * (line.y.back() - line.y.front())};
        const Point p = layout.toPicture(m.x, m.y);
        // A sample counts only when it is more than four fault line widths from the fault and, for
        // each label, farther from the centre than halfLength + halfHeight, a radius that covers
        // the whole box.
        bool clear = distanceToSegment(p, layout.toPicture(kFaultFrom.x, kFaultFrom.y),
                                       layout.toPicture(kFaultTo.x, kFaultTo.y)) >
                     4 * plan.lineWidth(mapdoc::picture::Role::Fault);
        for (const auto& label : plan.labels)
            clear = clear && distance(p, label.box.centre) > label.box.halfLength + label.box.halfHeight;
        if (!clear) continue;
        ++checked;
        // The tolerance of 12 allows for antialiasing at the line's edge.
        EXPECT_TRUE(rendered->showsNear(p, mapdoc::picture::kContourColor, 12))
            << "contour 200 at (" << m.x << ", " << m.y << "): " << text(rendered->pixel(p));
    }
    // Guards against a layout where every sample was skipped and nothing was checked.
    EXPECT_GT(checked, 0) << "no stretch of contour 200 away from its labels";

    // Every label is drawn: dark text inside a light halo, in its box.
    ASSERT_FALSE(plan.labels.empty());
    for (const auto& label : plan.labels) {
        bool dark = false, light = false;
        const auto& b = label.box;
        const double c = std::cos(b.angle), s = std::sin(b.angle);
        // Scans each label's rotated box every quarter pixel: u along the text, v across it,
        // turned by the box's angle into picture coordinates.
        for (double u = -b.halfLength; u <= b.halfLength; u += 0.25 / ppu)
            for (double v = -b.halfHeight; v <= b.halfHeight; v += 0.25 / ppu) {
                const Color got = rendered->pixel({b.centre.x + u * c - v * s, b.centre.y + u * s + v * c});
                // Dark is the contour colour within 40; light is any pixel above 215 in all three
                // channels. Both must occur inside the box.
                dark = dark || near(got, mapdoc::picture::kContourColor, 40);
                light = light || (got.r > 215 && got.g > 215 && got.b > 215);
            }
        EXPECT_TRUE(dark && light) << "label " << label.text << " at (" << b.centre.x << ", " << b.centre.y << ")";
    }

    // The colour bar: the ruler's top colour at its top, bottom at its bottom.
    const Box& bar = layout.colorBar;
    // The probes sit two pixels plus one layout unit inside the bar's ends, so they read the bar's
    // fill.
    const double inset = 2.0 / ppu + layout.unit;
    const Point top{(bar.x0 + bar.x1) / 2, bar.y0 + inset};
    const Point bottom{(bar.x0 + bar.x1) / 2, bar.y1 - inset};
    // The maximum 260 shows at the bar's top and the minimum 100 at its bottom.
    EXPECT_TRUE(near(rendered->pixel(top), ruler.colorAt(260), 8)) << text(rendered->pixel(top));
    EXPECT_TRUE(near(rendered->pixel(bottom), ruler.colorAt(100), 8)) << text(rendered->pixel(bottom));
}

TEST_P(PictureRendered, SameDocumentGivesSameBytes) {
    const auto doc = makeMap();
    TempDir dir;
    const std::string ext = std::string(".") + GetParam().name;
    // Two separately built copies of the map are written to two files, so equal bytes show the
    // output depends on the document alone.
    mapdoc::writePicture(*doc, dir.path("a" + ext), ext);
    mapdoc::writePicture(*makeMap(), dir.path("b" + ext), ext);
    const std::string a = readAll(dir.path("a" + ext));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == readAll(dir.path("b" + ext)));
    // Neither date may appear, since it would differ from run to run.
    EXPECT_EQ(a.find("CreationDate"), std::string::npos);
    EXPECT_EQ(a.find("ModDate"), std::string::npos);
}

// Each instance is named after its format, as in
// Formats/PictureRendered.SameDocumentGivesSameBytes/png.
INSTANTIATE_TEST_SUITE_P(Formats, PictureRendered, ::testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Label placement, on its own.

// Whether any two of the rectangles share a pixel: each is filled without
// antialiasing at half coverage, so a pixel covered twice reads full.
bool anyOverlap(const std::vector<LabelBox>& boxes, double width, double height) {
    // An 8-bit alpha surface, one byte per pixel, as large as the area.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(s);
    // Without antialiasing a pixel is either covered or not; ADD sums the 0.5 coverage, so one box
    // leaves about 128 and two leave 255, and only a value above 200 marks a pixel in two boxes.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    for (const LabelBox& b : boxes) {
        const auto c = b.corners();
        cairo_move_to(cr, c[0].x, c[0].y);
        for (int i = 1; i < 4; ++i) cairo_line_to(cr, c[i].x, c[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    bool overlap = false;
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < cairo_image_surface_get_height(s) && !overlap; ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s) && !overlap; ++x) overlap = data[y * stride + x] > 200;
    cairo_surface_destroy(s);
    return overlap;
}

// The text boxes alone (the placed boxes less their gap).
std::vector<LabelBox> textBoxes(const std::vector<LabelBox>& placed, double gap) {
    std::vector<LabelBox> out;
    // grown with a negative amount shrinks the box by the gap on each side, leaving the text's own
    // box, so the check lets gaps touch but not text.
    for (const LabelBox& b : placed) out.push_back(b.grown(-gap));
    return out;
}

Polyline straight(Point a, Point b, int pieces = 16) {
    Polyline line;
    // pieces + 1 evenly spaced vertices from a to b; one piece gives just the two ends.
    for (int i = 0; i <= pieces; ++i) line.push_back({a.x + (b.x - a.x) * i / pieces, a.y + (b.y - a.y) * i / pieces});
    return line;
}

Polyline wave(double y, double x0, double x1, double amplitude, double wavelength) {
    Polyline line;
    // 40 vertices per wavelength, from x0 up to the last step not past x1.
    for (double x = x0; x <= x1; x += wavelength / 40)
        line.push_back({x, y + amplitude * std::sin(2 * std::numbers::pi * x / wavelength)});
    return line;
}

Polyline circle(Point c, double r) {
    Polyline line;
    // 361 vertices a degree apart; the last repeats the first, so the circle is closed.
    for (int i = 0; i <= 360; ++i)
        line.push_back(
            {c.x + r * std::cos(i * std::numbers::pi / 180), c.y + r * std::sin(i * std::numbers::pi / 180)});
    return line;
}

double distanceToLine(Point p, const Polyline& line) {
    // The least distance to any of the line's segments; a line of one point has none and gives
    // infinity.
    double d = INFINITY;
    for (std::size_t i = 1; i < line.size(); ++i) d = std::min(d, distanceToSegment(p, line[i - 1], line[i]));
    return d;
}

// The placement area; labels must lie wholly inside it.
const Box kArea{0, 0, 1000, 1000};
// Text 40 by 14 with a gap of 2: a box of 44 by 18.
const LabelSize kSize{40, 14, 2};
// The placer's spacing along a line: a 1000-long line gets four labels.
constexpr double kSpacing = 250;

// Picture y runs downwards, so a line drawn down-right has angle +45 degrees. Labels keep angles
// in [-90, 90) degrees, so a vertical line in either direction gives -90 and reads upwards.
TEST(LabelPlacement, LinesWithRoomGetALabelReadingLeftToRight) {
    struct Case {
        const char* name;
        Polyline line;
        bool labelled;
        double angle;  // NaN: any
    };
    const double any = NAN;
    const Case cases[] = {
        {"horizontal, 400 long", straight({300, 500}, {700, 500}), true, 0.0},
        {"the same drawn right to left: not upside down", straight({700, 500}, {300, 500}), true, 0.0},
        {"down-right on screen at 45 degrees", straight({300, 300}, {600, 600}), true, std::numbers::pi / 4},
        {"up-right at 45 degrees", straight({300, 600}, {600, 300}), true, -std::numbers::pi / 4},
        {"vertical, drawn downwards: reads upwards", straight({500, 200}, {500, 700}), true, -std::numbers::pi / 2},
        {"vertical, drawn upwards", straight({500, 700}, {500, 200}), true, -std::numbers::pi / 2},
        {"gentle wave: amplitude 3, wavelength 300", wave(500, 100, 900, 3, 300), true, any},
        {"circle of radius 60: chord 44 bends 4 from the arc", circle({500, 500}, 60), true, any},
        {"46 long, just over the box's 44", straight({400, 500}, {446, 500}, 1), true, 0.0},
        {"40 long, shorter than the box", straight({400, 500}, {440, 500}, 1), false, any},
        {"tight zig-zag: amplitude 20 every 20", wave(500, 100, 900, 20, 20), false, any},
        {"outside the area", straight({1100, 500}, {1500, 500}), false, any},
        {"along the area's edge, 3 inside: the box would stick out", straight({100, 3}, {900, 3}), false, any},
        {"a single point", Polyline{{500, 500}}, false, any},
    };
    for (const Case& c : cases) {
        // A fresh placer per case, so no label of an earlier case blocks this one.
        LabelPlacer placer(kArea, kSpacing);
        placer.addObstacle(c.line, 7);  // its own line never blocks it
        const auto labels = placer.place(c.line, 7, kSize);
        // Only whether any label was placed is compared; how many depends on the line's length.
        EXPECT_EQ(!labels.empty(), c.labelled) << c.name;
        for (const LabelBox& b : labels) {
            EXPECT_GE(b.angle, -std::numbers::pi / 2) << c.name;
            EXPECT_LT(b.angle, std::numbers::pi / 2) << c.name;
            if (!std::isnan(c.angle)) {
                EXPECT_NEAR(b.angle, c.angle, 1e-9) << c.name;
            }
            // The label's centre lies within half the text height of its line.
            EXPECT_LE(distanceToLine(b.centre, c.line), kSize.height / 2) << c.name << ": the label sits on its line";
            // All four corners of every box lie inside the area.
            for (Point p : b.corners()) EXPECT_TRUE(kArea.contains(p)) << c.name;
        }
    }
}

TEST(LabelPlacement, LongLinesGetOneLabelPerSpacingNotCrowded) {
    // 1000 long with a spacing of 250: four labels, each pair at least half
    // a spacing apart.
    const Box area{0, 0, 1200, 400};
    LabelPlacer placer(area, kSpacing);
    const Polyline line = straight({100, 200}, {1100, 200});
    // The line is its own obstacle under id 0, which the placement under the same id ignores.
    placer.addObstacle(line, 0);
    const auto labels = placer.place(line, 0, kSize);
    ASSERT_EQ(labels.size(), 4u);
    // Consecutive labels are compared, as the placer returns them along the line.
    for (std::size_t i = 1; i < labels.size(); ++i)
        EXPECT_GE(distance(labels[i].centre, labels[i - 1].centre), kSpacing / 2);
}

TEST(LabelPlacement, ObstaclesKeepLabelsOff) {
    struct Case {
        double every;  // vertical obstacle lines this far apart across the labelled line
        bool labelled;
        const char* why;
    };
    const Case cases[] = {
        {30, false, "gaps of 30 are narrower than the 44 long box"},
        {100, true, "gaps of 100 hold it"},
    };
    // Each case starts a fresh placer with the same horizontal line at y = 500 from x = 50 to 950.
    for (const Case& c : cases) {
        LabelPlacer placer(kArea, kSpacing);
        const Polyline line = straight({50, 500}, {950, 500});
        placer.addObstacle(line, 0);
        std::vector<double> xs;
        // Vertical obstacles from x = 15 on, crossing the line at y = 500; their id 1 differs from
        // the line's 0, so each one blocks it.
        for (double x = 15; x < 1000; x += c.every) {
            xs.push_back(x);
            placer.addObstacle(straight({x, 300}, {x, 700}, 1), 1);
        }
        const auto labels = placer.place(line, 0, kSize);
        EXPECT_EQ(!labels.empty(), c.labelled) << c.why;
        // No obstacle may fall within half the box's length of its centre along x; the line is
        // horizontal, so that is the box's extent along it.
        for (const LabelBox& b : labels)
            for (double x : xs)
                EXPECT_FALSE(x >= b.centre.x - b.halfLength && x <= b.centre.x + b.halfLength)
                    << c.why << ": obstacle at x = " << x << " under the label at " << b.centre.x;
    }
}

TEST(LabelPlacement, CrowdedLinesNeverGetOverlappingLabels) {
    // Lines that cross and crowd each other: a star through the centre,
    // horizontal lines 12 apart (closer than a box is high) and concentric
    // circles. Placed with and without the lines as obstacles: either way no
    // two labels share a pixel.
    std::vector<Polyline> lines;
    // Twelve diameters of length 900 through (500, 500), 15 degrees apart, all crossing at the
    // centre.
    for (int k = 0; k < 12; ++k) {
        const double a = k * std::numbers::pi / 12;
        lines.push_back(straight({500 - 450 * std::cos(a), 500 - 450 * std::sin(a)},
                                 {500 + 450 * std::cos(a), 500 + 450 * std::sin(a)}));
    }
    // Horizontal lines at y = 50, 62, ..., 398.
    for (double y = 50; y < 400; y += 12) lines.push_back(straight({50, y}, {950, y}));
    // Circles of radius 60 to 435 around (500, 600); the larger ones leave the area.
    for (double r = 60; r < 450; r += 25) lines.push_back(circle({500, 600}, r));
    for (bool obstacles : {false, true}) {
        LabelPlacer placer(kArea, kSpacing);
        if (obstacles)
            for (std::size_t i = 0; i < lines.size(); ++i) placer.addObstacle(lines[i], static_cast<int>(i));
        // Labels collect in the placer across calls, and placed() returns all of them, so the
        // check below also covers labels of different lines.
        for (std::size_t i = 0; i < lines.size(); ++i) placer.place(lines[i], static_cast<int>(i), kSize);
        ASSERT_FALSE(placer.placed().empty());
        EXPECT_FALSE(anyOverlap(textBoxes(placer.placed(), kSize.gap), kArea.x1, kArea.y1))
            << (obstacles ? "with" : "without") << " obstacles";
        // The angle rule holds for every label, crowded or not.
        for (const LabelBox& b : placer.placed()) {
            EXPECT_GE(b.angle, -std::numbers::pi / 2);
            EXPECT_LT(b.angle, std::numbers::pi / 2);
        }
    }
}

TEST(LabelPlacement, SeparateLinesOfSufficientLengthAllGetLabels) {
    // Ten lines 60 apart, each longer than a box, with one another as
    // obstacles: every one has room and gets a label.
    LabelPlacer placer(kArea, kSpacing);
    std::vector<Polyline> lines;
    // Line k runs from (100 + 20k, 100 + 60k) to (300 + 50k, 130 + 60k): at least about 200 long,
    // each 60 above the last.
    for (int k = 0; k < 10; ++k)
        lines.push_back(straight({100.0 + 20 * k, 100.0 + 60 * k}, {300.0 + 50 * k, 130.0 + 60 * k}));
    for (std::size_t i = 0; i < lines.size(); ++i) placer.addObstacle(lines[i], static_cast<int>(i));
    // Each line is placed under its own id, so the other nine are obstacles to it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_FALSE(placer.place(lines[i], static_cast<int>(i), kSize).empty()) << "line " << i;
}

TEST(LabelGeometry, OverlapAndCrossing) {
    struct Case {
        LabelBox a, b;
        bool overlap;
        const char* why;
    };
    const double q = std::numbers::pi / 4;
    // Each box is centre, angle, half length and half height. Side by side: centres 15 apart
    // against half lengths of 10 + 10 = 20 overlap by 5; at 20 apart the ends only touch. One
    // above the other: 11 apart against 5 + 5.
    const Case cases[] = {
        {{{0, 0}, 0, 10, 5}, {{0, 0}, 0, 10, 5}, true, "the same box"},
        {{{0, 0}, 0, 10, 5}, {{15, 0}, 0, 10, 5}, true, "side by side, 5 deep into each other"},
        {{{0, 0}, 0, 10, 5}, {{20, 0}, 0, 10, 5}, false, "touching ends share no interior"},
        {{{0, 0}, 0, 10, 5}, {{0, 11}, 0, 10, 5}, false, "one above the other, 1 apart"},
        // A 45-degree square of half side 4 (corners 4 sqrt(2) = 5.66 from
        // its centre, along the axes) with its centre d beyond the box's
        // corner (10, 5) along the diagonal: the facing edge is
        // (2 d - 5.66) / sqrt(2) from the corner, and for d < 5.66 the
        // bounding boxes overlap.
        {{{0, 0}, 0, 10, 5}, {{10 + 4, 5 + 4}, q, 4, 4}, false, "rotated square off the corner (d = 4): 1.66 apart"},
        {{{0, 0}, 0, 10, 5}, {{10 + 2, 5 + 2}, q, 4, 4}, true, "rotated square over the corner (d = 2)"},
    };
    for (const Case& c : cases) {
        // Both argument orders must agree, so the test checks the overlap is symmetric.
        EXPECT_EQ(mapdoc::picture::overlaps(c.a, c.b), c.overlap) << c.why;
        EXPECT_EQ(mapdoc::picture::overlaps(c.b, c.a), c.overlap) << c.why << " (swapped)";
    }
    struct Crossing {
        Point a, b;
        bool crosses;
        const char* why;
    };
    const LabelBox box{{0, 0}, q, 10, 2};  // along the diagonal x = y
    // The box runs along x = y with half length 10; a segment on x + y = s meets its axis at (s /
    // 2, s / 2), s / sqrt(2) from the centre: 11.3 for s = 16, 5.66 for s = 8.
    const Crossing crossings[] = {
        {{-5, 5}, {5, -5}, true, "across the middle"},
        {{-20, 20}, {-10, 10}, false, "on the far side of the box's side"},
        {{1, 1}, {2, 2}, true, "wholly inside"},
        {{16, 0}, {0, 16}, false, "across the axis 11.3 from the centre, beyond the half length of 10"},
        {{8, 0}, {0, 8}, true, "across the axis 5.66 from the centre"},
    };
    // A segment counts whether it cuts the box's outline or lies wholly inside it.
    for (const Crossing& c : crossings) EXPECT_EQ(mapdoc::picture::crosses(box, c.a, c.b), c.crosses) << c.why;
}

TEST(LabelGeometry, ClipPolylineKeepsThePartsInside) {
    struct Case {
        const char* name;
        Polyline line;
        std::vector<Polyline> parts;
    };
    const Box box{0, 0, 10, 10};
    const Case cases[] = {
        {"inside: unchanged", {{1, 1}, {5, 5}, {9, 1}}, {{{1, 1}, {5, 5}, {9, 1}}}},
        {"across: cut at both sides", {{-5, 5}, {15, 5}}, {{{0, 5}, {10, 5}}}},
        {"out and back: two parts", {{5, 5}, {15, 5}, {15, 8}, {5, 8}}, {{{5, 5}, {10, 5}}, {{10, 8}, {5, 8}}}},
        {"outside: nothing", {{20, 20}, {30, 30}}, {}},
        {"a NaN vertex breaks the line",
         {{1, 1}, {2, 2}, {NAN, 3}, {4, 4}, {5, 5}},
         {{{1, 1}, {2, 2}}, {{4, 4}, {5, 5}}}},
    };
    for (const Case& c : cases) {
        // The line is cut where it crosses the box's edge, giving one part per stretch inside; the
        // crossing points are compared exactly.
        const auto parts = mapdoc::picture::clipPolyline(c.line, box);
        ASSERT_EQ(parts.size(), c.parts.size()) << c.name;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            ASSERT_EQ(parts[i].size(), c.parts[i].size()) << c.name;
            for (std::size_t k = 0; k < parts[i].size(); ++k) {
                EXPECT_DOUBLE_EQ(parts[i][k].x, c.parts[i][k].x) << c.name;
                EXPECT_DOUBLE_EQ(parts[i][k].y, c.parts[i][k].y) << c.name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The plan of the test map.

TEST(PicturePlan, EveryLabelledContourIsLabelledAndNoLabelsOverlap) {
    const auto doc = makeMap();
    for (Format format : {Format::Png, Format::Pdf}) {
        // The plan alone is checked, no picture is drawn; SVG is left out.
        const auto plan = mapdoc::picture::makePlan(*doc, format);
        std::vector<LabelBox> boxes;
        // Boxes are shrunk by their gap first, so gaps may touch while texts may not.
        for (const auto& label : plan.labels) boxes.push_back(label.box.grown(-label.gap));
        EXPECT_FALSE(anyOverlap(boxes, plan.layout.width, plan.layout.height));
        int labelled = 0;
        for (const auto& line : plan.lines) {
            if (line.role != mapdoc::picture::Role::Labelled) continue;
            ++labelled;
            EXPECT_FALSE(line.labels.empty());
        }
        // Only the three contours on the labelled layer have the labelled role, and each has at
        // least one label.
        EXPECT_EQ(labelled, 3) << "contours 160, 200 and 240";
        // No label lies across the fault: points along it stay out of every box.
        const Point a = plan.layout.toPicture(kFaultFrom.x, kFaultFrom.y);
        const Point b = plan.layout.toPicture(kFaultTo.x, kFaultTo.y);
        for (const auto& label : plan.labels)
            for (double t = 0; t <= 1; t += 0.001) {
                // The fault is sampled every 0.1% of its length.
                const Point p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
                const double dx = p.x - label.box.centre.x, dy = p.y - label.box.centre.y;
                // The sample's offset from the box's centre is turned into the box's axes: along
                // the text and across it.
                const double along = dx * std::cos(label.box.angle) + dy * std::sin(label.box.angle);
                const double across = -dx * std::sin(label.box.angle) + dy * std::cos(label.box.angle);
                // Strict comparisons, so a fault that only grazes a box's outline passes.
                EXPECT_FALSE(std::abs(along) < label.box.halfLength && std::abs(across) < label.box.halfHeight)
                    << "label " << label.text << " on the fault";
            }
    }
}

// A crowded map: a dome z = 3000 - sqrt((x - 5000)^2 + (1.3 (y - 4000))^2) / 4
// on 81 x 61 nodes from (1000, 1000), spacing 100, blank within 600 of
// (8000, 6000); its contours are the ellipses of radius 4 (3000 - L) along
// x, every 25 from 1700 to 2900, labelled every 100, most of them cut by the
// frame. A bent fault crosses them.
std::unique_ptr<Document> makeDome() {
    // A crowded map for the placer: many long labelled ellipses, most cut by the frame, with a
    // fault across them.
    auto doc = std::make_unique<Document>();
    auto grid = std::make_unique<Grid>();
    grid->create(81, 61, 1000, 1000, 100, 100);
    for (int i = 0; i < 81; ++i)
        for (int j = 0; j < 61; ++j)
            if (std::hypot(grid->x(i) - 8000, grid->y(j) - 6000) >= 600)
                grid->setValue(i, j, 3000 - std::hypot(grid->x(i) - 5000, 1.3 * (grid->y(j) - 4000)) / 4);
    // hypot(4000, 3900) / 4 = 1396.6, so zMin is about 1603.4; every corner of the grid is this
    // far from the dome's top.
    grid->zMin = 3000 - std::hypot(4000.0, 1.3 * 3000) / 4;  // the farthest corner, (9000, 7000)
    grid->zMax = 3000;
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    mesh->enableUpdateRuler(true);
    mesh->updateColorRuler();
    const double width = mesh->rect().width();
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    auto labels = std::make_unique<mapdoc::CurveDisplay>();
    auto inName = std::make_unique<mapdoc::CurveLabels>();
    // One three-hundredth of the mesh width, as in makeMap with factor 1.
    inName->textSize = width / 300;
    inName->gap = 0.06 * inName->textSize;
    labels->add(std::move(inName));
    doc->findAddLayer(kLabelLayer).setCurveDisplay(std::move(labels));
    for (int level = 1700; level <= 2900; level += 25) {
        auto c = std::make_unique<Curve>();
        // r = 4 (3000 - level) along x and r / 1.3 along y: 400 at level 2900, 5200 at 1700,
        // beyond the grid's 4000 to either side, which is why the frame cuts the outer ellipses.
        const double r = 4.0 * (3000 - level);
        // 721 vertices half a degree apart; the last repeats the first.
        for (int k = 0; k <= 720; ++k) {
            const double a = k * std::numbers::pi / 360;
            c->addPoint(5000 + r * std::cos(a), 4000 + r * std::sin(a) / 1.3, level);
        }
        c->name = std::to_string(level);
        // Every 100 from 1700 to 2900 is labelled: 13 of the 49 levels.
        const bool labelled = level % 100 == 0;
        c->attribute = labelled ? 1 : 0;
        doc->setElementLayer(doc->addElement(std::move(c)), labelled ? kLabelLayer : kPlainLayer);
    }
    auto fault = std::make_unique<Curve>();
    for (auto [x, y] : {std::pair{2000.0, 6500.0}, {3500.0, 4500.0}, {4200.0, 2000.0}}) fault->addPoint(x, y);
    doc->setElementLayer(doc->addElement(std::move(fault)), "断层");
    auto border = std::make_unique<Curve>();
    for (auto [x, y] : {std::pair{1200.0, 1200.0}, {8800.0, 1300.0}, {8900.0, 6800.0}, {1100.0, 6900.0}, {1200.0, 1200.0}})
        border->addPoint(x, y);
    doc->setElementLayer(doc->addElement(std::move(border)), "边界11");
    return doc;
}

TEST(PicturePlan, CrowdedMapLabelsEveryLabelledContourWithoutOverlaps) {
    const auto doc = makeDome();
    for (Format format : {Format::Png, Format::Pdf}) {
        // The same checks as for the test map, for both the PNG and the PDF plans.
        const auto plan = mapdoc::picture::makePlan(*doc, format);
        std::vector<LabelBox> boxes;
        for (const auto& label : plan.labels) {
            boxes.push_back(label.box.grown(-label.gap));
            EXPECT_GE(label.box.angle, -std::numbers::pi / 2);
            EXPECT_LT(label.box.angle, std::numbers::pi / 2);
        }
        EXPECT_FALSE(anyOverlap(boxes, plan.layout.width, plan.layout.height));
        for (const auto& line : plan.lines) {
            if (line.role != mapdoc::picture::Role::Labelled) continue;
            // The message counts the contour's parts, the pieces the frame left of it.
            EXPECT_FALSE(line.labels.empty()) << "a labelled contour of " << line.parts.size() << " parts";
        }
    }
}

TEST(PicturePlan, LabelSizesFollowTheLabelDisplay) {
    // Text size and gap are map units: in the picture they scale with the
    // map, so a display twice as large gives labels twice as large.
    for (double factor : {6.0, 12.0}) {
        // Factors 6 and 12 give texts of 24 and 48 map units on the 1200-wide mesh.
        const auto doc = makeMap({.labelSizeFactor = factor});
        const auto plan = mapdoc::picture::makePlan(*doc, Format::Png);
        // The mesh's width: its nodes run from 1000 to 2200.
        const double size = factor * 1200.0 / 300 * plan.layout.scale();
        ASSERT_FALSE(plan.labels.empty());
        for (const auto& label : plan.labels) {
            // The expected font size is the map size times layout.scale(), which turns map units
            // into picture units, so doubling the factor doubles it.
            EXPECT_NEAR(label.fontSize, size, 1e-9);
            EXPECT_NEAR(label.gap, 0.06 * size, 1e-9);
        }
    }
}

TEST(PicturePlan, ColourBarSpansTheNodeValuesWithTicksAtTheLabelledLevels) {
    // The grid's z range is wider than its values (the run's sample range
    // is): the bar spans the values 100..260, so its end colours appear on
    // the map, and its ticks are the labelled levels with their names.
    const auto doc = makeMap();
    // The mesh is the only element on its layer; its z range is widened and the ruler rebuilt to
    // match.
    mapdoc::Mesh& mesh = *doc->at(doc->elementsOnLayer("背景")[0]).mesh();
    mesh.grid()->zMin = 87.25;
    mesh.grid()->zMax = 301.5;
    mesh.updateColorRuler();
    const auto plan = mapdoc::picture::makePlan(*doc, Format::Png);
    // The plan takes its range from the node values, 100..260, not from the grid's wider zMin and
    // zMax.
    EXPECT_EQ(plan.zMin, 100.0);
    EXPECT_EQ(plan.zMax, 260.0);
    const Box& bar = plan.layout.colorBar;
    ASSERT_GT(bar.width(), 0.0);
    std::vector<std::string> texts;
    for (const auto& t : plan.barTicks) {
        if (t.text.empty()) continue;
        texts.push_back(t.text);
        // A tick at value v lies at bar.y1 - (v - 100) / 160 × height: 100 at the bottom, 260 at
        // the top, 200 at 62.5% of the way up.
        EXPECT_NEAR(t.at, bar.y1 - (std::stod(t.text) - 100) / 160 * bar.height(), 1e-9) << t.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"160", "200", "240"})) << "the plain levels 180 and 220 get none";

    // Without labelled levels: round values inside the range (a step of 20
    // for a range of 160), as the frame's ticks are.
    const auto bare = mapdoc::picture::makePlan(*makeMap({.contours = false}), Format::Png);
    // Ticks without text are skipped here too; only the texts are checked.
    texts.clear();
    for (const auto& t : bare.barTicks)
        if (!t.text.empty()) texts.push_back(t.text);
    ASSERT_GE(texts.size(), 3u);
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find('.'), std::string::npos) << t;
        // Every text is a whole multiple of 20 without a decimal point.
        EXPECT_EQ(std::fmod(std::stod(t), 20.0), 0.0) << t;
    }
}

TEST(PicturePlan, FrameTicksAreRoundCoordinatesWhereTheyLie) {
    const auto doc = makeMap();
    const auto plan = mapdoc::picture::makePlan(*doc, Format::Png);
    const auto& l = plan.layout;
    for (const auto* ticks : {&plan.xTicks, &plan.yTicks}) {
        // The same checks run for both axes; x tells which one this is.
        const bool x = ticks == &plan.xTicks;
        int texts = 0;
        for (const auto& t : *ticks) {
            if (t.text.empty()) continue;
            ++texts;
            const double v = std::stod(t.text);
            // A tick's place is its value mapped through toPicture on its own axis, to 1e-6.
            EXPECT_NEAR(x ? l.toPicture(v, 0).x : l.toPicture(0, v).y, t.at, 1e-6) << t.text;
            // Every texted tick lies within the map extent on its axis.
            EXPECT_GE(v, x ? l.extent.left : l.extent.bottom);
            EXPECT_LE(v, x ? l.extent.right : l.extent.top);
        }
        EXPECT_GE(texts, 3) << (x ? "x" : "y") << " axis";
    }
    // 950..2250 and 1950..2850 in steps of 100 (a round step near an eighth
    // of the frame): the first texts are 1000 and 2000.
    ASSERT_FALSE(plan.xTicks.empty());
    // The extent starts at 950 and 1950, half a cell before the first nodes, so the first
    // multiples of 100 are 1000 and 2000.
    EXPECT_EQ(plan.xTicks.front().text, "1000");
    EXPECT_EQ(plan.yTicks.front().text, "2000");
}

TEST(PicturePlan, CornerTicksKeepTheirTexts) {
    // The grid of a run with -d 100,100,900,700 and 101 columns: nodes every
    // 8 from 100, the frame half a cell beyond them. The first ticks, x 100
    // and y 100, lie 4 map units inside the corner they share; both texts
    // are kept, and they do not meet.
    Document doc;
    auto grid = std::make_unique<Grid>();
    // Nodes every 8 from 100: x runs to 100 + 100 × 8 = 900, y to 100 + 75 × 8 = 700, and the
    // frame starts 4 before each first node.
    grid->create(101, 76, 100, 100, 8, 8);
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc.setElementLayer(doc.addElement(std::move(mesh)), "背景");
    for (Format format : {Format::Png, Format::Pdf}) {
        const auto plan = mapdoc::picture::makePlan(doc, format);
        ASSERT_FALSE(plan.xTicks.empty());
        ASSERT_FALSE(plan.yTicks.empty());
        const auto& x = plan.xTicks.front();
        const auto& y = plan.yTicks.front();
        EXPECT_EQ(x.text, "100");
        EXPECT_EQ(y.text, "100");
        const Box& fr = plan.layout.frame;
        const double f = plan.layout.fontSize;
        // Each text's ink size at the layout's font size tells how far it reaches.
        const auto xInk = mapdoc::picture::measureText(x.text, f), yInk = mapdoc::picture::measureText(y.text, f);
        // The x text lies below the frame, the y text (read upwards) left of
        // it, each 0.8 f off it: they meet only if both reach that far
        // into the corner.
        const bool xInCorner = x.textAt - xInk.width / 2 < fr.x0 - 0.8 * f;
        const bool yInCorner = y.textAt + yInk.width / 2 > fr.y1 + 0.8 * f;
        EXPECT_FALSE(xInCorner && yInCorner);
        // The x text is centred close enough that it still covers its own tick.
        EXPECT_LE(std::abs(x.textAt - x.at), xInk.width / 2) << "the text spans its tick";
    }
}

TEST(PicturePlan, FrameKeepsTheGridsAspect) {
    struct Case {
        int xCount, yCount;
        double dx, dy;
        const char* name;
    };
    const Case cases[] = {
        {13, 9, 100, 100, "the test map"},
        {201, 51, 10, 10, "wide"},
        {21, 101, 10, 10, "tall"},
        {50, 50, 1, 1, "square"},
        {11, 11, 200, 50, "cells four times wider than high"},
    };
    for (const Case& c : cases) {
        Document doc;
        auto grid = std::make_unique<Grid>();
        grid->create(c.xCount, c.yCount, 0, 0, c.dx, c.dy);
        auto mesh = std::make_unique<mapdoc::Mesh>();
        mesh->setGrid(std::move(grid));
        doc.setElementLayer(doc.addElement(std::move(mesh)), "背景");
        // Nodes with a half cell around them.
        const double aspect = (c.xCount * c.dx) / (c.yCount * c.dy);
        // Each node owns a cell dx by dy, so the frame spans xCount × dx by yCount × dy: 11 × 200
        // by 11 × 50 is 2200 by 550, aspect 4.
        for (auto [format, longSide] : {std::pair{Format::Png, 2000.0}, {Format::Pdf, 842.0}, {Format::Svg, 842.0}}) {
            const auto plan = mapdoc::picture::makePlan(doc, format);
            const Box& f = plan.layout.frame;
            // The tolerance allows a unit of rounding on the short side, which moves the ratio by
            // about aspect / short side.
            EXPECT_NEAR(f.width() / f.height(), aspect, aspect / std::min(f.width(), f.height())) << c.name;
            // The long side is fixed per format: 2000 for the PNG, 842 for the PDF and SVG.
            EXPECT_DOUBLE_EQ(std::max(plan.layout.width, plan.layout.height), longSide) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// The fill at faults and borders.

// A 21 x 21 grid from (0, 0), spacing 10, holding z = 100 + 0.2 x + 0.1 y
// left of the fault x = 100 - y / 5 and 60 more right of it. The fault
// passes exactly through the nodes (90, 50), (80, 100), (70, 150) and
// (60, 200), which hold the mean of the two sides, as the gridding leaves
// them.
const Point kThrowFrom{100, 0}, kThrowTo{60, 200};

// orientation is 0 for a point on the fault's line and positive on the side throwLeft covers; the
// check at the probes confirms which side that is.
int throwSide(double x, double y) { return mapdoc::orientation(kThrowFrom, kThrowTo, {x, y}); }
double throwLeft(double x, double y) { return 100 + 0.2 * x + 0.1 * y; }
double throwRight(double x, double y) { return throwLeft(x, y) + 60; }

TEST(PictureFill, SplitsAtTheFaultAndShowsNoMeanOnIt) {
    Document doc;
    auto grid = std::make_unique<Grid>();
    grid->create(21, 21, 0, 0, 10, 10);
    int onFault = 0;
    for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i) {
            const double x = grid->x(i), y = grid->y(j);
            const int side = throwSide(x, y);
            onFault += side == 0 ? 1 : 0;
            // Nodes on the fault get the mean of both sides, the values the fill must not show
            // beside them.
            grid->setValue(i, j, side == 0 ? (throwLeft(x, y) + throwRight(x, y)) / 2
                                 : side > 0 ? throwLeft(x, y)
                                            : throwRight(x, y));
        }
    // x = 100 - y / 5 meets a node wherever y is a multiple of 50: x 100, 90, 80, 70, 60, nodes i
    // = 10 down to 6.
    ASSERT_EQ(onFault, 5) << "nodes (10, 0), (9, 5), (8, 10), (7, 15), (6, 20)";
    Curve fault;
    fault.addPoint(kThrowFrom.x, kThrowFrom.y);
    fault.addPoint(kThrowTo.x, kThrowTo.y);
    // The grid is told of the fault, so the fill can keep the two sides apart.
    grid->addFault(fault);
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    mesh->enableUpdateRuler(true);
    mesh->updateColorRuler();
    // A reference kept before the mesh moves into the document, for its grid and ruler below.
    const mapdoc::Mesh& shown = *mesh;
    doc.setElementLayer(doc.addElement(std::move(mesh)), "背景");
    const auto plan = mapdoc::picture::makePlan(doc, Format::Png);
    const auto& l = plan.layout;
    // The fill alone, drawn at scale 1.0, wrapped so cairo destroys the surface on every path out
    // of the test.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        mapdoc::picture::fillImage(*shown.grid(), shown.colorRuler(), l, 1.0), &cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    const auto pixel = [&](Point m) {
        const Point p = l.toPicture(m.x, m.y);
        // The fill image starts at the frame's corner, so picture coordinates are shifted by the
        // frame's origin; each pixel is a 4-byte word with alpha on top.
        const int px = static_cast<int>(p.x - l.frame.x0), py = static_cast<int>(p.y - l.frame.y0);
        const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + py * stride + 4 * px);
        return Color{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 24)};
    };
    // Probes 1.5 map units either side of the fault, beside nodes on it and
    // between them: each shows its own side's surface, within the slope
    // over a cell (0.22 x 14 = 3, a few colour steps), never the other
    // side's or the mean (30 and 60 away).
    const double ux = kThrowTo.x - kThrowFrom.x, uy = kThrowTo.y - kThrowFrom.y, len = std::hypot(ux, uy);
    // The fault's direction turned a quarter turn, at unit length; stepping along it reaches the
    // side orientation calls positive.
    const Point normalLeft{-uy / len, ux / len};
    int probes = 0;
    // y from 20 to 176.25 in steps of 6.25 gives 26 places on the fault, so 52 probes with both
    // sides.
    for (double y = 20; y <= 180; y += 6.25) {
        const Point on{100 - y / 5, y};
        for (int side : {1, -1}) {
            const Point m{on.x + 1.5 * side * normalLeft.x, on.y + 1.5 * side * normalLeft.y};
            // Confirms the probe lies on the side it is meant to, so each expectation compares
            // with the right surface.
            ASSERT_EQ(throwSide(m.x, m.y), side);
            const double own = side > 0 ? throwLeft(m.x, m.y) : throwRight(m.x, m.y);
            const Color got = pixel(m);
            // A tolerance of 12 covers the slope over a cell, well short of the 30 to the mean or
            // 60 to the other side.
            EXPECT_TRUE(near(got, shown.colorRuler().colorAt(own), 12))
                << "(" << m.x << ", " << m.y << "): " << text(got) << ", own side " << text(shown.colorRuler().colorAt(own));
            ++probes;
        }
    }
    EXPECT_GT(probes, 40);
}

TEST(PictureFill, ClippedToTheBorder) {
    // A border with a slanted top edge, y = 75 - 0.45 x, over a grid of 11 x
    // 11 nodes, spacing 10; nodes outside it are blank, as the tool leaves
    // them. The fill ends at the border line: none beyond it, none missing
    // inside it where the nearest node is outside.
    auto doc = std::make_unique<Document>();
    auto grid = std::make_unique<Grid>();
    grid->create(11, 11, 0, 0, 10, 10);
    auto border = std::make_unique<Curve>();
    // The border's top edge runs from (100, 30) to (0, 75), the line y = 75 - 0.45 x.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 30.0}, {0.0, 75.0}, {0.0, 0.0}}) border->addPoint(x, y);
    border->updateExtent();
    for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 11; ++i)
            grid->setValue(i, j, border->isInside(grid->x(i), grid->y(j)) ? 100 + grid->x(i) : Grid::kBlank);
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    mesh->enableUpdateRuler(true);
    mesh->updateColorRuler();
    // The ruler is copied before the mesh moves into the document.
    const mapdoc::ColorRuler ruler = mesh->colorRuler();
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    doc->setElementLayer(doc->addElement(std::move(border)), "边界11");
    TempDir dir;
    mapdoc::writePicture(*doc, dir.path("map.png"), ".png");
    const Raster raster(dir.path("map.png"));
    ASSERT_FALSE(raster.empty());
    const auto plan = mapdoc::picture::makePlan(*doc, Format::Png);
    struct Case {
        Point map;
        bool filled;
        const char* why;
    };
    const Case cases[] = {
        {{30, 63}, false, "above the edge (61.5 there), nearest node (30, 60) inside: no spill"},
        {{75, 44}, false, "above the edge (41.25), nearest node (70, 40) inside"},
        {{20, 65.5}, true, "below the edge (66), nearest node (20, 70) outside: filled to the line"},
        {{60, 47.5}, true, "below the edge (48), nearest node (60, 50) outside"},
        {{50, 20}, true, "well inside"},
    };
    for (const Case& c : cases) {
        const Point p = plan.layout.toPicture(c.map.x, c.map.y);
        // The PNG is one pixel per picture unit, so the picture point indexes the raster directly.
        const Color got = raster.at(static_cast<int>(p.x), static_cast<int>(p.y));
        if (c.filled) {
            EXPECT_TRUE(near(got, ruler.colorAt(100 + c.map.x), 12)) << c.why << ": " << text(got);
        } else {
            // Zero tolerance: outside the border the pixel must be fully transparent.
            EXPECT_TRUE(near(got, kTransparent, 0)) << c.why << ": " << text(got);
        }
    }
}

// ---------------------------------------------------------------------------
// Maps that lack something still draw.

TEST(PictureEdges, MapsWithoutPartsStillDraw) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Document>()> make;
        Point probe;                                                  // a map point
        std::function<Color(const mapdoc::picture::Plan&)> expected;  // its colour in the PNG
    };
    auto rulerAt = [](double z) {
        // The colour is looked up when the plan exists, since the ruler it needs belongs to the
        // mesh the plan finds in each case's own document.
        return [z](const mapdoc::picture::Plan& p) { return p.rulerMesh->colorRuler().colorAt(z); };
    };
    // A colour that needs no plan.
    auto fixed = [](Color c) { return [c](const mapdoc::picture::Plan&) { return c; }; };
    const Case cases[] = {
        {"no contours", [] { return makeMap({.contours = false}); }, kMaxNode, rulerAt(260)},
        {"no faults: the fault's place, a quarter along it, shows the fill",
         [] { return makeMap({.faults = false}); },
         {1550, 2250},
         rulerAt(plane(1550, 2250))},
        {"no border, no faults, no contours",
         [] { return makeMap({.contours = false, .faults = false, .border = false}); }, kMaxNode, rulerAt(260)},
        {"all nodes blank: node (1, 3) transparent",
         [] { return makeMap({.allBlank = true}); },
         {1100, 2300},
         fixed(kTransparent)},
        {"one row: 13 nodes along x",
         [] { return makeMap({.yCount = 1, .contours = false}); },
         {2200, 2000},
         rulerAt(plane(2200, 2000))},
        {"one column",
         [] { return makeMap({.xCount = 1, .contours = false}); },
         {1000, 2800},
         rulerAt(plane(1000, 2800))},
        {"one node: a flat range",
         [] { return makeMap({.xCount = 1, .yCount = 1, .contours = false, .faults = false}); },
         {1000, 2000},
         rulerAt(100)},
        {"curves only, no mesh",
         [] {
             auto doc = std::make_unique<Document>();
             auto fault = std::make_unique<Curve>();
             fault->addPoint(0, 0);
             fault->addPoint(100, 50);
             doc->setElementLayer(doc->addElement(std::move(fault)), "断层");
             return doc;
         },
         {50, 25},
         fixed(mapdoc::picture::kFaultColor)},
    };
    for (const Case& c : cases) {
        const auto doc = c.make();
        TempDir dir;
        for (const char* ext : {".png", ".pdf", ".svg"}) {
            // Each case must write all three formats without an exception and leave a file that is
            // not empty.
            ASSERT_NO_THROW(mapdoc::writePicture(*doc, dir.path(std::string("map") + ext), ext)) << c.name << ext;
            EXPECT_GT(fs::file_size(dir.path(std::string("map") + ext)), 0u) << c.name << ext;
        }
        const auto plan = mapdoc::picture::makePlan(*doc, Format::Png);
        const Raster raster(dir.path("map.png"));
        ASSERT_FALSE(raster.empty()) << c.name;
        // The PNG's size is the layout's, rounded up to whole pixels.
        EXPECT_EQ(raster.width(), static_cast<int>(std::ceil(plan.layout.width))) << c.name;
        EXPECT_EQ(raster.height(), static_cast<int>(std::ceil(plan.layout.height))) << c.name;
        const Point p = plan.layout.toPicture(c.probe.x, c.probe.y);
        const Color got = raster.at(static_cast<int>(p.x), static_cast<int>(p.y));
        EXPECT_TRUE(near(got, c.expected(plan), 6))
            << c.name << ": " << text(got) << ", expected " << text(c.expected(plan));
    }
}

TEST(PictureEdges, FailuresAreSaveErrorsAndLeaveNoFile) {
    TempDir dir;
    const auto map = makeMap();
    // A document with no elements at all, which holds nothing to draw.
    const Document empty;
    struct Case {
        const char* name;
        const Document* doc;
        std::string path;
        const char* ext;
        const char* cause;
    };
    const Case cases[] = {
        {"an extension no picture has", map.get(), dir.path("map.bmp"), ".bmp", "no picture format for the extension"},
        {"an empty document", &empty, dir.path("empty.png"), ".png", "the document holds nothing to draw"},
        {"PNG into a missing folder", map.get(), dir.path("missing/map.png"), ".png", ""},
        {"PDF into a missing folder", map.get(), dir.path("missing/map.pdf"), ".pdf", ""},
        {"SVG into a missing folder", map.get(), dir.path("missing/map.svg"), ".svg", ""},
    };
    for (const Case& c : cases) {
        try {
            mapdoc::writePicture(*c.doc, c.path, c.ext);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const mapdoc::SaveError& e) {
            const std::string message = e.what();
            // Every failure begins with the same prefix naming the target path.
            EXPECT_EQ(message.rfind("Can't save map document " + c.path + ": ", 0), 0u) << c.name << ": " << message;
            EXPECT_NE(message.find(c.cause), std::string::npos) << c.name << ": " << message;
        }
        // A failed save leaves no file, not even a partial one.
        EXPECT_FALSE(fs::exists(c.path)) << c.name;
    }
    // A directory of that name is left alone.
    fs::create_directories(dir.path("folder.png"));
    // A directory at the target path fails the save and survives it.
    EXPECT_THROW(mapdoc::writePicture(*map, dir.path("folder.png"), ".png"), mapdoc::SaveError);
    EXPECT_TRUE(fs::is_directory(dir.path("folder.png")));
}

TEST(SvgIds, NumberedIdsAreRenamedInOrderOfDefinition) {
    struct Case {
        const char* in;
        const char* out;
        const char* why;
    };
    // Numbered ids are renamed 1, 2, ... in the order they are defined, and every reference
    // follows its id, in an attribute or inside url(); glyph ids and references to ids never
    // defined are left as they are.
    const Case cases[] = {
        {R"(<g id="surface9"><image id="image13"/><use xlink:href="#image13"/></g>)",
         R"(<g id="surface1"><image id="image1"/><use xlink:href="#image1"/></g>)", "a surface and its image"},
        {R"x(<clipPath id="clip5"/><g clip-path="url(#clip5)"/>)x",
         R"x(<clipPath id="clip1"/><g clip-path="url(#clip1)"/>)x", "a reference inside url()"},
        {R"(<image id="image7"/><image id="image3"/><use xlink:href="#image3"/>)",
         R"(<image id="image1"/><image id="image2"/><use xlink:href="#image2"/>)", "numbered by definition, not value"},
        {R"(<symbol id="glyph0-1"/><use xlink:href="#glyph0-1"/>)",
         R"(<symbol id="glyph0-1"/><use xlink:href="#glyph0-1"/>)",
         "glyph ids are cairo's own per document: unchanged"},
        {R"(<use xlink:href="#surface3"/>)", R"(<use xlink:href="#surface3"/>)", "a name never defined: unchanged"},
    };
    for (const Case& c : cases) EXPECT_EQ(mapdoc::picture::renumberSvgIds(c.in), c.out) << c.why;
}

}  // namespace
