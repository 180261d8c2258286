// Notation: f is the picture's font size for frame and bar texts; u a
// thousandth of the picture's long side.
#include "picture_plan_priv.h"

#include "mapdoc/contour.h"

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
// left out where it would come closer than f/2 to the last one kept. A text
// may reach past the ends of its side by up to `before` (the lower picture
// coordinate) and `after`; one that would reach further is moved along until
// it does not, as long as it still spans its tick.
template <typename Pos>
std::vector<Tick> axisTicks(double lo, double hi, double length, double f, double before, double after, Pos pos) {
    std::vector<Tick> ticks;
    const double step = niceStep(hi - lo, length / (8 * f));
    if (!(step > 0.0) || !std::isfinite(step)) return ticks;
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    const double first = std::min(pos(lo), pos(hi)) - before;
    const double last = std::max(pos(lo), pos(hi)) + after;
    double keptAt = 0.0, keptHalf = -1.0;
    for (double k = std::ceil(lo / step); k * step <= hi; ++k) {
        const double v = k * step;
        Tick t{pos(v), fixedText(v, decimals), pos(v)};
        const double half = measureText(t.text, f).width / 2;
        t.textAt = std::max(std::min(t.at, last - half), first + half);
        if ((keptHalf >= 0.0 && std::abs(t.textAt - keptAt) < keptHalf + half + f / 2) ||
            std::abs(t.textAt - t.at) > half || t.textAt - half < first - 1e-9 || t.textAt + half > last + 1e-9) {
            t.text.clear();
        } else {
            keptAt = t.textAt;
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
    for (const Source& s : sources) {
        if (s.style.role != Role::Border) continue;
        std::size_t finite = 0;
        for (std::size_t i = 0; i < s.curve->size(); ++i)
            finite += std::isfinite(s.curve->x[i]) && std::isfinite(s.curve->y[i]) ? 1 : 0;
        // A ring needs three points, all of them drawable.
        if (finite >= 3 && finite == s.curve->size()) plan.border.push_back(s.curve);
    }

    // The colour bar: the first grid's colour ruler, which spans its node
    // values, with ticks at the labelled levels inside it (their texts as
    // the contours carry them); without labelled levels, at round values.
    std::vector<std::pair<double, std::string>> levels;
    if (!plan.meshes.empty()) {
        plan.rulerMesh = plan.meshes.front();
        plan.zMin = plan.rulerMesh->colorRuler().zMin();
        plan.zMax = plan.rulerMesh->colorRuler().zMax();
        for (const Source& s : sources) {
            if (s.style.role != Role::Labelled || s.curve->size() == 0 || !std::isfinite(s.curve->z[0])) continue;
            const double z = s.curve->z[0];
            if (z >= plan.zMin && z <= plan.zMax)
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
        if (flatRange) {
            barTexts.emplace_back(plan.zMin, valueText(plan.zMin));
        } else if (!levels.empty()) {
            barTexts = levels;
        } else {
            const double step = niceStep(plan.zMax - plan.zMin, 5);
            const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
            for (double k = std::ceil(plan.zMin / step); k * step <= plan.zMax; ++k)
                barTexts.emplace_back(k * step, fixedText(k * step, decimals));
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
    // The texts of the two sides stand 0.8 f off the frame, so where both
    // reach at most that far into the corner between them they never meet;
    // at the other ends they may reach almost to the page's edge (or the
    // colour bar).
    const double corner = 0.8 * f, open = 1.0 * f;
    plan.xTicks = axisTicks(extent.left, extent.right, fr.width(), f, corner, open,
                            [&](double x) { return layout.toPicture(x, extent.bottom).x; });
    plan.yTicks = axisTicks(extent.bottom, extent.top, fr.height(), f, open, corner,
                            [&](double y) { return layout.toPicture(extent.left, y).y; });

    // Bar ticks in increasing order, each text kept only where it leaves
    // half of f to the texts kept before.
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
            plan.barTicks.push_back({at, free ? text : std::string(), at});
        }
    }
    return plan;
}

namespace {

// The fault segments near each cell of the grid: those that touch the cell's
// box grown by half a cell (the fill reaches half a cell beyond the outer
// nodes), listed per cell in CSR form. A column walk over each segment keeps
// the cost linear in the faults' length in cells.
struct CellFaults {
    std::vector<std::uint32_t> start;  // per cell, then the end; empty without faults
    std::vector<std::pair<Point, Point>> segments;
    std::vector<std::uint32_t> list;

    const std::uint32_t* begin(std::size_t cell) const { return list.data() + start[cell]; }
    const std::uint32_t* end(std::size_t cell) const { return list.data() + start[cell + 1]; }
};

CellFaults cellFaults(const Grid& grid) {
    CellFaults out;
    const int cx = std::max(grid.xCount() - 1, 1), cy = std::max(grid.yCount() - 1, 1);
    for (const Curve& f : grid.faults())
        for (std::size_t k = 0; k + 1 < f.size(); ++k) {
            const Point a = f.point(k), b = f.point(k + 1);
            if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
                out.segments.emplace_back(a, b);
        }
    if (out.segments.empty()) return out;
    std::vector<std::pair<std::size_t, std::uint32_t>> pairs;
    const double slack = 0.5 + 1e-6;  // cells
    for (std::size_t s = 0; s < out.segments.size(); ++s) {
        const auto [a, b] = out.segments[s];
        const double u1 = (a.x - grid.xMin()) / grid.dx(), w1 = (a.y - grid.yMin()) / grid.dy();
        const double u2 = (b.x - grid.xMin()) / grid.dx(), w2 = (b.y - grid.yMin()) / grid.dy();
        if (!std::isfinite(u1) || !std::isfinite(w1) || !std::isfinite(u2) || !std::isfinite(w2)) continue;
        const double cLo = std::floor(std::min(u1, u2) - slack), cHi = std::floor(std::max(u1, u2) + slack);
        if (cHi < 0.0 || cLo > cx - 1) continue;
        for (int ci = static_cast<int>(std::max(cLo, 0.0)); ci <= static_cast<int>(std::min(cHi, cx - 1.0)); ++ci) {
            double t0 = 0.0, t1 = 1.0;
            if (u2 != u1) {
                const double ta = (ci - slack - u1) / (u2 - u1), tb = (ci + 1 + slack - u1) / (u2 - u1);
                t0 = std::max(0.0, std::min(ta, tb));
                t1 = std::min(1.0, std::max(ta, tb));
                if (t0 > t1) continue;
            }
            const double wa = w1 + t0 * (w2 - w1), wb = w1 + t1 * (w2 - w1);
            const double rLo = std::floor(std::min(wa, wb) - slack), rHi = std::floor(std::max(wa, wb) + slack);
            if (rHi < 0.0 || rLo > cy - 1) continue;
            for (int r = static_cast<int>(std::max(rLo, 0.0)); r <= static_cast<int>(std::min(rHi, cy - 1.0)); ++r) {
                const Rect box{grid.x(ci) - grid.dx() / 2, grid.y(r) - grid.dy() / 2, grid.x(ci + 1) + grid.dx() / 2,
                               grid.y(r + 1) + grid.dy() / 2};
                if (segmentTouchesBox(a, b, box))
                    pairs.emplace_back(static_cast<std::size_t>(r) * static_cast<std::size_t>(cx) +
                                           static_cast<std::size_t>(ci),
                                       static_cast<std::uint32_t>(s));
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    out.start.assign(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy) + 1, 0);
    for (const auto& [cell, seg] : pairs) ++out.start[cell + 1];
    for (std::size_t c = 0; c + 1 < out.start.size(); ++c) out.start[c + 1] += out.start[c];
    out.list.reserve(pairs.size());
    for (const auto& [cell, seg] : pairs) out.list.push_back(seg);
    return out;
}

}  // namespace

cairo_surface_t* fillImage(const Grid& grid, const ColorRuler& ruler, const Layout& layout, double pixelsPerUnit,
                           const std::vector<const Curve*>& border) {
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
        double at;  // the pixel centre's map coordinate
    };
    auto spans = [](int count, int nodes, double first, double step, double origin, double spacing) {
        std::vector<Span> out(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            const double at = first + (k + 0.5) * step;
            const double g = (at - origin) / spacing;
            Span& s = out[static_cast<std::size_t>(k)];
            s.on = g >= -0.5 && g <= nodes - 0.5;
            const double c = std::clamp(g, 0.0, static_cast<double>(nodes - 1));
            s.lo = std::min(static_cast<int>(c), std::max(nodes - 2, 0));
            s.hi = std::min(s.lo + 1, nodes - 1);
            s.t = c - s.lo;
            s.at = at;
        }
        return out;
    };
    const double perPixelX = layout.extent.width() / (width);
    const double perPixelY = -layout.extent.height() / (height);
    const auto columns = spans(width, grid.xCount(), layout.extent.left, perPixelX, grid.xMin(), grid.dx());
    const auto rows = spans(height, grid.yCount(), layout.extent.top, perPixelY, grid.yMin(), grid.dy());

    // With a border the drawing clips the fill to it, so a blank node
    // outside every border curve (blanked for lying there) does not empty
    // the half cell around it: the pixels inside take the other nodes.
    std::vector<char> outside;
    if (!border.empty()) {
        outside.assign(grid.values().size(), 0);
        for (int j = 0; j < grid.yCount(); ++j)
            for (int i = 0; i < grid.xCount(); ++i) {
                if (!Grid::isBlank(grid.value(i, j))) continue;
                bool in = false;
                for (const Curve* c : border) in = in || c->isInside(grid.x(i), grid.y(j));
                outside[static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.xCount()) +
                        static_cast<std::size_t>(i)] = in ? 0 : 1;
            }
    }
    const auto blanks = [&](int i, int j) {
        return Grid::isBlank(grid.value(i, j)) &&
               (outside.empty() || outside[static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.xCount()) +
                                           static_cast<std::size_t>(i)] == 0);
    };
    const CellFaults faults = cellFaults(grid);
    const std::size_t cellColumns = static_cast<std::size_t>(std::max(grid.xCount() - 1, 1));

    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int r = 0; r < height; ++r) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(r) * stride);
        const Span& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < width; ++c) {
            const Span& col = columns[static_cast<std::size_t>(c)];
            std::uint32_t pixel = 0;
            if (row.on && col.on) {
                const int ci[4] = {col.lo, col.hi, col.lo, col.hi}, cj[4] = {row.lo, row.lo, row.hi, row.hi};
                // Bilinear weights; blank corners drop out and the others
                // share their weight, so the fill stays smooth up to the
                // half cell around a blank node, which stays empty.
                const double w[4] = {(1 - col.t) * (1 - row.t), col.t * (1 - row.t), (1 - col.t) * row.t,
                                     col.t * row.t};
                // In a cell a fault comes near, a corner the pixel cannot
                // reach without touching a fault is on the other side (or on
                // the fault itself, which belongs to neither) and drops out
                // the same way: the fill splits at the fault as the contours do.
                bool seen[4] = {true, true, true, true};
                if (!faults.start.empty()) {
                    const std::size_t cell = static_cast<std::size_t>(row.lo) * cellColumns + static_cast<std::size_t>(col.lo);
                    const Point p{col.at, row.at};
                    for (const std::uint32_t* s = faults.begin(cell); s != faults.end(cell); ++s) {
                        const auto& [a, b] = faults.segments[*s];
                        for (int k = 0; k < 4; ++k)
                            seen[k] = seen[k] && !segmentsTouch(p, {grid.x(ci[k]), grid.y(cj[k])}, a, b);
                    }
                }
                // The nearest corner the pixel sees decides whether it lies
                // in the half cell around a blank node.
                const int nx = col.t < 0.5 ? 0 : 1, ny = row.t < 0.5 ? 0 : 2;
                int nearest = nx + ny;
                if (!seen[nearest]) {
                    nearest = -1;
                    for (const int k : {nx + (2 - ny), (1 - nx) + ny, (1 - nx) + (2 - ny)})
                        if (nearest < 0 && seen[k]) nearest = k;
                }
                double sum = 0.0, weight = 0.0;
                for (int k = 0; k < 4; ++k) {
                    const double v = grid.value(ci[k], cj[k]);
                    if (seen[k] && !Grid::isBlank(v)) {
                        sum += w[k] * v;
                        weight += w[k];
                    }
                }
                if (nearest >= 0 && !blanks(ci[nearest], cj[nearest]) && weight > 0.0) {
                    const Color k = ruler.colorAt(sum / weight);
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
