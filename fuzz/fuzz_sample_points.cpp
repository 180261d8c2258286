// The run's sample-point reader, then the steps that derive the grid from
// the points it returns (extent, y node count, grid shape check): a file may
// be refused only with the reader's std::out_of_range (a value beyond the
// range of double) and the shape steps only with std::invalid_argument.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run.h"

using halvern_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = halvern_fuzz::scratch().write(data, size, ".csv");
    std::vector<qel::Point3D> points;
    halvern::SampleReadStats stats;
    try {
        points = halvern::readSamplePoints(path, &stats);
    } catch (const std::out_of_range&) {
        return 0;
    }
    for (const qel::Point3D& p : points) check(!p.isNan(), "a point with a NaN coordinate was kept");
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
