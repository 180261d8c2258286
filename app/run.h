#pragma once
// The tool's run: sample points, target area, grid shape and faults in; the
// interpolator on a worker thread while this thread prints its progress; the
// report; then the output document.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "qediscontinuity.h"
#include "qegridinterpolator.h"
#include "sample_points.h"
#include "utils/qepoint.h"

namespace halvern {

// The arguments of one run, in the order the entry hands them over. The four
// names are wide text and may be null.
struct RunArguments {
    const wchar_t* sourcePointFile = nullptr;
    const wchar_t* faultFile = nullptr;
    const wchar_t* borderFile = nullptr;
    std::uint64_t xNodesCount = 101;  // 0 means 101
    int maxIteration = 20000;         // 0 or below means 20000
    double residual = 0.0001;
    double fillValue = 0.0;
    int faultEdgeLevel = -1;  // used as signed 8-bit; -1: not set
    const wchar_t* outputFile = nullptr;
    int estimateFactor = 0;
    int cornerWeight = 64;  // clamped to 4..256
    double contourStep = 5.0;
    int contourMarkStep = 5;
    int insertTimes = 1;
    int smoothTimes = 0;
    double x0 = -1.0;
    double y0 = -1.0;
    double x1 = -1.0;
    double y1 = -1.0;
    // The -d value as given; empty when -d was not given.
    std::string areaText;
};

// The whole run. Everything the run reports goes to out (flushed after every
// progress poll); warnings that must not change out, such as dropped sample
// lines, go to err. Returns true when the output document was written.
bool runGridding(const RunArguments& args, std::ostream& out, std::ostream& err);

using ValueRange = std::pair<double, double>;  // (smallest, largest)

// (x range, y range) of the points.
std::pair<ValueRange, ValueRange> getPointsRange(const std::vector<qel::Point3D>& points);
// (smallest, largest) z of the points, as qel::getMinMax over their z values
// gives it, without copying them out.
ValueRange zMinMaxOf(const std::vector<qel::Point3D>& points);

// (x0, y0), (x0, y1), (x1, y0), (x1, y1), (x0, y0): only the extent of the
// list matters to its users, which list the points in this order.
std::vector<qel::Point2D> makeRectArea(double x0, double y0, double x1, double y1);

// ceil(y extent / (x extent / x count)): the grid rows follow the aspect of
// the sample points. Throws std::invalid_argument when the points have no x
// extent (the quotient would be meaningless) or the count exceeds 2^53.
std::uint64_t calcYNodesCount(const ValueRange& xMinMax, const ValueRange& yMinMax, std::uint64_t xCount);

// The extent of every curve point of the border document. False when its
// trimmed name is empty or "NULL", the file does not exist, is no file, does
// not read, or holds no curve point; the extent is then left unchanged, and
// why (when given) receives the cause in words ("holds no curve") but for
// the empty or "NULL" name, which means no border.
bool readBorderRange(const std::string& borderFile, double& xMin, double& yMin, double& xMax, double& yMax,
                     std::string* why = nullptr);

// Refuses, with std::invalid_argument, an output name that names the same
// file as one of the inputs (option, name), which the save would overwrite.
void checkOutputIsNoInput(const std::string& outputFile,
                          const std::vector<std::pair<std::string, std::string>>& inputs);

// The worker's body: the minimum-curvature run.
void runInterpolatorThread(qel::GridInterpolator& gi);

// Refuses, with std::invalid_argument and a message that says why, a grid
// shape the run cannot build: more nodes along an axis than the output grid's
// int counts hold (which also keeps the node count from overflowing), or a
// grid whose working matrices would not fit in this machine's memory.
void checkGridShape(std::uint64_t rows, std::uint64_t columns);

// Refuses, with std::invalid_argument, a residual that is negative or not
// finite: the iteration could never meet a negative threshold, and a NaN one
// would end it after one pass as if it had converged.
void checkResidual(double residual);

// Refuses, with std::invalid_argument, a contour step that is not finite, or
// one that would trace more than kMaxContourLevels levels over [zMin, zMax].
// A step below 1e-5 in magnitude traces nothing and passes.
inline constexpr double kMaxContourLevels = 10000;
void checkContourStep(double step, double zMin, double zMax);

// Refuses, with std::invalid_argument and a message that says why, an insert
// count whose smoothed contour lines could not be held in this machine's
// memory even if each of the levels of the step over [zMin, zMax] (at least
// one) traced a single segment. Counts below 1 insert nothing and pass, as
// does a step that traces nothing.
void check_insert_count(int insertTimes, double step, double zMin, double zMax);

}  // namespace halvern
