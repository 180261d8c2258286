// The picture writer: one plan, drawn onto the cairo surface of the format.
#include "mapdoc/picture.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "picture_plan_priv.h"

namespace mapdoc {

namespace {

using picture::Format;

struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoFree>;

void check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

void draw(cairo_surface_t* surface, const picture::Plan& plan) {
    check(cairo_surface_status(surface));
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface));
    picture::drawPlan(cr.get(), plan);
    check(cairo_status(cr.get()));
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of a word of letters followed by digits at text[at] ("image13"),
// or 0.
std::size_t numberedName(const std::string& text, std::size_t at) {
    std::size_t i = at;
    while (i < text.size() && isLower(text[i])) ++i;
    const std::size_t letters = i - at;
    while (i < text.size() && isDigit(text[i])) ++i;
    return letters > 0 && i > at + letters ? i - at : 0;
}

}  // namespace

namespace picture {

// Cairo numbers SVG images and surfaces by process-wide counters, so the same
// picture drawn twice would differ. The ids of that form are renamed in order
// of their definition ("image13" -> "image1"), with their references
// ("#image13" before a quote or a parenthesis). Text of this form appears
// nowhere else in cairo's SVG: images are base64, which holds neither '#'
// nor '"'.
std::string renumberSvgIds(const std::string& svg) {
    std::map<std::string, std::string> names;
    std::map<std::string, int> counts;
    const std::string idMark = "id=\"";
    for (std::size_t at = svg.find(idMark); at != std::string::npos; at = svg.find(idMark, at + 1)) {
        const std::size_t start = at + idMark.size();
        const std::size_t n = numberedName(svg, start);
        if (n == 0 || start + n >= svg.size() || svg[start + n] != '"') continue;
        const std::string old = svg.substr(start, n);
        if (names.count(old) != 0) continue;
        std::size_t letters = 0;
        while (isLower(old[letters])) ++letters;
        const std::string prefix = old.substr(0, letters);
        names[old] = prefix + std::to_string(++counts[prefix]);
    }
    std::string out;
    out.reserve(svg.size());
    std::size_t i = 0;
    while (i < svg.size()) {
        std::size_t start = std::string::npos;
        if (svg[i] == '#') {
            start = i + 1;
        } else if (svg.compare(i, idMark.size(), idMark) == 0) {
            start = i + idMark.size();
        }
        if (start != std::string::npos) {
            const std::size_t n = numberedName(svg, start);
            const bool closed =
                n > 0 && start + n < svg.size() && (svg[start + n] == '"' || (svg[i] == '#' && svg[start + n] == ')'));
            const auto it = closed ? names.find(svg.substr(start, n)) : names.end();
            if (it != names.end()) {
                out.append(svg, i, start - i);
                out += it->second;
                i = start + n;
                continue;
            }
        }
        out += svg[i++];
    }
    return out;
}

}  // namespace picture

void writePicture(const Document& document, const std::string& path, std::string_view extension) {
    bool started = false;
    try {
        Format format;
        if (extension == ".png") {
            format = Format::Png;
        } else if (extension == ".pdf") {
            format = Format::Pdf;
        } else if (extension == ".svg") {
            format = Format::Svg;
        } else {
            throw std::invalid_argument("no picture format for the extension \"" + std::string(extension) + "\"");
        }
        const picture::Plan plan = picture::makePlan(document, format);
        const double width = plan.layout.width;
        const double height = plan.layout.height;
        started = true;
        switch (format) {
            case Format::Png: {
                SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                                              static_cast<int>(std::ceil(height))));
                draw(surface.get(), plan);
                check(cairo_surface_write_to_png(surface.get(), path.c_str()));
                break;
            }
            case Format::Pdf: {
                SurfacePtr surface(cairo_pdf_surface_create(path.c_str(), width, height));
                check(cairo_surface_status(surface.get()));
                // No creation or change time: the same document gives the same file.
                cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");
                cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_MOD_DATE, "");
                draw(surface.get(), plan);
                cairo_surface_finish(surface.get());
                check(cairo_surface_status(surface.get()));
                break;
            }
            case Format::Svg: {
                std::string svg;
                SurfacePtr surface(cairo_svg_surface_create_for_stream(&appendTo, &svg, width, height));
                check(cairo_surface_status(surface.get()));
                cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PT);
                draw(surface.get(), plan);
                cairo_surface_finish(surface.get());
                check(cairo_surface_status(surface.get()));
                const std::string text = picture::renumberSvgIds(svg);
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                out.close();
                if (!out) throw std::runtime_error("the file could not be written");
                break;
            }
        }
    } catch (const std::exception& e) {
        // Whatever was written is incomplete; a name that is not a file (a
        // directory, say) was never written and stays.
        std::error_code ignored;
        if (started && std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
        throw SaveError("Can't save map document " + path + ": " + e.what());
    }
}

}  // namespace mapdoc

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig (through cairo's text) keeps its caches behind pointers that
// LeakSanitizer cannot follow, and reports them as leaks at exit; every
// program that draws pictures takes this in a sanitizer build.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
