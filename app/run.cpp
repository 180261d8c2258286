#include "run.h"

#include <pystring/pystring.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <any>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "mapdoc/document.h"
#include "output.h"
#include "qematrix.h"
#include "signals.h"
#include "textconv.h"
#include "utils/misc.h"

namespace halvern {

namespace {

// Bytes the interpolator and the output hold per grid node at their peak: the
// target, constraint (3 doubles), fault mask and fault-affect matrices, the
// iteration's padded working grid and its records of the data nodes (up to
// a third of the nodes with dense samples), and the output grid object;
// rounded up well beyond that (about 100) for the estimate stages'
// temporaries.
constexpr double kBytesPerNode = 160.0;

constexpr auto kPollInterval = std::chrono::milliseconds(500);

std::string narrow(const wchar_t* text) { return text != nullptr ? platform::toNarrowString(text) : std::string(); }

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

double physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

// The worker's outcome, shared with the polling thread. done is set once
// start has returned or thrown, so the poll loop ends on failure too, where
// the interpolator's own end flag stays false.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
};

// Ends the run when a signal asked it to stop (the output's save checks
// once more, before its file would be put in place).
void stopIfInterrupted(const std::string& outputFile) {
    if (const int sig = interruptSignal()) {
        throw std::runtime_error("Interrupted by " + signalName(sig) + ": the run stopped; nothing was written to " +
                                 outputFile);
    }
}

void writeProgress(qel::GridInterpolator& gi, std::ostream& out) {
    const std::string msg = gi.get_progress_msg();
    if (!msg.empty()) out << msg;
    out.flush();
}

// One field of a sample line in the plain decimal form: an optional "-",
// digits with at most one ".", and an optional exponent, nothing else. Only
// then does from_chars give what the point parser's std::stod gives (both
// round correctly); any other form returns false and the caller falls back to
// the point parser.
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
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return false;
    // std::stod reports underflow to a subnormal as out of range; leave that
    // to it.
    return value == 0.0 || std::fabs(value) >= std::numeric_limits<double>::min();
}

// Line feeds in the rest of the file, read through `buffer`.
std::size_t countLineFeeds(std::FILE* file, std::vector<char>& buffer) {
    std::size_t feeds = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        const char* p = buffer.data();
        const char* const end = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
            ++feeds;
            ++p;
        }
        if (got < buffer.size()) return feeds;
    }
}

// std::minmax_element over one coordinate of the points in place, the same
// algorithm and comparisons qel::getMinMax runs over a copy of them, so both
// pick the same elements, NaN included.
template <typename Member>
ValueRange minMaxOf(const std::vector<qel::Point3D>& points, Member coordinate) {
    if (points.empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const auto [lo, hi] = std::minmax_element(points.begin(), points.end(), [coordinate](const auto& a, const auto& b) {
        return a.*coordinate < b.*coordinate;
    });
    return {(*lo).*coordinate, (*hi).*coordinate};
}

}  // namespace

qel::Point3D parseSampleLine(const char* text) {
    // The fast form: exactly "x,y,z" or "x,y,z,..." with plain fields.
    double v[3];
    const char* field = text;
    for (int i = 0; i < 3; ++i) {
        const char* end = field;
        while (*end != '\0' && *end != ',') ++end;
        if (i < 2 && *end != ',') return qel::Point3D(text);
        if (!parsePlainField(field, end, v[i])) return qel::Point3D(text);
        field = end + 1;
    }
    return qel::Point3D(v[0], v[1], v[2]);
}

