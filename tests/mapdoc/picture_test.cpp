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

#include "../../mapdoc/src/picture_labels.h"
#include "../../mapdoc/src/picture_plan.h"
#include "mapdoc/document.h"
#include "mapdoc/picture.h"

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

const std::string kLabelLayer = "Layer:\\等值线\\标注";
const std::string kPlainLayer = "Layer:\\等值线\\无标注";

double plane(double x, double y) { return 100 + 0.1 * (x - 1000) + 0.05 * (y - 2000); }

// The level's contour inside the grid's nodes, a vertex every 50 along y.
Curve contour(double level) {
    Curve c;
    for (double y = 2000; y <= 2800; y += 50) {
        const double x = 1000 + 10 * (level - 100) - 0.5 * (y - 2000);
        if (x >= 1000 && x <= 2200) c.addPoint(x, y, level);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%g", level);
    c.name = name;
    c.updateExtent();
    return c;
}

struct MapOptions {
    int xCount = 13;
    int yCount = 9;
    bool blankNode = true;
    bool allBlank = false;
    bool contours = true;
    bool faults = true;
    bool border = true;
    double labelSizeFactor = 1.0;  // times the usual mesh width / 300
};

const Point kFaultFrom{1500, 2100}, kFaultTo{1700, 2700};
const Point kBlankNode{1200, 2600};
const Point kMaxNode{2200, 2800};

// The document the tool writes, with the layers and displays it gives them.
std::unique_ptr<Document> makeMap(const MapOptions& o = {}) {
    auto doc = std::make_unique<Document>();
    auto grid = std::make_unique<Grid>();
    grid->create(o.xCount, o.yCount, 1000, 2000, 100, 100);
    double zMin = INFINITY, zMax = -INFINITY;
    for (int i = 0; i < o.xCount; ++i)
        for (int j = 0; j < o.yCount; ++j) {
            const double z = plane(grid->x(i), grid->y(j));
            zMin = std::min(zMin, z);
            zMax = std::max(zMax, z);
            if (!o.allBlank && !(o.blankNode && i == 2 && j == 6)) grid->setValue(i, j, z);
        }
    grid->zMin = zMin;
    grid->zMax = zMax;
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    mesh->enableUpdateRuler(true);
    mesh->updateColorRuler();
    const double width = mesh->rect().width();
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    doc->findAddLayer("边界11");
    if (o.border) {
        auto border = std::make_unique<Curve>();
        for (auto [x, y] : {std::pair{960.0, 1960.0}, {2240.0, 1960.0}, {2240.0, 2840.0}, {960.0, 2840.0}, {960.0, 1960.0}})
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
        labels->enableDrawSourceCurve(false);
        auto inName = std::make_unique<mapdoc::CurveLabels>();
        inName->textSize = o.labelSizeFactor * width / 300;
        inName->gap = 0.06 * inName->textSize;
        labels->add(std::move(inName));
        doc->findAddLayer(kLabelLayer).setCurveDisplay(std::move(labels));
        auto plain = std::make_unique<mapdoc::CurveDisplay>();
        plain->enableDrawSourceCurve(false);
        plain->add(std::make_unique<mapdoc::CurveProperties>());
        doc->findAddLayer(kPlainLayer).setCurveDisplay(std::move(plain));
        for (double level : {160.0, 180.0, 200.0, 220.0, 240.0}) {
            auto c = std::make_unique<Curve>(contour(level));
            const bool labelled = level == 160 || level == 200 || level == 240;
            c->attribute = labelled ? 1 : 0;
            doc->setElementLayer(doc->addElement(std::move(c)), labelled ? kLabelLayer : kPlainLayer);
        }
    }
    return doc;
}

// A fresh directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "halvern_picture_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool haveProgram(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A picture read back: straight (not premultiplied) RGBA per pixel.
class Raster {
public:
    explicit Raster(const std::string& png) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(s);
            width_ = cairo_image_surface_get_width(s);
            height_ = cairo_image_surface_get_height(s);
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            const cairo_format_t format = cairo_image_surface_get_format(s);
            pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x) {
                    std::uint32_t v = 0;
                    if (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32)
                        v = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
                    if (format == CAIRO_FORMAT_RGB24) v |= 0xff000000u;
                    const int a = static_cast<int>(v >> 24);
                    auto straight = [&](int shift) {
                        const int c = static_cast<int>((v >> shift) & 0xff);
                        return static_cast<std::uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
                    };
                    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
                        Color{straight(16), straight(8), straight(0), static_cast<std::uint8_t>(a)};
                }
        }
        cairo_surface_destroy(s);
    }
    bool empty() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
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

