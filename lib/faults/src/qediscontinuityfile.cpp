// The discontinuity file readers.
//
// Each reader turns the lines of its format into block texts ("count,flag,
// name" and the vertex lines, see Discontinuity) and stores every block that
// yields at least one vertex. The block text is the one place where counts,
// names and vertices are interpreted.

#include "qediscontinuityfile.h"

#include <algorithm>
#include <cmath>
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

// Not in an anonymous namespace: the readers' lambdas, members of the
// exported templates, capture these types.
namespace reading {

// Where the readers tell what they drop: set by read_fault_file for the
// length of its load, null otherwise (a plain load drops in silence).
thread_local std::vector<DroppedBlock>* dropListener = nullptr;

void note_dropped(std::uint64_t line, std::string cause) {
    if (dropListener != nullptr) dropListener->push_back({line, std::move(cause)});
}

// A line quoted in a message, cut short so that a huge line stays readable.
std::string quote_line(std::string_view text) {
    constexpr std::size_t longest = 40;
    std::string out(1, '"');
    out.append(text.data(), std::min(text.size(), longest));
    out.append(text.size() > longest ? "...\"" : "\"");
    return out;
}

// Feeds the lines of the file to `on_line` with their 1-based numbers, each
// without its line feed and without a carriage return before it, so that
// CR LF files read like LF files. Only a regular file is read: a directory
// or a device would otherwise pass for an empty or endless file. A read
// error stops the load instead of passing for the end of the file.
template <typename OnLine>
void read_lines(const std::string& path, const char* function, OnLine&& on_line) {
    std::error_code ignored;
    std::ifstream in;
    if (std::filesystem::is_regular_file(std::filesystem::path(path), ignored)) in.open(path);
    if (!in.is_open() || !in.good()) {
        throw_error<std::invalid_argument>(__FILE__, function, __LINE__, "Can't open file " + path);
    }
    std::string line;
    std::uint64_t number = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        on_line(line, ++number);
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

// A block being collected: its text (header and vertex lines) and the file
// lines of its header and of each vertex line, for the messages.
struct PendingBlock {
    std::string text;
    std::uint64_t firstLine = 0;
    std::vector<std::uint64_t> vertexLines;

    bool empty() const { return text.empty(); }
    void clear() {
        text.clear();
        firstLine = 0;
        vertexLines.clear();
    }
    void add_vertex(std::string_view line, std::uint64_t number) {
        text += line;
        text += '\n';
        vertexLines.push_back(number);
    }
};

// The vertex lines of a block text, in order (empty lines dropped, as the
// block-text constructor drops them).
std::vector<std::string> vertex_texts(const std::string& text) {
    std::vector<std::string> lines = str_split(text, "\n");
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// The block-text constructor, with the exception of a vertex that cannot be
// converted told again with the file, the line and the cause (the
// conversion's own text names none of them).
template <typename P>
Discontinuity<P> build_block(const PendingBlock& block, const std::string& path, const char* function) {
    try {
        return Discontinuity<P>(block.text.c_str());
    } catch (const std::exception& e) {
        const bool range = dynamic_cast<const std::out_of_range*>(&e) != nullptr;
        const std::vector<std::string> vertices = vertex_texts(block.text);
        for (std::size_t i = 0; i < vertices.size() && i < block.vertexLines.size(); ++i) {
            try {
                const P vertex(vertices[i].c_str());
                (void)vertex;
            } catch (const std::exception&) {
                const std::string where =
                    path + " line " + std::to_string(block.vertexLines[i]) + ": vertex " + quote_line(vertices[i]);
                if (range) {
                    throw_error<std::out_of_range>(__FILE__, function, __LINE__,
                                                   where + " holds a value beyond the range of double");
                }
                throw_error<std::invalid_argument>(__FILE__, function, __LINE__,
                                                   where + " is not an x,y pair of numbers");
            }
        }
        throw;
    }
}

// Whether the built block can be stored: it has vertices and all of them
// are finite x,y pairs (a vertex written "1.5 2.5" reads as NaN and would
// cut nothing). Tells why not.
template <typename P>
bool usable_block(const Discontinuity<P>& block, const PendingBlock& pending, const std::string& what) {
    if (block.points.empty()) {
        note_dropped(pending.firstLine, what + " holds no vertex");
        return false;
    }
    for (std::size_t i = 0; i < block.points.size(); ++i) {
        const P& p = block.points[i];
        if (std::isfinite(p.x) && std::isfinite(p.y)) continue;
        const std::vector<std::string> vertices = vertex_texts(pending.text);
        const std::uint64_t line = i < pending.vertexLines.size() ? pending.vertexLines[i] : pending.firstLine;
        note_dropped(line, what + ": vertex " + (i < vertices.size() ? quote_line(vertices[i]) : std::string()) +
                               " is not a finite x,y pair (x and y separated by a comma)");
        return false;
    }
    return true;
}

// The header's count as the block-text constructor reads it.
std::int64_t header_count(std::string_view header) {
    const std::vector<std::string> fields = str_split(std::string(header), ",");
    return fields.empty() ? 0 : str_to_int(fields[0].c_str());
}

}  // namespace reading

using namespace reading;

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
// "#" line, or up to a header line once the block has as many vertex lines
// as its count says (other tools write blocks one after another without a
// separator). The count decides whether the block is kept, and a later
// block replaces an earlier one of the same name.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_bln_file(const char* path) {
    const std::string file = path_text(path);
    bool inside = false;
    std::int64_t count = 0;
    PendingBlock pending;
    std::map<std::string, std::uint64_t> storedAt;  // this load's blocks, by name
    auto close = [&] {
        const Discontinuity<P> block = build_block<P>(pending, file, "load_bln_file");
        const std::int64_t lines = static_cast<std::int64_t>(pending.vertexLines.size());
        if (count != lines) {
            note_dropped(pending.firstLine, "the block's count " + std::to_string(count) + " does not match its " +
                                                std::to_string(lines) + " vertex line" + (lines == 1 ? "" : "s"));
        } else if (usable_block(block, pending, "block " + block.name)) {
            if (const auto earlier = storedAt.find(block.name); earlier != storedAt.end()) {
                note_dropped(earlier->second, "block " + block.name +
                                                  " is replaced by the block of the same name at line " +
                                                  std::to_string(pending.firstLine));
            }
            storedAt[block.name] = pending.firstLine;
            discontinuities.insert_or_assign(block.name, block);
        }
        pending.clear();
    };
    auto open = [&](const std::string& line, std::uint64_t number) {
        inside = true;
        count = header_count(line);
        pending.text = line + "\n";
        pending.firstLine = number;
    };
    read_lines(file, "load_bln_file", [&](const std::string& line, std::uint64_t number) {
        if (line.empty() || line.front() == '#') {
            inside = false;
            if (!pending.empty()) close();
        } else if (!inside && is_bln_header(line)) {
            open(line, number);
        } else if (inside && count == static_cast<std::int64_t>(pending.vertexLines.size()) && is_bln_header(line)) {
            close();
            open(line, number);
        } else if (inside && has_vertex_text(line)) {
            pending.add_vertex(line, number);
        } else if (!inside && has_vertex_text(line)) {
            note_dropped(number, "the line " + quote_line(line) +
                                     " is in no block (a block starts with a header count,flag,name)");
        }
    });
    if (!pending.empty()) close();
    return discontinuities.size();
}

// A curve is a "pline" header line, its vertex lines and an empty line (the
// end of the file also ends the last curve). A curve that a next header
// interrupts is dropped. An earlier curve of the same name stays.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_zvd_file(const char* path) {
    const std::string file = path_text(path);
    bool open = false;
    std::string lineName;
    PendingBlock pending;
    auto finish = [&] {
        pending.text = composed_block(pending.vertexLines.size(), lineName, pending.text);
        open = false;
        lineName.clear();
        const Discontinuity<P> curve = build_block<P>(pending, file, "load_zvd_file");
        if (usable_block(curve, pending, "curve " + curve.name)) {
            if (!discontinuities.try_emplace(curve.name, curve).second) {
                note_dropped(pending.firstLine,
                             "a curve named " + curve.name + " is already held; this one is dropped");
            }
        }
        pending.clear();
    };
    read_lines(file, "load_zvd_file", [&](const std::string& line, std::uint64_t number) {
        if (const auto capture = zvd_header_capture(line)) {
            if (open) {
                note_dropped(pending.firstLine, "curve " + lineName +
                                                    " is not ended by an empty line before the next curve at line " +
                                                    std::to_string(number));
            }
            // The character after "pline" separates the name.
            if (capture->empty()) {
                throw_error<std::out_of_range>(__FILE__, "load_zvd_file", __LINE__,
                                               file + " line " + std::to_string(number) + ": the curve header " +
                                                   quote_line(line) + " has no separator and name after \"pline\"");
            }
            open = true;
            lineName = std::string(capture->substr(1));
            pending.clear();
            pending.firstLine = number;
        } else if (open && has_vertex_text(line)) {
            pending.add_vertex(line, number);
        } else if (open && line.empty()) {
            finish();
        }
    });
    if (open) finish();
    return discontinuities.size();
}

