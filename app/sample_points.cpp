#include "sample_points.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "signals.h"

namespace halvern {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One field of a sample line in the plain decimal form: an optional "-",
// digits with at most one ".", and an optional exponent, nothing else. Only
// then does from_chars give what strtod gives (both round correctly); any
// other form returns false and the caller takes the general road.
bool parsePlainField(const char* first, const char* last, double& value) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    std::size_t digits = 0;
    while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return false;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) ++p;
        const char* exponent = p;
        while (p < last && *p >= '0' && *p <= '9') ++p;
        if (p == exponent) return false;
    }
    if (p != last) return false;
    // Out of range (beyond the largest double, or below the smallest
    // subnormal) is left to the general road, which tells the two apart.
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
}

// std::stod (leading white space skipped, the longest number at the start
// taken, std::invalid_argument without one, std::out_of_range beyond the
// largest double), except that a value below the smallest normal double is
// read as strtod rounds it, a subnormal or zero: it is a valid value.
double fieldValue(const std::string& field) {
    const char* text = field.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text) throw std::invalid_argument("no number in the field");
    if (errno == ERANGE && std::isinf(value)) throw std::out_of_range("beyond the range of double");
    return value;
}

std::size_t fieldCount(const char* text) {
    std::size_t fields = 1;
    for (const char* p = text; *p != '\0'; ++p) fields += *p == ',' ? 1 : 0;
    return fields;
}

// The general road: the point text constructor's rules (at most three
// values, the last one only after a comma, an unreadable value making the
// whole point missing) over fieldValue.
qel::Point3D parseGeneral(const char* text) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    double slots[3] = {nan, nan, nan};
    const std::string_view rest(text);
    std::size_t i = 0;
    std::size_t pos = 0;
    try {
        while (pos < rest.size() && i < 3) {
            const std::size_t comma = rest.find(',', pos);
            if (comma == std::string_view::npos) {
                if (i > 0) slots[i] = fieldValue(std::string(rest.substr(pos)));
                break;
            }
            slots[i++] = fieldValue(std::string(rest.substr(pos, comma - pos)));
            pos = comma + 1;
        }
    } catch (const std::invalid_argument&) {
        return qel::Point3D(nan, nan, nan);
    }
    return qel::Point3D(slots[0], slots[1], slots[2]);
}

// Ends the read when a signal asks the run to stop: an endless input (a
// device, a pipe that never closes) must not keep the run alive.
void stopReadingIfInterrupted(const std::string& fileName) {
    if (const int sig = interruptSignal()) {
        throw RunInterrupted("Interrupted by " + signalName(sig) + " while reading " + fileName + ": the run stopped");
    }
}

// An open file, closed when it goes.
struct FileHandle {
    int fd;
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Up to `size` bytes; 0 at the end of the file. Anything but a regular file
// (a pipe, a terminal, a device) is waited on in slices of 200 ms, so that a
// stop is seen even while no byte comes.
std::size_t readChunk(int fd, char* to, std::size_t size, bool waitInSlices, const std::string& fileName) {
    for (;;) {
        stopReadingIfInterrupted(fileName);
        if (waitInSlices) {
            pollfd ready{fd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, 200);
            if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        }
        const ssize_t got = ::read(fd, to, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw std::runtime_error("Failed to read sample points file: " + fileName);
    }
}

// Line feeds in the rest of the file, read through `buffer`.
std::size_t countLineFeeds(int fd, char* buffer, std::size_t size, const std::string& fileName) {
    std::size_t feeds = 0;
    for (;;) {
        const std::size_t got = readChunk(fd, buffer, size, false, fileName);
        if (got == 0) return feeds;
        const char* p = buffer;
        const char* const end = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++feeds;
            ++p;
        }
    }
}

}  // namespace

qel::Point3D parseSampleLine(const char* text, std::size_t* fields) {
    // The fast form: exactly "x,y,z" or "x,y,z,..." with plain fields.
    double v[3];
    const char* field = text;
    for (int i = 0; i < 3; ++i) {
        const char* end = field;
        while (*end != '\0' && *end != ',') ++end;
        if ((i < 2 && *end != ',') || !parsePlainField(field, end, v[i])) {
            if (fields != nullptr) *fields = fieldCount(text);
            return parseGeneral(text);
        }
        if (i == 2 && fields != nullptr) *fields = *end == ',' ? fieldCount(text) : 3;
        field = end + 1;
    }
    return qel::Point3D(v[0], v[1], v[2]);
}