bool near(const Color& a, const Color& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

std::string text(const Color& c) {
    std::ostringstream s;
    s << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
    return s.str();
}

// A rendered picture: the raster, its pixels per picture unit, and the
// colour a blank node shows through.
struct Rendered {
    Raster raster;
    double pixelsPerUnit;
    Color blank;
    Color pixel(Point picturePoint) const {
        return raster.at(static_cast<int>(std::floor(picturePoint.x * pixelsPerUnit)),
                         static_cast<int>(std::floor(picturePoint.y * pixelsPerUnit)));
    }
    // Whether a pixel within one pixel of the point has the colour.
    bool showsNear(Point picturePoint, const Color& c, int tolerance) const {
        const int x = static_cast<int>(std::floor(picturePoint.x * pixelsPerUnit));
        const int y = static_cast<int>(std::floor(picturePoint.y * pixelsPerUnit));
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
    mapdoc::writePicture(doc, file, ".png");
    return Rendered{Raster(file), 1.0, kTransparent};
}

// The PDF rasterised by pdftoppm at 216 dpi: three pixels per point.
std::optional<Rendered> renderPdf(const Document& doc, const TempDir& dir) {
    const std::string file = dir.path("map.pdf");
    mapdoc::writePicture(doc, file, ".pdf");
    const std::string command =
        "pdftoppm -png -r 216 -singlefile '" + file + "' '" + dir.path("pdf") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "pdftoppm failed: " << command;
    return Rendered{Raster(dir.path("pdf.png")), 3.0, kWhite};
}

// The SVG in a page of magenta background, shown by headless Chromium at two
// pixels per point, so a blank node shows magenta where the SVG leaves it
// transparent.
std::optional<Rendered> renderSvg(const Document& doc, const TempDir& dir) {
    if (!haveProgram("chromium")) return std::nullopt;
    const std::string file = dir.path("map.svg");
    mapdoc::writePicture(doc, file, ".svg");
    const auto plan = mapdoc::picture::makePlan(doc, Format::Svg);
    const int w = static_cast<int>(std::ceil(plan.layout.width * 2));
    const int h = static_cast<int>(std::ceil(plan.layout.height * 2));
    {
        std::ofstream page(dir.path("page.html"));
        page << "<!DOCTYPE html><html><body style=\"margin:0;background:#ff00ff\"><img src=\"map.svg\" "
             << "style=\"display:block;width:" << plan.layout.width * 2 << "px;height:" << plan.layout.height * 2
             << "px\"></body></html>";
    }
    fs::create_directories(dir.path("profile"));
    // timeout only guards against a browser that never exits.
    const std::string command =
        "timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
        "--force-device-scale-factor=1 --user-data-dir='" + dir.path("profile") + "' --screenshot='" +
        dir.path("svg.png") + "' --window-size=" + std::to_string(w) + "," + std::to_string(h) + " 'file://" +
        dir.path("page.html") + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "chromium failed: " << command;
    return Rendered{Raster(dir.path("svg.png")), 2.0, kMagenta};
}

struct Renderer {
    const char* name;
    Format format;
    std::function<std::optional<Rendered>(const Document&, const TempDir&)> render;
};

const Renderer kRenderers[] = {
    {"png", Format::Png, renderPng},
    {"pdf", Format::Pdf, renderPdf},
    {"svg", Format::Svg, renderSvg},
};

class PictureRendered : public ::testing::TestWithParam<Renderer> {};

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The distance from p to the segment ab.
double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return distance(p, {a.x + t * dx, a.y + t * dy});
}

TEST_P(PictureRendered, PixelsAtKnownMapPositions) {
    const auto doc = makeMap();
    TempDir dir;
    const auto rendered = GetParam().render(*doc, dir);
    if (!rendered) GTEST_SKIP() << "chromium is not installed";
    ASSERT_FALSE(rendered->raster.empty());
    const auto plan = mapdoc::picture::makePlan(*doc, GetParam().format);
    const auto& layout = plan.layout;
    const double ppu = rendered->pixelsPerUnit;
    EXPECT_NEAR(rendered->raster.width(), layout.width * ppu, 1.0);
    EXPECT_NEAR(rendered->raster.height(), layout.height * ppu, 1.0);

    const mapdoc::ColorRuler& ruler = plan.rulerMesh->colorRuler();
    struct Case {
        Point map;
        Color expected;
        const char* what;
    };
    const Case cases[] = {
        {{(kFaultFrom.x + kFaultTo.x) / 2, (kFaultFrom.y + kFaultTo.y) / 2}, mapdoc::picture::kFaultColor,
         "the fault's middle: fault colour, drawn above the plain contour 180 through it"},
        {kMaxNode, ruler.colorAt(260), "the grid's maximum, node (12, 8): the ruler's top colour"},
        {{1000, 2000}, ruler.colorAt(100), "node (0, 0), the minimum: the ruler's bottom colour"},
        {kBlankNode, rendered->blank, "blank node (2, 6): the page behind shows through (white on a PDF)"},
        {{1100, 2300}, ruler.colorAt(plane(1100, 2300)), "node (1, 3), away from every line: its own value"},
    };
    for (const Case& c : cases) {
        const Color got = rendered->pixel(layout.toPicture(c.map.x, c.map.y));
        EXPECT_TRUE(near(got, c.expected, 6)) << c.what << ": got " << text(got) << ", expected " << text(c.expected);
    }

    // Contour 200 (labelled) in its own colour, away from its labels, the
    // fault and the frame.
    const Curve line = contour(200);
    int checked = 0;
    for (double t = 0.05; t < 1.0; t += 0.05) {
        const Point m{line.x.front() + t * (line.x.back() - line.x.front()),
                      line.y.front() + t * (line.y.back() - line.y.front())};
        const Point p = layout.toPicture(m.x, m.y);
        bool clear = distanceToSegment(p, layout.toPicture(kFaultFrom.x, kFaultFrom.y),
                                       layout.toPicture(kFaultTo.x, kFaultTo.y)) > 4 * plan.lineWidth(mapdoc::picture::Role::Fault);
        for (const auto& label : plan.labels)
            clear = clear && distance(p, label.box.centre) > label.box.halfLength + label.box.halfHeight;
        if (!clear) continue;
        ++checked;
        EXPECT_TRUE(rendered->showsNear(p, mapdoc::picture::kContourColor, 12))
            << "contour 200 at (" << m.x << ", " << m.y << "): " << text(rendered->pixel(p));
    }
    EXPECT_GT(checked, 0) << "no stretch of contour 200 away from its labels";

    // Every label is drawn: dark text inside a light halo, in its box.
    ASSERT_FALSE(plan.labels.empty());
    for (const auto& label : plan.labels) {
        bool dark = false, light = false;
        const auto& b = label.box;
        const double c = std::cos(b.angle), s = std::sin(b.angle);
        for (double u = -b.halfLength; u <= b.halfLength; u += 0.25 / ppu)
            for (double v = -b.halfHeight; v <= b.halfHeight; v += 0.25 / ppu) {
                const Color got = rendered->pixel({b.centre.x + u * c - v * s, b.centre.y + u * s + v * c});
                dark = dark || near(got, mapdoc::picture::kContourColor, 40);
                light = light || (got.r > 215 && got.g > 215 && got.b > 215);
            }
        EXPECT_TRUE(dark && light) << "label " << label.text << " at (" << b.centre.x << ", " << b.centre.y << ")";
    }

    // The colour bar: the ruler's top colour at its top, bottom at its bottom.
    const Box& bar = layout.colorBar;
    const double inset = 2.0 / ppu + layout.unit;
    const Point top{(bar.x0 + bar.x1) / 2, bar.y0 + inset};
    const Point bottom{(bar.x0 + bar.x1) / 2, bar.y1 - inset};
    EXPECT_TRUE(near(rendered->pixel(top), ruler.colorAt(260), 8)) << text(rendered->pixel(top));
    EXPECT_TRUE(near(rendered->pixel(bottom), ruler.colorAt(100), 8)) << text(rendered->pixel(bottom));
}

TEST_P(PictureRendered, SameDocumentGivesSameBytes) {
    const auto doc = makeMap();
    TempDir dir;
    const std::string ext = std::string(".") + GetParam().name;
    mapdoc::writePicture(*doc, dir.path("a" + ext), ext);
    mapdoc::writePicture(*makeMap(), dir.path("b" + ext), ext);
    const std::string a = readAll(dir.path("a" + ext));
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == readAll(dir.path("b" + ext)));
    EXPECT_EQ(a.find("CreationDate"), std::string::npos);
    EXPECT_EQ(a.find("ModDate"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureRendered, ::testing::ValuesIn(kRenderers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