// One coded point per line: "x y code name", blank-separated. A polyline is
// a "6" point, any "7" points and an "8" point of the same name; an open
// polyline ignores every other start, and one without its "8" is dropped.
// The vertices pass through a 4-decimal text, which rounds them. An earlier
// polyline of the same name stays.
template <typename P>
std::uint64_t DiscontinuityFile<P>::load_dat_file(const char* path) {
    const std::string file = path_text(path);
    bool open = false;
    std::string lineName;
    PendingBlock pending;
    std::ostringstream vertex;
    vertex.imbue(std::locale::classic());
    vertex << std::fixed << std::setprecision(4);
    read_lines(file, "load_dat_file", [&](const std::string& line, std::uint64_t number) {
        if (line.empty() || line.front() == '#') return;
        const std::vector<std::string> fields = str_split(line, " ");
        if (fields.size() != 4) {
            if (line.find('\t') != std::string::npos) {
                note_dropped(number,
                             "the fields are separated by tabs; a point line is \"x y code name\" separated by blanks");
            } else {
                note_dropped(number, std::to_string(fields.size()) + " field" + (fields.size() == 1 ? "" : "s") +
                                         "; a point line holds the four fields \"x y code name\"");
            }
            return;
        }
        // Converted before the code is looked at: a four-field line that does
        // not start with numbers fails the load whatever its code.
        auto number_of = [&](const std::string& field, const char* axis) {
            const std::string where = file + " line " + std::to_string(number) + ": " + axis + " " + quote_line(field);
            try {
                return std::stod(field);
            } catch (const std::out_of_range&) {
                throw_error<std::out_of_range>(__FILE__, "load_dat_file", __LINE__,
                                               where + " is beyond the range of double");
            } catch (const std::invalid_argument&) {
                throw_error<std::invalid_argument>(__FILE__, "load_dat_file", __LINE__,
                                                   where + " is not a number (a point line is \"x y code name\")");
            }
        };
        const double x = number_of(fields[0], "x");
        const double y = number_of(fields[1], "y");
        const std::string& flag = fields[2];
        const std::string& name = fields[3];
        auto add_vertex = [&] {
            vertex.str(std::string());
            vertex << x << ',' << y;
            pending.add_vertex(vertex.str(), number);
        };
        if (!open && flag == "6") {
            open = true;
            lineName = name;
            pending.clear();
            pending.firstLine = number;
            add_vertex();
        } else if (open && flag == "7" && name == lineName) {
            add_vertex();
        } else if (open && flag == "8" && name == lineName) {
            add_vertex();
            pending.text = composed_block(pending.vertexLines.size(), lineName, pending.text);
            open = false;
            lineName.clear();
            const Discontinuity<P> polyline = build_block<P>(pending, file, "load_dat_file");
            if (usable_block(polyline, pending, "polyline " + polyline.name) &&
                !discontinuities.try_emplace(polyline.name, polyline).second) {
                note_dropped(pending.firstLine,
                             "a polyline named " + polyline.name + " is already held; this one is dropped");
            }
            pending.clear();
        } else if (flag != "6" && flag != "7" && flag != "8") {
            note_dropped(number,
                         "the code " + quote_line(flag) + " is none of 6 (first point), 7 (inner) and 8 (last)");
        } else if (open) {
            note_dropped(number, "the point of " + name + " with code " + flag + " lies inside polyline " + lineName +
                                     " (line " + std::to_string(pending.firstLine) + "), which is still open");
        } else {
            note_dropped(number, "the point of " + name + " with code " + flag + " has no polyline open (code 6)");
        }
    });
    if (open) note_dropped(pending.firstLine, "polyline " + lineName + " has no last point (code 8)");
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

FaultFile read_fault_file(const char* path, std::vector<DroppedBlock>& dropped) {
    struct Listening {
        std::vector<DroppedBlock>* previous;
        explicit Listening(std::vector<DroppedBlock>& to) : previous(dropListener) { dropListener = &to; }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
        ~Listening() { dropListener = previous; }
    };
    const std::size_t first = dropped.size();
    FaultFile file = [&] {
        const Listening listening(dropped);
        return FaultFile(path);
    }();
    std::stable_sort(dropped.begin() + static_cast<std::ptrdiff_t>(first), dropped.end(),
                     [](const DroppedBlock& a, const DroppedBlock& b) { return a.line < b.line; });
    return file;
}

}  // namespace qel
