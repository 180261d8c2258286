// The discontinuity file readers.
//
// Each reader turns the lines of its format into block texts ("count,flag,
// name" and the vertex lines, see Discontinuity) and stores every block that
// yields at least one vertex. The block text is the one place where counts,
// names and vertices are interpreted.

#include "qediscontinuityfile.h"

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include "qediscontinuityfile_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

bool is_bln_header(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == 0 || i == line.size() || line[i] != ',') return false;
    return line.find_first_of("\r\n", i + 1) == std::string_view::npos;
}

bool has_vertex_text(std::string_view line) { return line.find_first_of("0123456789-.") != std::string_view::npos; }

std::optional<std::string_view> zvd_header_capture(std::string_view line) {
    static constexpr std::string_view keyword = "pline";
    if (line.size() < keyword.size()) return std::nullopt;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != keyword[i]) return std::nullopt;
    }
    const std::string_view rest = line.substr(keyword.size());
    return rest.substr(0, rest.find_first_of("\r\n"));
}

namespace {

// Feeds the lines of the file to `on_line`, each without its line feed and
// without a carriage return before it, so that CR LF files read like LF
// files. Only a regular file is read: a directory or a device would
// otherwise pass for an empty or endless file. A read error stops the load
// instead of passing for the end of the file.
template <typename OnLine>
void read_lines(const std::string& path, const char* function, OnLine&& on_line) {
    std::error_code ignored;
    std::ifstream in;
    if (std::filesystem::is_regular_file(std::filesystem::path(path), ignored)) in.open(path);
    if (!in.is_open() || !in.good()) {
        throw_error<std::invalid_argument>(__FILE__, function, __LINE__, "Can't open file " + path);
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        on_line(line);
    }
    if (in.bad() || !in.eof()) {
        throw_error<std::invalid_argument>(__FILE__, function, __LINE__, "Can't read file " + path);
    }
}

std::string path_text(const char* path) { return path == nullptr ? std::string() : std::string(path); }

// "count,1,name" and the vertex lines: the header the ZVD and DAT readers
// compose for a finished polyline.
std::string composed_block(std::uint64_t count, const std::string& name, const std::string& vertex_lines) {
    return std::to_string(count) + ",1," + name + "\n" + vertex_lines;
}

}  // namespace

template <typename P>
std::uint64_t DiscontinuityFile<P>::load(const char* path) {
    const std::string text = path_text(path);
    const std::filesystem::path file(text);
    if (!std::filesystem::exists(file)) QEL_THROW(text + " is not existed!");
    // A name whose only dot is its first character has no extension.
    const std::string extension = str_to_lower(file.filename().extension().string());
    if (extension == ".bln") return load_bln_file(text.c_str());
    if (extension == ".zvd") return load_zvd_file(text.c_str());
    return load_dat_file(text.c_str());
}

template <typename P>
void DiscontinuityFile<P>::clear() {
    discontinuities.clear();
}

// A block is a header line and the vertex lines after it, up to an empty or
// "#" line. The count in the header decides whether the block is kept, and
// a later block replaces an earlier one of the same name.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_bln_file(const char* path) {
    bool inside = false;
    std::string pending;
    auto close = [&] {
        const Discontinuity<P> block(pending.c_str());
        pending.clear();
        if (!block.points.empty()) discontinuities.insert_or_assign(block.name, block);
    };
    read_lines(path_text(path), "load_bln_file", [&](const std::string& line) {
        if (line.empty() || line.front() == '#') {
            inside = false;
            if (!pending.empty()) close();
        } else if (!inside && is_bln_header(line)) {
            inside = true;
            pending += line;
            pending += '\n';
        } else if (inside && has_vertex_text(line)) {
            pending += line;
            pending += '\n';
        }
    });
    if (!pending.empty()) close();
    return discontinuities.size();
}