std::vector<qel::Point3D> readSamplePoints(const std::string& fileName, SampleReadStats* stats) {
    const FileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) throw std::runtime_error("Failed to open sample points file: " + fileName);

    std::vector<qel::Point3D> points;
    SampleReadStats counts;
    std::size_t lineNumber = 0;
    auto dropLine = [&] {
        if (counts.droppedLines++ == 0) counts.firstDroppedLine = lineNumber;
    };

    // Each line is parsed in place: stripped by moving its ends and closed by
    // a NUL written over its first trailing blank (or its line feed), so a
    // line costs no allocation. The unfinished line at the end of a chunk
    // moves to the front; it is never longer than kLongestSampleLine, so
    // every read has at least half the buffer.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    static_assert(kLongestSampleLine < kChunk / 2);
    // Not zero-filled: only the bytes read are touched, so a small file
    // costs no megabyte of writes.
    const std::unique_ptr<char[]> buffer(new char[kChunk + 1]);
    // A regular file is counted through first: its lines bound the points,
    // so the list is allocated once instead of growing through copies of up
    // to twice its size (a pipe is read once and grows as it goes).
    struct stat info{};
    const bool regular = ::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        const std::size_t feeds = countLineFeeds(file.fd, buffer.get(), kChunk, fileName);
        if (::lseek(file.fd, 0, SEEK_SET) != 0) {
            throw std::runtime_error("Failed to read sample points file: " + fileName);
        }
        points.reserve(feeds + 1);  // the last line may have no line feed
    }
    std::size_t filled = 0;  // bytes of buffer holding unread text
    bool atEnd = false;
    bool firstChunk = true;
    // Inside a line longer than any point: it is counted as dropped already,
    // and its rest is discarded up to its line feed.
    bool skipping = false;
    while (!atEnd || filled > 0) {
        if (!atEnd) {
            const std::size_t got = readChunk(file.fd, buffer.get() + filled, kChunk - filled, !regular, fileName);
            atEnd = got == 0;
            char* const fresh = buffer.get() + filled;
            std::size_t kept = got;
            if (skipping && got > 0) {
                const char* feed = static_cast<const char*>(std::memchr(fresh, '\n', got));
                if (feed == nullptr) continue;  // still inside the long line: nothing kept
                skipping = false;
                kept = static_cast<std::size_t>(fresh + got - (feed + 1));
                std::memmove(fresh, feed + 1, kept);
            }
            filled += kept;
            // A byte-order mark is no part of the first value (editors on
            // some systems put one before UTF-8 text).
            if (firstChunk && (filled >= 3 || atEnd)) {
                firstChunk = false;
                if (lineNumber == 0 && filled >= 3 && std::memcmp(buffer.get(), "\xEF\xBB\xBF", 3) == 0) {
                    std::memmove(buffer.get(), buffer.get() + 3, filled - 3);
                    filled -= 3;
                }
            }
        }
        char* const begin = buffer.get();
        char* const end = begin + filled;
        char* line = begin;
        for (;;) {
            char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
            if (newline == nullptr) {
                if (!atEnd || line == end) break;
                newline = end;  // the last line has no line feed; buffer holds a spare byte
            }
            ++lineNumber;
            char* first = line;
            char* last = newline;
            line = newline + (newline < end ? 1 : 0);
            if (static_cast<std::size_t>(last - first) > kLongestSampleLine) {
                dropLine();
                if (newline == end) break;
                continue;
            }
            while (first < last && isSpace(*first)) ++first;
            while (last > first && isSpace(last[-1])) --last;
            if (first < last && *first != '#') {
                *last = '\0';
                std::size_t fields = 0;
                const qel::Point3D p = [&] {
                    try {
                        return parseSampleLine(first, &fields);
                    } catch (const std::out_of_range&) {
                        // The message of the conversion names no place; the
                        // run prints it, so say where it came from here.
                        throw std::out_of_range("Sample value out of the range of double in line " +
                                                std::to_string(lineNumber) + " of " + fileName);
                    }
                }();
                if (fields > 3 && counts.extraFieldLines++ == 0) {
                    counts.firstExtraFieldLine = lineNumber;
                    counts.firstExtraFieldCount = fields;
                }
                // An infinite value ("inf" reads as one) is no sample either:
                // it would make the whole surface infinite.
                if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
                    dropLine();
                } else {
                    points.push_back(p);
                }
            }
            if (newline == end) break;
        }
        // Keep the unfinished line for the next chunk, unless it is already
        // too long to be a point.
        filled = static_cast<std::size_t>(end - line);
        if (filled > kLongestSampleLine) {
            ++lineNumber;
            dropLine();
            skipping = true;
            filled = 0;
        }
        std::memmove(begin, line, filled);
        if (atEnd && line == end) filled = 0;
    }
    if (stats != nullptr) *stats = counts;
    return points;
}

}  // namespace halvern
