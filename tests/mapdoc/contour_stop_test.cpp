// The tracer's stop hook: asked while it works, it changes nothing while it
// answers false, and once it answers true the tracing ends with no line,
// however far it had got.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "mapdoc/contour.h"
#include "mapdoc/contour_support.h"

namespace {

TEST(ContourStop, NeverStoppedTracesTheSameLines) {
    const contour_test::Lattice cone =
        contour_test::makeLattice(41, 31, 0.0, 0.0, 1.0, 1.0, [](double x, double y) { return std::hypot(x - 20, y - 15); });
    const std::vector<double> levels = {2.5, 5.0, 7.5, 10.0, 12.5};
    for (const int insertTimes : {0, 3}) {
        SCOPED_TRACE(insertTimes);
        mapdoc::ContourTraceOptions plain;
        plain.insertTimes = insertTimes;
        mapdoc::ContourTraceOptions asked = plain;
        std::size_t calls = 0;
        asked.stop = [&calls] {
            ++calls;
            return false;
        };
        const std::vector<mapdoc::ContourLine> expected = mapdoc::traceContours(cone.view(), levels, {}, plain);
        const std::vector<mapdoc::ContourLine> lines = mapdoc::traceContours(cone.view(), levels, {}, asked);
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            ASSERT_EQ(lines[k].points.size(), expected[k].points.size());
            for (std::size_t p = 0; p < lines[k].points.size(); ++p) {
                EXPECT_EQ(lines[k].points[p].x, expected[k].points[p].x);
                EXPECT_EQ(lines[k].points[p].y, expected[k].points[p].y);
            }
        }
        // At least once per row of cells and once per line.
        EXPECT_GE(calls, static_cast<std::size_t>(cone.ny - 1) + expected.size());
    }
}

TEST(ContourStop, StoppedAtAnyPointGivesNoLine) {
    const contour_test::Lattice cone =
        contour_test::makeLattice(41, 31, 0.0, 0.0, 1.0, 1.0, [](double x, double y) { return std::hypot(x - 20, y - 15); });
    const std::vector<double> levels = {2.5, 5.0, 7.5, 10.0, 12.5};
    mapdoc::ContourTraceOptions counting;
    counting.insertTimes = 3;
    std::size_t total = 0;
    counting.stop = [&total] {
        ++total;
        return false;
    };
    ASSERT_FALSE(mapdoc::traceContours(cone.view(), levels, {}, counting).empty());
    // Stopping at the first question, in the middle, and at the last one:
    // the sweep, the smoothing budgets and the lines.
    for (const std::size_t at : {std::size_t{1}, total / 2, total}) {
        SCOPED_TRACE(at);
        mapdoc::ContourTraceOptions options;
        options.insertTimes = 3;
        std::size_t calls = 0;
        options.stop = [&calls, at] { return ++calls >= at; };
        EXPECT_TRUE(mapdoc::traceContours(cone.view(), levels, {}, options).empty());
    }
}

}  // namespace
