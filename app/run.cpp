#include "run.h"

#include <pystring/pystring.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "fault_document.h"
#include "mapdoc/document.h"
#include "out_of_memory.h"
#include "output.h"
#include "qegridinterpolator.h"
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

// Bytes of the smoothed contour lines per inserted point at their peak: the
// traced line's point (2 doubles) and the curves made from it, first the
// tracer's, then the document's copy (3 doubles each).
constexpr double bytes_per_inserted_point = 64.0;

void writeProgress(qel::GridInterpolator& gi, std::ostream& out) {
    const std::string msg = gi.get_progress_msg();
    if (!msg.empty()) out << msg;
    out.flush();
}

// Runs the interpolation on a worker thread while this one prints its
// progress every poll, until it ends; rethrows the worker's failure.
void interpolate(qel::GridInterpolator& gi, std::ostream& out) {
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
}

// The levels of the step over [zMin, zMax]: the multiples of |step| there.
double contour_level_count(double step, double zMin, double zMax) {
    const double magnitude = std::fabs(step);
    return std::floor(zMax / magnitude) - std::ceil(zMin / magnitude) + 1.0;
}

// "x <min> to <max>, y <min> to <max>" of the area's extent.
std::string areaText(const std::vector<qel::Point2D>& area) {
    double xMin = area.front().x, xMax = xMin, yMin = area.front().y, yMax = yMin;
    for (const qel::Point2D& p : area) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    std::ostringstream text;
    text << "x " << xMin << " to " << xMax << ", y " << yMin << " to " << yMax;
    return text.str();
}

// Lines of the sample file that were dropped or read only in part.
void tellSampleStats(const SampleReadStats& stats, const std::string& fileName, std::ostream& err) {
    if (stats.droppedLines > 0) {
        err << "halvern: " << stats.droppedLines << " line" << (stats.droppedLines == 1 ? "" : "s") << " of "
            << fileName << " held no valid x,y,z point and " << (stats.droppedLines == 1 ? "was" : "were")
            << " dropped (first: line " << stats.firstDroppedLine << ")\n";
    }
    if (stats.extraFieldLines > 0) {
        // A file written with decimal commas reads so: "1,5,2,5,3,5".
        err << "halvern: " << stats.extraFieldLines << " line" << (stats.extraFieldLines == 1 ? "" : "s") << " of "
            << fileName << (stats.extraFieldLines == 1 ? " holds" : " hold")
            << " more than three comma-separated fields (first: line " << stats.firstExtraFieldLine << ", "
            << stats.firstExtraFieldCount << " fields); only the first three are used, as x, y and z\n";
    }
    err.flush();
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

bool readBorderRange(const std::string& borderFile, double& xMin, double& yMin, double& xMax, double& yMax,
                     std::string* why) {
    auto fail = [why](const char* cause) {
        if (why != nullptr) *why = cause;
        return false;
    };
    const std::string name = pystring::strip(borderFile);
    if (isNoFile(name)) return false;
    if (!mapdoc::fileExists(name)) return fail("does not exist");
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(name, ignored)) return fail("is not a file");
    const auto document = std::make_shared<mapdoc::Document>();
    if (!document->read(name)) return fail("yields no readable curve (a raster, another format or a damaged file)");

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
    if (!anyPoint) return fail("holds no curve");
    xMin = lowX;
    yMin = lowY;
    xMax = highX;
    yMax = highY;
    return true;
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
    if (!qel::valid_residual(residual)) {
        std::ostringstream message;
        message << "Invalid residual " << residual << ": it must be a finite number, 0 or above";
        throw std::invalid_argument(message.str());
    }
}

void checkContourStep(double step, double zMin, double zMax) {
    if (!std::isfinite(step)) {
        throw std::invalid_argument("Invalid contour step " + std::to_string(step) + ": it must be a finite number");
    }
    if (std::fabs(step) < kMinContourStep) return;
    const double levels = contour_level_count(step, zMin, zMax);
    if (levels > kMaxContourLevels) {
        std::ostringstream message;
        message << "The contour step " << step << " gives " << levels << " contour levels over the z range " << zMin
                << " to " << zMax << "; at most " << kMaxContourLevels << " are traced";
        throw std::invalid_argument(message.str());
    }
}