std::vector<qel::Point3D> readSamplePoints(const std::string& fileName, SampleReadStats* stats) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("Failed to open sample points file: " + fileName);

    std::vector<qel::Point3D> points;
    SampleReadStats counts;
    std::size_t lineNumber = 0;

    // Each line is parsed in place: stripped by moving its ends and closed by
    // a NUL written over its first trailing blank (or its line feed), so a
    // line costs no allocation. A line longer than the buffer grows it.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<char> buffer(kChunk + 1);
    // A regular file is counted through first: its lines bound the points,
    // so the list is allocated once instead of growing through copies of up
    // to twice its size (a pipe is read once and grows as it goes).
    struct stat info{};
    if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
        const std::size_t feeds = countLineFeeds(file.get(), buffer);
        if (std::ferror(file.get()) || std::fseek(file.get(), 0, SEEK_SET) != 0) {
            throw std::runtime_error("Failed to read sample points file: " + fileName);
        }
        points.reserve(feeds + 1);  // the last line may have no line feed
    }
    std::size_t filled = 0;  // bytes of buffer holding unread text
    bool atEnd = false;
    while (!atEnd || filled > 0) {
        if (!atEnd) {
            if (buffer.size() - 1 - filled < kChunk / 2) buffer.resize(buffer.size() * 2);
            const std::size_t want = buffer.size() - 1 - filled;
            const std::size_t got = std::fread(buffer.data() + filled, 1, want, file.get());
            filled += got;
            if (got < want) {
                if (std::ferror(file.get())) {
                    throw std::runtime_error("Failed to read sample points file: " + fileName);
                }
                atEnd = true;
            }
        }
        char* const begin = buffer.data();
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
            while (first < last && isSpace(*first)) ++first;
            while (last > first && isSpace(last[-1])) --last;
            if (first < last && *first != '#') {
                *last = '\0';
                const qel::Point3D p = [&] {
                    try {
                        return parseSampleLine(first);
                    } catch (const std::out_of_range&) {
                        // The message of the conversion names no place; the
                        // run prints it, so say where it came from here.
                        throw std::out_of_range("Sample value out of the range of double in line " +
                                                std::to_string(lineNumber) + " of " + fileName);
                    }
                }();
                // An infinite value ("inf" reads as one) is no sample either:
                // it would make the whole surface infinite.
                if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
                    if (counts.droppedLines++ == 0) counts.firstDroppedLine = lineNumber;
                } else {
                    points.push_back(p);
                }
            }
            line = newline + (newline < end ? 1 : 0);
            if (newline == end) break;
        }
        // Keep the unfinished line for the next chunk.
        filled = static_cast<std::size_t>(end - line);
        std::memmove(begin, line, filled);
        if (atEnd && line == end) filled = 0;
    }
    if (stats != nullptr) *stats = counts;
    return points;
}

ValueRange zMinMaxOf(const std::vector<qel::Point3D>& points) { return minMaxOf(points, &qel::Point3D::z); }

std::pair<ValueRange, ValueRange> getPointsRange(const std::vector<qel::Point3D>& points) {
    return {minMaxOf(points, &qel::Point2D::x), minMaxOf(points, &qel::Point2D::y)};
}

std::vector<qel::Point2D> makeRectArea(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y0}};
}

std::uint64_t calcYNodesCount(const ValueRange& xMinMax, const ValueRange& yMinMax, std::uint64_t xCount) {
    const double xExtent = xMinMax.second - xMinMax.first;
    const double yExtent = yMinMax.second - yMinMax.first;
    // Finite values can still be so far apart that their distance is not:
    // say so, rather than blame a missing extent.
    if (std::isinf(xExtent) || std::isinf(yExtent)) {
        std::ostringstream message;
        message << "The sample points' extent, x " << xMinMax.first << " to " << xMinMax.second << " and y "
                << yMinMax.first << " to " << yMinMax.second << ", is beyond the range of double";
        throw std::invalid_argument(message.str());
    }
    const double xStep = xExtent / static_cast<double>(xCount);
    if (!(xStep > 0.0) || !std::isfinite(xStep)) {
        throw std::invalid_argument(
            "The sample points have no extent in x, so the grid's y node count cannot be derived from their aspect");
    }
    const double count = std::ceil(yExtent / xStep);
    // 2^53: every count up to here is exact in a double, and far beyond any
    // grid that fits in memory.
    if (!(count <= 9007199254740992.0)) {
        throw std::invalid_argument("The sample points' aspect gives a y node count too large for a grid");
    }
    return static_cast<std::uint64_t>(count);
}

