// Draws a plan. Notation: f is the plan's font size, u its unit.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "picture_plan_priv.h"

namespace mapdoc::picture {

namespace {

// The fill's pixels per point on PDF and SVG pages (about 108 dpi): fine
// enough for a smooth surface, small enough for a light file. A PNG's fill
// has one pixel per pixel.
constexpr double kPagePixelsPerUnit = 1.5;

// The optional alpha scales the colour's own alpha rather than replacing it: a colour with a = 255
// drawn with alpha 0.85 gets 0.85, and one with a = 128 gets about 0.43.
void setColor(cairo_t* cr, const Color& c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0 * alpha);
}

// Only adds a path; the caller decides whether it is filled, stroked or used as a clip.
void addBox(cairo_t* cr, const Box& b) { cairo_rectangle(cr, b.x0, b.y0, b.width(), b.height()); }

// The rotated box as a closed subpath, so that an even-odd clip can cut it out of a larger
// rectangle.
void addLabelBox(cairo_t* cr, const LabelBox& b) {
    const auto corners = b.corners();
    cairo_move_to(cr, corners[0].x, corners[0].y);
    for (int i = 1; i < 4; ++i) cairo_line_to(cr, corners[i].x, corners[i].y);
    cairo_close_path(cr);
}

// Each part begins with its own move_to, so the gaps between the parts are not bridged when
// stroked; each part must hold at least one point, since part[0] is read.
void addParts(cairo_t* cr, const Line& line) {
    for (const Polyline& part : line.parts) {
        cairo_move_to(cr, part[0].x, part[0].y);
        for (std::size_t i = 1; i < part.size(); ++i) cairo_line_to(cr, part[i].x, part[i].y);
    }
}

// The return after the switch covers a role value outside the listed cases.
Color lineColor(Role role) {
    switch (role) {
        case Role::Plain:
        case Role::Labelled: return kContourColor;
        case Role::Fault: return kFaultColor;
        case Role::Border: return kBorderColor;
    }
    return kContourColor;
}

// The text's ink box centred on the current origin, as a path.
void centredText(cairo_t* cr, const std::string& text, const TextBox& ink) {
    // Starting at minus the bearing minus half the size puts the ink centre at the origin: with
    // xBearing 1 and width 10, x is -6, so the ink runs from -5 to 5.
    cairo_move_to(cr, -ink.xBearing - ink.width / 2, -ink.yBearing - ink.height / 2);
    cairo_text_path(cr, text.c_str());
}

void drawFill(cairo_t* cr, const Plan& plan) {
    const Layout& l = plan.layout;
    // A PNG's fill image has one pixel per unit; PDF and SVG pages use kPagePixelsPerUnit.
    const double ppu = plan.format == Format::Png ? 1.0 : kPagePixelsPerUnit;
    for (const Mesh* mesh : plan.meshes) {
        // The image is rebuilt for each mesh and released at the end of each iteration, even when
        // an exception is thrown.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
            fillImage(*mesh->grid(), mesh->colorRuler(), l, ppu, plan.border), &cairo_surface_destroy);
        if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(cairo_status_to_string(cairo_surface_status(image.get())));
        // Inside any border curve (each by the even-odd rule, as nodes are
        // tested against it): one paint per curve, each clipped to it.
        const std::size_t paints = std::max<std::size_t>(plan.border.size(), 1);
        for (std::size_t n = 0; n < paints; ++n) {
            cairo_save(cr);
            // Clips intersect, so the border clip below narrows this frame clip and never widens
            // it.
            addBox(cr, l.frame);
            cairo_clip(cr);
            if (!plan.border.empty()) {
                const Curve& ring = *plan.border[n];
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    const Point p = l.toPicture(ring.x[k], ring.y[k]);
                    if (k == 0) {
                        cairo_move_to(cr, p.x, p.y);
                    } else {
                        cairo_line_to(cr, p.x, p.y);
                    }
                }
                cairo_close_path(cr);
                // The even-odd rule set here is undone by the cairo_restore at the end of this
                // paint.
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(cr);
            }
            cairo_translate(cr, l.frame.x0, l.frame.y0);
            // The image is stretched onto the frame: a frame 200 units wide with a 300-pixel image
            // (ppu 1.5) scales by 2/3.
            cairo_scale(cr, l.frame.width() / cairo_image_surface_get_width(image.get()),
                        l.frame.height() / cairo_image_surface_get_height(image.get()));
            cairo_set_source_surface(cr, image.get(), 0, 0);
            // A PNG's fill lies on its pixels as it is; a page's is smoothed.
            cairo_pattern_set_filter(cairo_get_source(cr),
                                     plan.format == Format::Png ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
}

// With contours true, only Plain and Labelled lines are drawn; with false, only Fault and Border
// lines.
void drawLines(cairo_t* cr, const Plan& plan, bool contours) {
    const Layout& l = plan.layout;
    for (const Line& line : plan.lines) {
        const bool contour = line.role == Role::Plain || line.role == Role::Labelled;
        if (contour != contours) continue;
        cairo_save(cr);
        if (!line.labels.empty()) {
            // The line breaks under its labels: clip to the page less their boxes.
            cairo_rectangle(cr, 0, 0, l.width, l.height);
            for (std::size_t i : line.labels) addLabelBox(cr, plan.labels[i].box);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(cr);
        }
        setColor(cr, lineColor(line.role));
        // The line width comes from the plan for each role.
        cairo_set_line_width(cr, plan.lineWidth(line.role));
        addParts(cr, line);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

// Each label is drawn in its own rotated frame, centred on its box, so the text follows its line's
// angle.
void drawLabels(cairo_t* cr, const Plan& plan) {
    for (const Label& label : plan.labels) {
        cairo_save(cr);
        cairo_translate(cr, label.box.centre.x, label.box.centre.y);
        cairo_rotate(cr, label.box.angle);
        cairo_set_font_size(cr, label.fontSize);
        centredText(cr, label.text, label.ink);
        // A light halo keeps the text readable on every fill colour.
        setColor(cr, kHaloColor, 0.85);
        // The halo is the text outline stroked at 0.15 f, so about 0.075 f shows outside the
        // glyphs; stroke_preserve keeps the path for the fill that follows.
        cairo_set_line_width(cr, 0.15 * label.fontSize);
        cairo_stroke_preserve(cr);
        setColor(cr, kContourColor);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

// The box and all tick marks go into one path and one stroke; ticks point outward by f/2 on both
// opposite sides of the frame.
void drawFrame(cairo_t* cr, const Plan& plan) {
    const Layout& l = plan.layout;
    const Box& fr = l.frame;
    const double f = l.fontSize;
    const double tick = f / 2;
    setColor(cr, kBorderColor);
    cairo_set_line_width(cr, l.unit);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    addBox(cr, fr);
    for (const Tick& t : plan.xTicks) {
        cairo_move_to(cr, t.at, fr.y1);
        cairo_line_to(cr, t.at, fr.y1 + tick);
        cairo_move_to(cr, t.at, fr.y0);
        cairo_line_to(cr, t.at, fr.y0 - tick);
    }
    for (const Tick& t : plan.yTicks) {
        cairo_move_to(cr, fr.x0, t.at);
        cairo_line_to(cr, fr.x0 - tick, t.at);
        cairo_move_to(cr, fr.x1, t.at);
        cairo_line_to(cr, fr.x1 + tick, t.at);
    }
    cairo_stroke(cr);

    cairo_set_font_size(cr, f);
    for (const Tick& t : plan.xTicks) {
        if (t.text.empty()) continue;
        const TextBox ink = measureText(t.text, f);
        cairo_save(cr);
        // The x labels sit below the bottom edge y1: tick end, a gap of 0.3 f, then half the ink
        // height to the text's centre.
        cairo_translate(cr, t.textAt, fr.y1 + tick + 0.3 * f + ink.height / 2);
        centredText(cr, t.text, ink);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    for (const Tick& t : plan.yTicks) {
        if (t.text.empty()) continue;
        const TextBox ink = measureText(t.text, f);
        cairo_save(cr);
        // Read upwards, beside the left side.
        cairo_translate(cr, fr.x0 - tick - 0.3 * f - ink.height / 2, t.textAt);
        cairo_rotate(cr, -std::numbers::pi / 2);
        centredText(cr, t.text, ink);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

void drawColorBar(cairo_t* cr, const Plan& plan) {
    // Without a ruler mesh there is no colour bar at all.
    if (plan.rulerMesh == nullptr) return;
    const Layout& l = plan.layout;
    const Box& bar = l.colorBar;
    const double f = l.fontSize;
    const ColorRuler& ruler = plan.rulerMesh->colorRuler();
    // A range that is empty, reversed, NaN or infinite counts as flat, and the bar takes the
    // single colour at zMin.
    const bool flat = !(plan.zMax > plan.zMin) || !std::isfinite(plan.zMax - plan.zMin);
    if (flat) {
        setColor(cr, ruler.colorAt(plan.zMin));
    } else {
        // The ruler is linear between close stops; 64 steps follow it within
        // a colour unit.
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, bar.y1, 0, bar.y0);
        constexpr int kStops = 64;
        for (int k = 0; k <= kStops; ++k) {
            const double t = static_cast<double>(k) / kStops;
            const Color c = ruler.colorAt(plan.zMin + t * (plan.zMax - plan.zMin));
            cairo_pattern_add_color_stop_rgb(gradient, t, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        }
        cairo_set_source(cr, gradient);
        // cairo_set_source keeps its own reference, so the pattern can be released here.
        cairo_pattern_destroy(gradient);
    }
    addBox(cr, bar);
    cairo_fill(cr);

    setColor(cr, kBorderColor);
    cairo_set_line_width(cr, l.unit);
    addBox(cr, bar);
    // Bar ticks are 0.4 f long and lie on the right side only.
    const double tick = 0.4 * f;
    for (const Tick& t : plan.barTicks) {
        cairo_move_to(cr, bar.x1, t.at);
        cairo_line_to(cr, bar.x1 + tick, t.at);
    }
    cairo_stroke(cr);
    cairo_set_font_size(cr, f);
    for (const Tick& t : plan.barTicks) {
        if (t.text.empty()) continue;
        const TextBox ink = measureText(t.text, f);
        cairo_save(cr);
        // Centring at half the ink width past the gap makes the text start just right of the tick.
        cairo_translate(cr, bar.x1 + tick + 0.3 * f + ink.width / 2, t.at);
        centredText(cr, t.text, ink);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

}  // namespace

// Hinting is turned off for both outlines and metrics, so glyphs are not snapped to the device
// grid.
void drawPlan(cairo_t* cr, const Plan& plan) {
    const Layout& l = plan.layout;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_select_font_face(cr, kFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

    // Paper: white, except where a PNG or SVG shows blank nodes, which stay
    // transparent inside the frame; a PDF page is white throughout.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, l.width, l.height);
    // Under even-odd, the page rectangle with the frame box inside leaves the frame's interior
    // unpainted on PNG and SVG.
    if (plan.format != Format::Pdf) addBox(cr, l.frame);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    // The winding rule is restored for the later fills, such as label text and the colour bar.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    drawFill(cr, plan);

    // Inside the frame clip, contours go first, labels over them, then faults and borders on top;
    // the round caps and joins end at the restore.
    cairo_save(cr);
    addBox(cr, l.frame);
    cairo_clip(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    drawLines(cr, plan, true);
    drawLabels(cr, plan);
    drawLines(cr, plan, false);
    cairo_restore(cr);

    // The frame and colour bar lie outside the clip and use butt caps.
    drawFrame(cr, plan);
    drawColorBar(cr, plan);
}

}  // namespace mapdoc::picture