void checkOutputIsNoInput(const std::string& outputFile,
                          const std::vector<std::pair<std::string, std::string>>& inputs) {
    for (const auto& [option, input] : inputs) {
        if (isNoFile(input)) continue;
        // The same file under any spelling ("./pts.xyz", a link).
        std::error_code ignored;
        if (std::filesystem::equivalent(outputFile, input, ignored)) {
            throw std::invalid_argument("The output " + outputFile + " is the input " + input + " of " + option +
                                        ", which it would overwrite; choose another output name");
        }
    }
}

void check_insert_count(int insertTimes, double step, double zMin, double zMax) {
    if (insertTimes < 1 || !(std::fabs(step) >= kMinContourStep)) return;
    const double levels = std::max(1.0, contour_level_count(step, zMin, zMax));
    const double needed = levels * (static_cast<double>(insertTimes) + 1.0) * bytes_per_inserted_point;
    const double available = physicalMemoryBytes();
    if (needed > available) {
        constexpr double kMiB = 1024.0 * 1024.0;
        std::ostringstream message;
        message << "The insert count " << insertTimes << " puts " << insertTimes
                << " points on every traced contour segment: even "
                << (levels == 1.0 ? std::string("a single segment")
                                  : "one segment on each of the " + std::to_string(static_cast<std::uint64_t>(levels)) +
                                        " contour levels")
                << " would need " << static_cast<std::uint64_t>(std::ceil(needed / kMiB))
                << " MiB, more than this machine's "
                << static_cast<std::uint64_t>(available / kMiB) << " MiB of memory";
        throw std::invalid_argument(message.str());
    }
}

