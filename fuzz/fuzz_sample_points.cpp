// The run's sample-point reader, then the steps that derive the grid from
// the points it returns (extent, y node count, grid shape check). A file may
// be refused only with the reader's std::out_of_range (a value beyond the
// range of double) and the shape steps only with std::invalid_argument.
// The reader's fast road for plain decimals must give exactly what the
// point parser gives: the same file is read again here line by line through
// qel::Point3D, as the file format describes, and the two must agree bit
// for bit.

#include <bit>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run.h"
#include "sample_points.h"

using halvern_fuzz::check;

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Lines end at line feeds; each is stripped of white space at both ends;
// empty lines and "#" lines are skipped; points with a NaN or infinite
// coordinate are dropped. Empty when a value is beyond the range of double.
// The point parser refuses a value below the smallest normal double as out
// of range, while the reader takes it as strtod rounds it (a subnormal or
// zero). The line with every such field of the three it reads written as 0;
// the parser then meets the other fields in its own order.
std::string underflowsAsZero(const std::string& line) {
    std::string result;
    std::size_t pos = 0;
    for (int fields = 1;; ++fields) {
        if (fields > 3) return result + line.substr(pos);
        const std::size_t comma = line.find(',', pos);
        std::string field = line.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        errno = 0;
        const double value = std::strtod(field.c_str(), nullptr);
        if (errno == ERANGE && !std::isinf(value)) field = "0";
        result += field;
        if (comma == std::string::npos) return result;
        result += ',';
        pos = comma + 1;
    }
}

std::optional<std::vector<qel::Point3D>> referenceRead(const std::uint8_t* data, std::size_t size) {
    std::vector<qel::Point3D> points;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A UTF-8 byte-order mark is no part of the first line.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && isSpace(text[first])) ++first;
        while (last > first && isSpace(text[last - 1])) --last;
        start = end + 1;
        if (first == last || text[first] == '#') continue;
        const std::string line = text.substr(first, last - first);
        qel::Point3D p;
        try {
            p = qel::Point3D(line.c_str());
        } catch (const std::out_of_range&) {
            // The parser reads the line up to its first NUL byte, so does this.
            try {
                p = qel::Point3D(underflowsAsZero(line.c_str()).c_str());
            } catch (const std::out_of_range&) {
                return std::nullopt;
            }
        }
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) points.push_back(p);
    }
    return points;
}

// The same bits, or both below the smallest normal double (read as zero by
// the reference).
bool sameValue(double a, double b) {
    const double tiny = std::numeric_limits<double>::min();
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::fabs(a) < tiny && std::fabs(b) < tiny);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = halvern_fuzz::scratch().write(data, size, ".csv");
    const std::optional<std::vector<qel::Point3D>> expected = referenceRead(data, size);
    std::vector<qel::Point3D> points;
    halvern::SampleReadStats stats;
    try {
        points = halvern::readSamplePoints(path, &stats);
    } catch (const std::out_of_range&) {
        check(!expected.has_value(), "the reader refused a value the point parser reads");
        return 0;
    }
    check(expected.has_value(), "the reader took a value the point parser refuses");
    check(points.size() == expected->size(), "the reader kept another number of points than the point parser");
    for (std::size_t k = 0; k < points.size(); ++k) {
        const qel::Point3D& p = points[k];
        const qel::Point3D& q = (*expected)[k];
        check(sameValue(p.x, q.x) && sameValue(p.y, q.y) && sameValue(p.z, q.z),
              "the reader's point differs from the point parser's");
    }
    check((stats.droppedLines == 0) == (stats.firstDroppedLine == 0), "dropped-line counts disagree");
    if (points.empty()) return 0;

    const auto [xRange, yRange] = halvern::getPointsRange(points);
    check(xRange.first <= xRange.second && yRange.first <= yRange.second, "inverted point extent");
    for (const std::uint64_t xCount : {std::uint64_t{11}, std::uint64_t{101}}) {
        try {
            const std::uint64_t yCount = halvern::calcYNodesCount(xRange, yRange, xCount);
            halvern::checkGridShape(yCount, xCount);
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}