// A curve is a "pline" header line, its vertex lines and an empty line; a
// curve that is not ended by an empty line is dropped. An earlier curve of
// the same name stays.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_zvd_file(const char* path) {
    bool open = false;
    std::string lineName;
    std::string pending;
    std::uint64_t count = 0;
    read_lines(path_text(path), "load_zvd_file", [&](const std::string& line) {
        if (const auto capture = zvd_header_capture(line)) {
            open = true;
            // The character after "pline" separates the name; a header with
            // nothing after "pline" throws std::out_of_range here.
            lineName = std::string(*capture).substr(1);
            count = 0;
            pending.clear();
        } else if (open && has_vertex_text(line)) {
            pending += line;
            pending += '\n';
            ++count;
        } else if (open && line.empty()) {
            const std::string text = composed_block(count, lineName, pending);
            open = false;
            count = 0;
            lineName.clear();
            pending.clear();
            const Discontinuity<P> curve(text.c_str());
            if (!curve.points.empty()) discontinuities.try_emplace(curve.name, curve);
        }
    });
    return discontinuities.size();
}

// One coded point per line: "x y code name", blank-separated. A polyline is
// a "6" point, any "7" points and an "8" point of the same name; an open
// polyline ignores every other start, and one without its "8" is dropped.
// The vertices pass through a 4-decimal text, which rounds them. An earlier
// polyline of the same name stays.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_dat_file(const char* path) {
    bool open = false;
    std::string lineName;
    std::string pending;
    std::uint64_t count = 0;
    std::ostringstream vertex;
    vertex.imbue(std::locale::classic());
    vertex << std::fixed << std::setprecision(4);
    read_lines(path_text(path), "load_dat_file", [&](const std::string& line) {
        if (line.empty() || line.front() == '#') return;
        const std::vector<std::string> fields = str_split(line, " ");
        if (fields.size() != 4) return;
        // Converted before the code is looked at: a four-field line that does
        // not start with numbers fails the load whatever its code.
        const double x = std::stod(fields[0]);
        const double y = std::stod(fields[1]);
        const std::string& flag = fields[2];
        const std::string& name = fields[3];
        auto add_vertex = [&] {
            vertex.str(std::string());
            vertex << x << ',' << y << '\n';
            pending += vertex.str();
            ++count;
        };
        if (!open && flag == "6") {
            open = true;
            lineName = name;
            pending.clear();
            count = 0;
            add_vertex();
        } else if (open && flag == "7" && name == lineName) {
            add_vertex();
        } else if (open && flag == "8" && name == lineName) {
            add_vertex();
            const std::string text = composed_block(count, lineName, pending);
            open = false;
            count = 0;
            lineName.clear();
            pending.clear();
            const Discontinuity<P> polyline(text.c_str());
            if (!polyline.points.empty()) discontinuities.try_emplace(polyline.name, polyline);
        }
    });
    return discontinuities.size();
}

template class DiscontinuityFile<Point2D>;
template class DiscontinuityFile<Point3D>;

FaultFile::FaultFile(const char* path) { FaultFile::load(path); }

std::uint64_t FaultFile::load(const char* path) {
    const std::uint64_t count = DiscontinuityFile<Point2D>::load(path);
    // Every entry is rebuilt, the ones of earlier loads included.
    for (const auto& [key, entry] : discontinuities) faults.insert_or_assign(key, Fault(key.c_str(), entry.points));
    return count;
}

void FaultFile::clear() {
    faults.clear();
    DiscontinuityFile<Point2D>::clear();
}

BreakLineFile::BreakLineFile(const char* path) { BreakLineFile::load(path); }

std::uint64_t BreakLineFile::load(const char* path) {
    const std::uint64_t count = DiscontinuityFile<Point3D>::load(path);
    for (const auto& [key, entry] : discontinuities)
        break_lines.insert_or_assign(key, BreakLine(key.c_str(), entry.points));
    return count;
}

void BreakLineFile::clear() {
    break_lines.clear();
    DiscontinuityFile<Point3D>::clear();
}

}  // namespace qel