bool readBorderRange(const std::string& borderFile, double& xMin, double& yMin, double& xMax, double& yMax) {
    if (!mapdoc::fileExists(borderFile)) return false;
    const auto document = std::make_shared<mapdoc::Document>();
    const std::string name = pystring::strip(borderFile);
    if (isNoFile(name)) return false;
    if (!document->read(name)) return false;

    double lowX = 1e100;
    double lowY = 1e100;
    double highX = -1e100;
    double highY = -1e100;
    bool anyPoint = false;
    for (const auto& element : document->elements()) {
        if (element->type() != mapdoc::ElementType::Curve) continue;
        const mapdoc::Curve& curve = *element->curve();
        for (std::size_t i = 0; i < curve.size(); ++i) {
            const mapdoc::Point p = curve.point(i);
            // A vertex without coordinates bounds nothing.
            if (std::isnan(p.x) || std::isnan(p.y)) continue;
            lowX = std::min(lowX, p.x);
            highX = std::max(highX, p.x);
            lowY = std::min(lowY, p.y);
            highY = std::max(highY, p.y);
            anyPoint = true;
        }
    }
    // Without a point the extent would be inverted (1e100 .. -1e100).
    if (!anyPoint) return false;
    xMin = lowX;
    yMin = lowY;
    xMax = highX;
    yMax = highY;
    return true;
}

std::vector<qel::Fault> readFaults(const std::string& fileName) {
    const qel::FaultFile file(fileName.c_str());
    std::vector<qel::Fault> faults;
    faults.reserve(file.faults.size());
    for (const auto& [name, fault] : file.faults) faults.push_back(fault);
    return faults;
}

void runInterpolatorThread(qel::GridInterpolator& gi) { gi.start(qel::InterpolationMethod::MinimumCurvature); }

void checkGridShape(std::uint64_t rows, std::uint64_t columns) {
    const std::string shape = std::to_string(columns) + " x " + std::to_string(rows);
    // The output grid object counts its nodes in int; within that limit the
    // node count (below 2^62) cannot overflow.
    constexpr std::uint64_t kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    if (rows > kMaxCount || columns > kMaxCount) {
        throw std::invalid_argument("The grid of " + shape + " nodes has more nodes along one axis than " +
                                    std::to_string(kMaxCount));
    }
    const double needed = static_cast<double>(rows * columns) * kBytesPerNode;
    const double available = physicalMemoryBytes();
    if (needed > available) {
        constexpr double kMiB = 1024.0 * 1024.0;
        throw std::invalid_argument("The grid of " + shape + " nodes needs about " +
                                    std::to_string(static_cast<std::uint64_t>(std::ceil(needed / kMiB))) +
                                    " MiB, more than this machine's " +
                                    std::to_string(static_cast<std::uint64_t>(available / kMiB)) + " MiB of memory");
    }
}

void checkResidual(double residual) {
    if (!(residual >= 0.0) || !std::isfinite(residual)) {
        std::ostringstream message;
        message << "Invalid residual " << residual << ": it must be a finite number, 0 or above";
        throw std::invalid_argument(message.str());
    }
}

void checkContourStep(double step, double zMin, double zMax) {
    if (!std::isfinite(step)) {
        throw std::invalid_argument("Invalid contour step " + std::to_string(step) + ": it must be a finite number");
    }
    const double magnitude = std::fabs(step);
    if (magnitude < kMinContourStep) return;
    // Levels are the multiples of |step| within [zMin, zMax].
    const double levels = std::floor(zMax / magnitude) - std::ceil(zMin / magnitude) + 1.0;
    if (levels > kMaxContourLevels) {
        std::ostringstream message;
        message << "The contour step " << step << " gives " << levels << " contour levels over the z range " << zMin
                << " to " << zMax << "; at most " << kMaxContourLevels << " are traced";
        throw std::invalid_argument(message.str());
    }
}

