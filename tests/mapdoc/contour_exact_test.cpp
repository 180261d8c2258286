// The exact plane predicates, on cases whose answer follows from the
// geometry, including points one unit in the last place off a line, where a
// plain double evaluation of the cross product can give any sign.
#include <gtest/gtest.h>

#include <cmath>

#include "mapdoc/contour.h"

namespace {

using mapdoc::Point;

// Points (x, 2x) lie on the line y = 2x exactly (doubling is exact), however
// x rounds; (x, 2x) nudged up by one ulp lies strictly above it.
Point onLine(double x) { return {x, 2 * x}; }
// Doubling x is exact, so 2x is the y of the line itself; taking the next double toward +infinity
// puts the point strictly above y = 2x with no rounding in between.
Point above(double x) { return {x, std::nextafter(2 * x, INFINITY)}; }
// The mirror case: the next double toward -infinity lies strictly below the line.
Point below(double x) { return {x, std::nextafter(2 * x, -INFINITY)}; }

// One orientation query, the sign expected for c against the directed line from a to b, and a
// label printed on failure.
struct OrientationCase {
    Point a, b, c;
    int expected;
    const char* why;
};

// Expected signs follow the first row: 1 when c lies left of the walk from a to b, -1 when right,
// 0 when collinear.
TEST(ExactTest, Orientation) {
    const OrientationCase cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, 1, "c above a left-to-right line"},
        {{0, 0}, {1, 0}, {0, -1}, -1, "c below it"},
        {{0, 0}, {1, 0}, {5, 0}, 0, "c on the line beyond b"},
        {onLine(0.1), onLine(0.3), onLine(0.7), 0, "three points of y = 2x with inexact differences"},
        {onLine(0.1), onLine(0.3), above(0.7), 1, "one ulp above y = 2x, seen along increasing x"},
        {onLine(0.1), onLine(0.3), below(0.7), -1, "one ulp below"},
        {onLine(0.3), onLine(0.1), above(0.7), -1, "the same point, the line walked the other way"},
        {onLine(1e-7), onLine(12345.678), above(0.37), 1, "far-apart ends, the point between them"},
        {{0.5, 0.5}, {12, 12}, {24, 24}, 0, "y = x, exact"},
        {{0.5, 0.5}, {12, 12}, {24, std::nextafter(24.0, 0.0)}, -1, "one ulp below y = x"},
        {{1e6 + 0.1, 2e6 + 0.2}, {1e6 + 0.1, 2e6 + 0.2}, {3, 4}, 0, "a repeated point spans no line"},
    };
    // Each case is checked alone, so one wrong sign names its own row through `why`.
    for (const OrientationCase& c : cases) EXPECT_EQ(mapdoc::orientation(c.a, c.b, c.c), c.expected) << c.why;
}

// Two segments, a-b and c-d, and whether they share at least one point, end points included.
struct TouchCase {
    Point a, b, c, d;
    bool expected;
    const char* why;
};

// Rows run from plain layouts (X, T, shared end, collinear) to one-ulp offsets from y = 2x.
TEST(ExactTest, SegmentsTouch) {
    const TouchCase cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, "an X"},
        {{0, 0}, {1, 1}, {1, 1}, {2, 0}, true, "sharing an end"},
        {{0, 0}, {2, 0}, {1, 0}, {1, 1}, true, "one end on the other's inside (a T)"},
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, "collinear, overlapping"},
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, "collinear, apart"},
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, "parallel"},
        {{0, 0}, {1, 1}, {2, 2.0000001}, {3, 0}, false, "the lines cross beyond both ends"},
        {onLine(0.1), onLine(0.7), {0.3, 0.6}, {0.3, 1.0}, true, "a vertical segment starting on y = 2x"},
        {onLine(0.1), onLine(0.7), above(0.3), {0.3, 1.0}, false, "the same, one ulp above the line"},
        {onLine(0.1), onLine(0.7), below(0.3), {0.3, 1.0}, true, "one ulp below: it crosses"},
        {onLine(0.1), onLine(0.7), onLine(0.3), onLine(0.3), true, "a point segment on the line"},
        {onLine(0.1), onLine(0.7), above(0.3), above(0.3), false, "a point segment one ulp off it"},
        {{3, 4}, {3, 4}, {3, 4}, {3, 4}, true, "the same point twice"},
    };
    // Touching does not depend on the order of the segments or on the direction of either one.
    // Each row is therefore asserted three times: as given, with the segments swapped, and with
    // both segments reversed.
    for (const TouchCase& c : cases) {
        EXPECT_EQ(mapdoc::segmentsTouch(c.a, c.b, c.c, c.d), c.expected) << c.why;
        EXPECT_EQ(mapdoc::segmentsTouch(c.c, c.d, c.a, c.b), c.expected) << c.why << " (swapped)";
        EXPECT_EQ(mapdoc::segmentsTouch(c.b, c.a, c.d, c.c), c.expected) << c.why << " (reversed)";
    }
}

TEST(ExactTest, SegmentTouchesBox) {
    // The corner row names (0, 1) as a corner, so this box spans x 0 ... 2 and y 0 ... 1.
    const mapdoc::Rect box{0, 0, 2, 1};
    struct Case {
        Point a, b;
        bool expected;
        const char* why;
    };
    // Both ends outside yet touching still counts, as the through and corner rows show.
    const Case cases[] = {
        {{0.5, 0.5}, {1, 0.7}, true, "inside"},
        {{-1, 0.5}, {3, 0.5}, true, "through it, no end inside"},
        {{-1, 0}, {1, 2}, true, "touching the corner (0, 1) from outside"},
        {{-1, 1.5}, {3, 1.5}, false, "passing above"},
        {{2, -1}, {2, 3}, true, "along the right side"},
        {{2.5, 0}, {3, 1}, false, "right of it"},
    };
    for (const Case& c : cases) EXPECT_EQ(mapdoc::segmentTouchesBox(c.a, c.b, box), c.expected) << c.why;
    // A default-built Rect touches no segment, even one running from the origin.
    EXPECT_FALSE(mapdoc::segmentTouchesBox({0, 0}, {1, 1}, mapdoc::Rect{})) << "an empty box";
}

}  // namespace