bool runGridding(const RunArguments& args, std::ostream& out, std::ostream& err) {
    const int cornerWeight = std::clamp(args.cornerWeight, 4, 256);
    const int maxIteration = args.maxIteration <= 0 ? 20000 : args.maxIteration;
    if (args.sourcePointFile == nullptr || args.outputFile == nullptr) return false;
    const wchar_t* const faultFile = args.faultFile != nullptr ? args.faultFile : L"";
    const wchar_t* const borderFile = args.borderFile != nullptr ? args.borderFile : L"";

    // What the run is doing, for a message when it runs out of memory, and
    // what that needs by the run's own estimate (0: no estimate).
    std::string stage = "reading the options";
    double stageBytes = 0.0;
    std::string outputFileStr;
    try {
        // One rule for every name: blanks at both ends are no part of it.
        const std::string sourcePointFileStr = pystring::strip(narrow(args.sourcePointFile));
        const std::string faultFileStr = pystring::strip(narrow(faultFile));
        const std::string borderFileStr = pystring::strip(narrow(borderFile));
        outputFileStr = pystring::strip(narrow(args.outputFile));

        // Refused before any file is read: a step that is not a number would
        // trace from a meaningless value after the whole interpolation, and
        // an insert count that even one segment per level could not hold
        // would fail only after it.
        if (!std::isfinite(args.contourStep)) checkContourStep(args.contourStep, 0.0, 0.0);
        check_insert_count(args.insertTimes, args.contourStep, 0.0, 0.0);
        checkResidual(args.residual);
        // A name the save would refuse fails now, not after the whole
        // interpolation; so does one that would overwrite an input.
        mapdoc::checkSaveName(outputFileStr);
        checkOutputIsNoInput(outputFileStr, {{"-s", sourcePointFileStr}, {"-a", faultFileStr}, {"-b", borderFileStr}});

        stage = "reading the sample points of " + sourcePointFileStr;
        SampleReadStats dropped;
        std::vector<qel::Point3D> samplePoints = readSamplePoints(sourcePointFileStr, &dropped);
        stop_if_interrupted();
        tellSampleStats(dropped, sourcePointFileStr, err);
        if (samplePoints.empty()) {
            // Standard output stays silent here; say why on standard error.
            err << "halvern: " << sourcePointFileStr << " holds no valid x,y,z point\n";
            err.flush();
            return false;
        }

        // Read once, by its format: the same curves go to the interpolator
        // and onto the map.
        std::optional<FaultDocument> faultDocument;
        if (!isNoFile(faultFileStr)) faultDocument = readFaultDocument(faultFileStr, err);
        stop_if_interrupted();

        const auto [xMinMax, yMinMax] = getPointsRange(samplePoints);
        std::vector<qel::Point2D> areaPoints = makeRectArea(xMinMax.first, yMinMax.first, xMinMax.second, yMinMax.second);
        const char* areaSource = "the sample points' extent";
        // -1 in all four is the option's default: no rectangle was given
        // unless its text says so.
        const bool rectangleGiven =
            !args.areaText.empty() || !(args.x0 == -1.0 && args.y0 == -1.0 && args.x1 == -1.0 && args.y1 == -1.0);
        const bool rectangleValid = args.x1 > args.x0 && args.y1 > args.y0;
        if (rectangleValid) {
            areaPoints = makeRectArea(args.x0, args.y0, args.x1, args.y1);
            areaSource = "the -d rectangle";
        }

        std::string borderProblem;
        if (!isNoFile(borderFileStr)) {
            double dXMin = 0.0;
            double dYMin = 0.0;
            double dXMax = 0.0;
            double dYMax = 0.0;
            if (readBorderRange(borderFileStr, dXMin, dYMin, dXMax, dYMax, &borderProblem)) {
                areaPoints = makeRectArea(dXMin, dYMin, dXMax, dYMax);
            }
        }
        // The fallbacks keep the run going, but the user asked for another
        // area: say which one is used instead.
        if (rectangleGiven && !rectangleValid) {
            std::ostringstream given;
            given << args.x0 << ',' << args.y0 << ',' << args.x1 << ',' << args.y1;
            const std::string text = args.areaText.empty() ? given.str() : args.areaText;
            // The option takes the first four of the comma-separated numbers.
            const bool fourNumbers = args.areaText.empty() || std::count(text.begin(), text.end(), ',') >= 3;
            err << "halvern: the -d rectangle " << text << " is not valid ("
                << (fourNumbers ? "x1 must be above x0 and y1 above y0" : "it needs four numbers x0,y0,x1,y1")
                << "); the area is " << areaSource << " instead: " << areaText(areaPoints) << "\n";
        }
        if (!borderProblem.empty()) {
            err << "halvern: the border document " << borderFileStr << ' ' << borderProblem << "; the area is "
                << areaSource << " instead: " << areaText(areaPoints) << "\n";
        }
        err.flush();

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

        stage = "setting up the grid of " + std::to_string(xCount) + " x " + std::to_string(yCount) + " nodes";
        stageBytes = static_cast<double>(xCount * yCount) * kBytesPerNode;
        const qel::Shape targetShape(yCount, xCount);
        auto target = std::make_shared<qel::Matrix<double>>(targetShape);
        out << "targetShape.yCount = " << yCount << ", " << "xCount = " << xCount << "\n";
        target->zeros();

        const std::vector<qel::BreakLine> breaklines;
        const std::vector<qel::Fault> noFaults;
        const std::vector<qel::Fault>& faults = faultDocument ? faultDocument->faults : noFaults;

        if (effectivePoints.empty()) {
            err << "halvern: none of the " << sampleCount << " points of " << sourcePointFileStr << " lies in the area "
                << areaText(areaPoints) << "\n";
            err.flush();
            return false;
        }

        // Before the interpolation, from the samples' z range: a step that
        // would trace an absurd number of levels fails now, not after it.
        const ValueRange zMinMax = zMinMaxOf(effectivePoints);
        checkContourStep(args.contourStep, zMinMax.first, zMinMax.second);
        check_insert_count(args.insertTimes, args.contourStep, zMinMax.first, zMinMax.second);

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

        stage = "interpolating the grid of " + std::to_string(xCount) + " x " + std::to_string(yCount) + " nodes";
        interpolate(gi, out);
        stop_if_interrupted();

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

        stop_if_interrupted();
        stage = "building and saving the map document " + outputFileStr;
        stageBytes = 0.0;
        return writeOutput(gi, args.fillValue, faultDocument ? &faultDocument->curves : nullptr, borderFileStr,
                           outputFileStr,
                           args.contourStep, args.contourMarkStep, args.insertTimes, args.smoothTimes, zMin, zMax);
    } catch (const RunInterrupted& e) {
        out << e.what() << "; nothing was written to " << outputFileStr << "\n";
        out.flush();
        return false;
    } catch (const std::bad_alloc&) {
        out << out_of_memory_message(stage, stageBytes) << "\n";
        out.flush();
        return false;
    } catch (const std::system_error& e) {
        // A thread whose stack cannot be mapped: memory, too.
        if (e.code() != std::errc::resource_unavailable_try_again) {
            out << e.what() << "\n";
        } else {
            out << out_of_memory_message(stage, stageBytes) << " (" << e.what() << ")\n";
        }
        out.flush();
        return false;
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