bool runGridding(const RunArguments& args, std::ostream& out, std::ostream& err) {
    const int cornerWeight = std::clamp(args.cornerWeight, 4, 256);
    const int maxIteration = args.maxIteration <= 0 ? 20000 : args.maxIteration;
    if (args.sourcePointFile == nullptr || args.outputFile == nullptr) return false;
    const wchar_t* const faultFile = args.faultFile != nullptr ? args.faultFile : L"";
    const wchar_t* const borderFile = args.borderFile != nullptr ? args.borderFile : L"";

    try {
        const std::string sourcePointFileStr = pystring::strip(narrow(args.sourcePointFile));
        const std::string faultFileStr = pystring::strip(narrow(faultFile));
        const std::string outputFileStr = pystring::strip(narrow(args.outputFile));

        // Refused before any file is read: a step that is not a number would
        // trace from a meaningless value after the whole interpolation.
        if (!std::isfinite(args.contourStep)) checkContourStep(args.contourStep, 0.0, 0.0);
        checkResidual(args.residual);

        SampleReadStats dropped;
        std::vector<qel::Point3D> samplePoints = readSamplePoints(sourcePointFileStr, &dropped);
        if (dropped.droppedLines > 0) {
            err << "halvern: " << dropped.droppedLines << " line" << (dropped.droppedLines == 1 ? "" : "s") << " of "
                << sourcePointFileStr << " held no valid x,y,z point and "
                << (dropped.droppedLines == 1 ? "was" : "were") << " dropped (first: line " << dropped.firstDroppedLine
                << ")\n";
            err.flush();
        }
        if (samplePoints.empty()) {
            // Standard output stays silent here; say why on standard error.
            err << "halvern: " << sourcePointFileStr << " holds no valid x,y,z point\n";
            err.flush();
            return false;
        }

        const auto [xMinMax, yMinMax] = getPointsRange(samplePoints);
        std::vector<qel::Point2D> areaPoints = makeRectArea(xMinMax.first, yMinMax.first, xMinMax.second, yMinMax.second);
        if (args.x1 > args.x0 && args.y1 > args.y0) areaPoints = makeRectArea(args.x0, args.y0, args.x1, args.y1);

        const std::string cstrBorderFile = narrow(borderFile);
        if (!isNoFile(cstrBorderFile)) {
            double dXMin = 0.0;
            double dYMin = 0.0;
            double dXMax = 0.0;
            double dYMax = 0.0;
            if (readBorderRange(cstrBorderFile, dXMin, dYMin, dXMax, dYMax)) {
                areaPoints = makeRectArea(dXMin, dYMin, dXMax, dYMax);
            }
        }

        // The samples outside the area are dropped in place: the list is
        // the run's largest but for the grids, and is not copied.
        const std::size_t sampleCount = samplePoints.size();
        qel::keep_points_in_area(areaPoints, samplePoints);
        std::vector<qel::Point3D>& effectivePoints = samplePoints;

        // Widened with its sign from the option, a negative count arrives
        // above 2^63.
        if (args.xNodesCount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw std::invalid_argument("Invalid x nodes count " +
                                        std::to_string(static_cast<std::int64_t>(args.xNodesCount)) +
                                        ": it must be positive");
        }
        const std::uint64_t xCount = args.xNodesCount == 0 ? 101 : args.xNodesCount;
        const std::uint64_t yCount = calcYNodesCount(xMinMax, yMinMax, xCount);
        if (yCount < 2) {
            throw std::invalid_argument("The sample points' y extent gives " + std::to_string(yCount) +
                                        " grid rows for " + std::to_string(xCount) +
                                        " x nodes; at least 2 are needed");
        }
        checkGridShape(yCount, xCount);

        const qel::Shape targetShape(yCount, xCount);
        auto target = std::make_shared<qel::Matrix<double>>(targetShape);
        out << "targetShape.yCount = " << yCount << ", " << "xCount = " << xCount << "\n";
        target->zeros();

        const std::vector<qel::BreakLine> breaklines;
        std::vector<qel::Fault> faults;
        if (!isNoFile(faultFileStr)) faults = readFaults(faultFileStr);

        if (effectivePoints.empty()) {
            const auto [areaX, areaY] = getPointsRange(std::vector<qel::Point3D>(areaPoints.begin(), areaPoints.end()));
            err << "halvern: none of the " << sampleCount << " points of " << sourcePointFileStr
                << " lies in the area x " << areaX.first << " to " << areaX.second << ", y " << areaY.first << " to "
                << areaY.second << "\n";
            err.flush();
            return false;
        }

        // Before the interpolation, from the samples' z range: a step that
        // would trace an absurd number of levels fails now, not after it.
        const ValueRange zMinMax = zMinMaxOf(effectivePoints);
        checkContourStep(args.contourStep, zMinMax.first, zMinMax.second);

        qel::GridInterpolator gi(std::move(effectivePoints), areaPoints, target, breaklines, faults);
        const std::map<std::string, std::any> params = {
            {"max_iteration", std::any(static_cast<std::size_t>(maxIteration))},
            {"residual", std::any(args.residual)},
            {"estimate_factor", std::any(args.estimateFactor)},
            {"fault_edge_level", std::any(static_cast<signed char>(args.faultEdgeLevel))},
            {"fill_value", std::any(args.fillValue)},
            {"corner_weight", std::any(static_cast<short>(cornerWeight))},
            {"use_multi_threads", std::any(true)},
            {"detail_level", std::any(static_cast<signed char>(0))},
        };
        gi.update_grid_params(params);
        out << gi.params_info();
        out.flush();

        WorkerState state;
        {
            // Joined before gi goes, on every path out of this block.
            std::jthread t([&gi, &state] {
                std::exception_ptr failure;
                try {
                    runInterpolatorThread(gi);
                } catch (...) {
                    failure = std::current_exception();
                }
                const std::lock_guard<std::mutex> lock(state.mutex);
                state.failure = failure;
                state.done = true;
                state.finished.notify_all();
            });
            for (;;) {
                bool done = false;
                {
                    std::unique_lock<std::mutex> lock(state.mutex);
                    // Wakes early when the worker ends, so the report follows
                    // the last line at once.
                    done = state.finished.wait_for(lock, kPollInterval, [&state] { return state.done; });
                }
                // A signal asks the run to stop: end the iteration that is
                // running, again each poll, since the coarse grid's and then
                // the target's each start anew.
                if (interrupted()) gi.abort();
                writeProgress(gi, out);
                if (done || gi.is_end()) break;
            }
            t.join();
        }
        // Lines queued between the last poll and the end.
        writeProgress(gi, out);
        if (state.failure) std::rethrow_exception(state.failure);
        stopIfInterrupted(outputFileStr);

        const std::string dashes(39, '-');
        out << "Interpolated result: " << "\n";
        out << dashes << "\n";
        out << gi.report();
        out << dashes << "\n";
        out << "Output file: " << outputFileStr << "\n";
        out.flush();

        std::map<std::string, std::any> paramsOrigin = gi.params();
        const double zMin = std::any_cast<double>(paramsOrigin.at("z_min"));
        const double zMax = std::any_cast<double>(paramsOrigin.at("z_max"));
        // A surface that overflowed (samples near the limits of double, or a
        // diverging iteration) holds nothing a map could show.
        if (!std::isfinite(zMin) || !std::isfinite(zMax)) {
            std::ostringstream message;
            message << "The interpolation gave values that are not finite (z range " << zMin << " to " << zMax
                    << "); nothing is written to " << outputFileStr;
            throw std::runtime_error(message.str());
        }

        // The report has said why; a grid that is no result is no map. One
        // that has not settled may settle with more passes or a looser bound.
        const std::string rejection = gi.result_rejection();
        if (rejection.find("not settled") != std::string::npos)
            throw std::runtime_error("The interpolation did not settle; nothing is written to " + outputFileStr +
                                     ". A larger pass limit (-i) or residual (-r) lets it settle.");
        if (!rejection.empty())
            throw std::runtime_error("The interpolation gave no result; nothing is written to " + outputFileStr);

        stopIfInterrupted(outputFileStr);
        return writeOutput(gi, args.fillValue, narrow(faultFile), narrow(borderFile), narrow(args.outputFile),
                           args.contourStep, args.contourMarkStep, args.insertTimes, args.smoothTimes, zMin, zMax);
    } catch (const std::exception& e) {
        out << e.what() << "\n";
        out.flush();
        return false;
    } catch (...) {
        out << "Unknown failure" << "\n";
        out.flush();
        return false;
    }
}

}  // namespace halvern
