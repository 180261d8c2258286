// Notation: f is the picture's font size for frame and bar texts; u a
// thousandth of the picture's long side.
#include "picture_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace mapdoc::picture {

namespace {

constexpr std::string_view kFaultLayer = "断层";
constexpr std::string_view kBorderLayer = "边界11";

struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Fixed decimals, so neighbouring ticks read alike; never "-0".
std::string fixedText(double v, int decimals) {
    if (v == 0.0) v = 0.0;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    std::string text(buffer, r.ptr);
    if (text.find_first_not_of("-0.") == std::string::npos)
        text = decimals > 0 ? "0." + std::string(decimals, '0') : "0";
    return text;
}

// Six significant digits, like printf's %g.
std::string valueText(double v) {
    if (v == 0.0) v = 0.0;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

// A step of 1, 2 or 5 times a power of ten near range / count.
double niceStep(double range, double count) {
    const double raw = range / std::max(count, 1.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n < 1.5 ? 1.0 : n < 3.5 ? 2.0 : n < 7.5 ? 5.0 : 10.0) * magnitude;
}

struct Style {
    Role role;
    const CurveLabels* labels;  // for labelled lines
};

// How the curves of the element's layer are shown, or false when they are
// not: a layer display that shows neither the source curve nor any
// embellishment hides them. Labels and plain properties both draw the line.
bool styleOf(const Element& element, Style& style) {
    style = {Role::Plain, nullptr};
    const Layer* layer = element.layer();
    if (layer == nullptr) return true;
    if (layer->path() == kFaultLayer) {
        style.role = Role::Fault;
        return true;
    }
    if (layer->path() == kBorderLayer) {
        style.role = Role::Border;
        return true;
    }
    const CurveDisplay* display = layer->curveDisplay();
    if (display == nullptr) return true;
    for (const auto& item : display->embellishments())
        if (const auto* labels = dynamic_cast<const CurveLabels*>(item.get())) {
            style = {Role::Labelled, labels};
            return true;
        }
    return display->drawSourceCurve() || !display->embellishments().empty();
}

struct Source {
    const Curve* curve;
    Style style;
};

// The extent the frame shows: every grid with half a cell around its nodes
// (so each node's cell is whole and a one-row grid still has a height), or,
// without a grid, the curves. A flat extent gets a height (or width) of a
// tenth of its other side.
Rect mapExtent(const std::vector<const Mesh*>& meshes, const std::vector<Source>& sources) {
    Rect r;
    for (const Mesh* mesh : meshes) {
        const Grid& g = *mesh->grid();
        r.add(g.xMin() - g.dx() / 2, g.yMin() - g.dy() / 2);
        r.add(g.xMax() + g.dx() / 2, g.yMax() + g.dy() / 2);
    }
    if (r.empty())
        for (const Source& s : sources)
            for (std::size_t i = 0; i < s.curve->size(); ++i)
                if (std::isfinite(s.curve->x[i]) && std::isfinite(s.curve->y[i])) r.add(s.curve->x[i], s.curve->y[i]);
    if (r.empty()) throw std::invalid_argument("the document holds nothing to draw");
    if (!(r.width() > 0.0) && !(r.height() > 0.0)) {
        r.add(r.left - 0.5, r.bottom - 0.5);
        r.add(r.right + 0.5, r.top + 0.5);
    } else if (!(r.width() > 0.0)) {
        r.add(r.left - r.height() / 20, r.bottom);
        r.add(r.right + r.height() / 20, r.bottom);
    } else if (!(r.height() > 0.0)) {
        r.add(r.left, r.bottom - r.width() / 20);
        r.add(r.left, r.top + r.width() / 20);
    }
    if (!std::isfinite(r.width()) || !std::isfinite(r.height()) || !(r.width() > 0.0) || !(r.height() > 0.0))
        throw std::invalid_argument("the map's coordinates are out of range");
    return r;
}

Layout layOut(const Rect& extent, Format format, bool withBar, double barTextWidth) {
    Layout l;
    const double longSide = format == Format::Png ? kPngLongSide : kPageLongSide;
    l.unit = longSide / 1000;
    const double f = 12 * l.unit;
    l.fontSize = f;
    l.extent = extent;
    // Outward ticks of f/2, then the text, rotated on the left side.
    const double left = std::round(2.6 * f);
    const double bottom = std::round(2.6 * f);
    const double top = std::round(1.2 * f);
    const double right = std::round(withBar ? 1.5 * f + 1.2 * f + 0.4 * f + 0.3 * f + barTextWidth + 0.8 * f : 1.2 * f);
    const double minBar = std::round(10 * f);

    const double availableWidth = longSide - left - right;
    const double availableHeight = longSide - top - bottom;
    const double aspect = extent.width() / extent.height();
    double fw = availableWidth, fh = availableHeight;
    if (aspect >= availableWidth / availableHeight)
        fh = fw / aspect;
    else
        fw = fh * aspect;
    // Whole units keep a PNG's fill on its pixels; a frame stays at least a
    // unit across, however thin the map.
    fw = std::max(1.0, std::round(fw));
    fh = std::max(1.0, std::round(fh));
    const double content = withBar ? std::max(fh, minBar) : fh;
    l.width = left + fw + right;
    l.height = top + content + bottom;
    const double frameTop = top + std::round((content - fh) / 2);
    l.frame = {left, frameTop, left + fw, frameTop + fh};
    if (withBar) {
        const double barLeft = l.frame.x1 + std::round(1.5 * f);
        l.colorBar = {barLeft, top, barLeft + std::round(1.2 * f), top + content};
    } else {
        l.colorBar = {l.frame.x1, top, l.frame.x1, top};
    }
    return l;
}

// Ticks every nice step inside [lo, hi], placed at pos(value); a text is
// left out where it would come closer than f/2 to the last one kept, or
// reach more than f/2 beyond the side (into the corner, where the other
// side's texts are).
template <typename Pos>
std::vector<Tick> axisTicks(double lo, double hi, double length, double f, Pos pos) {
    std::vector<Tick> ticks;
    const double step = niceStep(hi - lo, length / (8 * f));
    if (!(step > 0.0) || !std::isfinite(step)) return ticks;
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const double first = std::min(pos(lo), pos(hi)) - f / 2;
    const double last = std::max(pos(lo), pos(hi)) + f / 2;
    double keptAt = 0.0, keptHalf = -1.0;
    for (double k = std::ceil(lo / step); k * step <= hi; ++k) {
        const double v = k * step;
        Tick t{pos(v), fixedText(v, decimals)};
        const double half = measureText(t.text, f).width / 2;
        if ((keptHalf >= 0.0 && std::abs(t.at - keptAt) < keptHalf + half + f / 2) || t.at - half < first ||
            t.at + half > last) {
            t.text.clear();
        } else {
            keptAt = t.at;
            keptHalf = half;
        }
        ticks.push_back(std::move(t));
    }
    return ticks;
}

}  // namespace

TextBox measureText(const std::string& text, double fontSize) {
    // A scratch surface: cairo measures text only through a context.
    std::unique_ptr<cairo_surface_t, CairoFree> surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    cairo_font_options_t* options = cairo_font_options_create();
    // Unhinted outlines measure and draw alike at every size and on every surface.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr.get(), options);
    cairo_font_options_destroy(options);
    cairo_select_font_face(cr.get(), kFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr.get(), fontSize);
    cairo_text_extents_t e;
    cairo_text_extents(cr.get(), text.c_str(), &e);
    return {e.x_bearing, e.y_bearing, e.width, e.height};
}

double Plan::lineWidth(Role role) const {
    switch (role) {
        case Role::Plain: return 0.6 * layout.unit;
        case Role::Labelled: return 1.2 * layout.unit;
        case Role::Fault: return 3.0 * layout.unit;
        case Role::Border: return 1.6 * layout.unit;
    }
    return layout.unit;
}

Plan makePlan(const Document& document, Format format) {
    Plan plan;
    plan.format = format;
    std::vector<Source> sources;
    for (const auto& element : document.elements()) {
        if (const Mesh* mesh = element->mesh()) {
            if (mesh->grid() != nullptr) plan.meshes.push_back(mesh);
        } else if (const Curve* curve = element->curve()) {
            Style style{};
            if (styleOf(*element, style)) sources.push_back({curve, style});
        }
    }
    const Rect extent = mapExtent(plan.meshes, sources);

    // The colour bar: the first grid's z range, with ticks at the labelled
    // levels inside it.
    std::vector<std::pair<double, std::string>> levels;
    if (!plan.meshes.empty()) {
        plan.rulerMesh = plan.meshes.front();
        plan.zMin = plan.rulerMesh->grid()->zMin;
        plan.zMax = plan.rulerMesh->grid()->zMax;
        for (const Source& s : sources) {
            if (s.style.role != Role::Labelled || s.curve->size() == 0 || !std::isfinite(s.curve->z[0])) continue;
            const double z = s.curve->z[0];
            if (z > plan.zMin && z < plan.zMax)
                levels.emplace_back(z, s.curve->name.empty() ? valueText(z) : s.curve->name);
        }
        std::sort(levels.begin(), levels.end());
        levels.erase(
            std::unique(levels.begin(), levels.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            levels.end());
    }
    const bool withBar = plan.rulerMesh != nullptr;
    const bool flatRange = !(plan.zMax > plan.zMin) || !std::isfinite(plan.zMax - plan.zMin);
    std::vector<std::pair<double, std::string>> barTexts;
    if (withBar) {
        barTexts.emplace_back(plan.zMin, valueText(plan.zMin));
        if (!flatRange) {
            barTexts.emplace_back(plan.zMax, valueText(plan.zMax));
            barTexts.insert(barTexts.end(), levels.begin(), levels.end());
        }
    }
    const double f = 12 * (format == Format::Png ? kPngLongSide : kPageLongSide) / 1000;
    double barTextWidth = 0.0;
    for (const auto& [z, text] : barTexts) barTextWidth = std::max(barTextWidth, measureText(text, f).width);
    plan.layout = layOut(extent, format, withBar, barTextWidth);
    const Layout& layout = plan.layout;

    // Lines, clipped a little beyond the frame (the drawing clips to the
    // frame itself), in drawing order: plain, labelled, faults, border.
    const double margin = 0.02 * std::max(layout.frame.width(), layout.frame.height());
    const Box clip{layout.frame.x0 - margin, layout.frame.y0 - margin, layout.frame.x1 + margin,
                   layout.frame.y1 + margin};
    std::vector<const Source*> lineSources;
    for (Role role : {Role::Plain, Role::Labelled, Role::Fault, Role::Border})
        for (const Source& s : sources) {
            if (s.style.role != role) continue;
            // Vertices closer than a quarter unit to the last one kept add
            // nothing visible, only file size and placement work.
            const std::size_t n = s.curve->size();
            Polyline points;
            points.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const Point p = layout.toPicture(s.curve->x[i], s.curve->y[i]);
                if (i + 1 < n && !points.empty() &&
                    std::hypot(p.x - points.back().x, p.y - points.back().y) < layout.unit / 4)
                    continue;
                points.push_back(p);
            }
            Line line;
            line.role = role;
            line.parts = clipPolyline(points, clip);
            if (line.parts.empty()) continue;
            plan.lines.push_back(std::move(line));
            lineSources.push_back(&s);
        }

    // Labels: every part of every line is an obstacle (owner: its part
    // number); then the labelled lines take labels in document order, spaced
    // a quarter of the frame's long side along each line.
    LabelPlacer placer(layout.frame, std::max(layout.frame.width(), layout.frame.height()) / 4);
    int owner = 0;
    for (const Line& line : plan.lines)
        for (const Polyline& part : line.parts) placer.addObstacle(part, owner++);
    owner = 0;
    const double scale = layout.scale();
    // Below this the text cannot be read, whatever the map's size.
    const double minFont = 0.8 * layout.fontSize;
    for (std::size_t n = 0; n < plan.lines.size(); ++n) {
        Line& line = plan.lines[n];
        const Source& source = *lineSources[n];
        const int firstOwner = owner;
        owner += static_cast<int>(line.parts.size());
        if (line.role != Role::Labelled) continue;
        std::string text = source.curve->name;
        if (text.empty() && source.curve->size() > 0 && std::isfinite(source.curve->z[0]))
            text = valueText(source.curve->z[0]);
        if (text.empty()) continue;
        const CurveLabels& settings = *source.style.labels;
        double size = settings.textSize * scale;
        double gap = settings.gap * scale;
        if (!(size > 0.0) || !std::isfinite(size)) size = extent.width() / 300 * scale;
        if (!(gap >= 0.0) || !std::isfinite(gap)) gap = 0.06 * size;
        if (size < minFont) {
            gap *= minFont / size;
            size = minFont;
        }
        const TextBox ink = measureText(text, size);
        for (std::size_t p = 0; p < line.parts.size(); ++p) {
            for (const LabelBox& box :
                 placer.place(line.parts[p], firstOwner + static_cast<int>(p), {ink.width, ink.height, gap})) {
                line.labels.push_back(plan.labels.size());
                plan.labels.push_back({box, gap, text, size, ink});
            }
        }
    }

    // Frame ticks along the bottom (x) and the left (y) side.
    const Box& fr = layout.frame;
    plan.xTicks = axisTicks(extent.left, extent.right, fr.width(), f,
                            [&](double x) { return layout.toPicture(x, extent.bottom).x; });
    plan.yTicks = axisTicks(extent.bottom, extent.top, fr.height(), f,
                            [&](double y) { return layout.toPicture(extent.left, y).y; });

    // Bar ticks: the range's ends first, then the levels, each text kept
    // only where it leaves half of f to the texts kept before.
    if (withBar) {
        const Box& bar = layout.colorBar;
        std::vector<std::pair<double, double>> taken;  // kept texts' extents along y
        for (const auto& [z, text] : barTexts) {
            const double at =
                flatRange ? (bar.y0 + bar.y1) / 2 : bar.y1 - (z - plan.zMin) / (plan.zMax - plan.zMin) * bar.height();
            const double half = measureText(text, f).height / 2 + f / 4;
            bool free = true;
            for (const auto& [a, b] : taken) free = free && (at + half <= a || at - half >= b);
            if (free) taken.emplace_back(at - half, at + half);
            plan.barTicks.push_back({at, free ? text : std::string()});
        }
    }
    return plan;
}

cairo_surface_t* fillImage(const Grid& grid, const ColorRuler& ruler, const Layout& layout, double pixelsPerUnit) {
    const int width = std::max(1, static_cast<int>(std::ceil(layout.frame.width() * pixelsPerUnit)));
    const int height = std::max(1, static_cast<int>(std::ceil(layout.frame.height() * pixelsPerUnit)));
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_flush(image);

    // Per column and per row: the cell (lower node, upper node, fraction
    // between them) and whether the pixel lies on the grid's cells at all.
    struct Span {
        int lo, hi;
        double t;
        bool on;
    };
    auto spans = [](int count, int nodes, double first, double step, double origin, double spacing) {
        std::vector<Span> out(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            const double g = (first + (k + 0.5) * step - origin) / spacing;
            Span& s = out[static_cast<std::size_t>(k)];
            s.on = g >= -0.5 && g <= nodes - 0.5;
            const double c = std::clamp(g, 0.0, static_cast<double>(nodes - 1));
            s.lo = std::min(static_cast<int>(c), std::max(nodes - 2, 0));
            s.hi = std::min(s.lo + 1, nodes - 1);
            s.t = c - s.lo;
        }
        return out;
    };
    const double perPixelX = layout.extent.width() / (width);
    const double perPixelY = -layout.extent.height() / (height);
    const auto columns = spans(width, grid.xCount(), layout.extent.left, perPixelX, grid.xMin(), grid.dx());
    const auto rows = spans(height, grid.yCount(), layout.extent.top, perPixelY, grid.yMin(), grid.dy());

    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int r = 0; r < height; ++r) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
        const Span& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < width; ++c) {
            const Span& col = columns[static_cast<std::size_t>(c)];
            std::uint32_t pixel = 0;
            if (row.on && col.on) {
                const double v00 = grid.value(col.lo, row.lo), v10 = grid.value(col.hi, row.lo);
                const double v01 = grid.value(col.lo, row.hi), v11 = grid.value(col.hi, row.hi);
                // Bilinear weights; blank corners drop out and the others
                // share their weight, so the fill stays smooth up to the
                // half cell around a blank node, which stays empty.
                const double w00 = (1 - col.t) * (1 - row.t), w10 = col.t * (1 - row.t);
                const double w01 = (1 - col.t) * row.t, w11 = col.t * row.t;
                const double nearest = grid.value(col.t < 0.5 ? col.lo : col.hi, row.t < 0.5 ? row.lo : row.hi);
                const bool blank = Grid::isBlank(nearest);
                double sum = 0.0, weight = 0.0;
                for (auto [v, w] : {std::pair{v00, w00}, {v10, w10}, {v01, w01}, {v11, w11}})
                    if (!Grid::isBlank(v)) {
                        sum += w * v;
                        weight += w;
                    }
                const double z = weight > 0.0 ? sum / weight : nearest;
                if (!blank) {
                    const Color k = ruler.colorAt(z);
                    // Premultiplied, as cairo stores it.
                    auto pre = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * k.a + 127) / 255); };
                    pixel = (std::uint32_t{k.a} << 24) | (pre(k.r) << 16) | (pre(k.g) << 8) | pre(k.b);
                }
            }
            out[c] = pixel;
        }
    }
    cairo_surface_mark_dirty(image);
    return image;
}

}  // namespace mapdoc::picture
