/*
 * GoogleTest cases for the qel helpers: axis extraction, minimum and maximum, a tolerance-aware
 * mean, evenly spaced axis points, box and polygon point filters, a sign with a dead zone, and
 * point-in-box, on-polyline and point-in-polygon tests. Most tests are tables: a local Row struct
 * holds the inputs, the expected result and a reason string that is streamed into the failure
 * message. same and same_values compare exactly but let NaN match NaN, so NaN results can be
 * written as expectations. xy reduces Point3D lists to (x, y) pairs so filter results compare with
 * EXPECT_EQ. The tests share no state, and stderr is captured only around calls that are expected
 * to throw.
 */
#include "utils/misc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "utils/qegeometry_priv.h"
#include "test_support.h"

namespace {

using qel::Axis3DType;
using qel::Point2D;
using qel::Point3D;
using Pairs = std::vector<std::pair<double, double>>;

using halvern_test::kNaN;
using halvern_test::kInf;
using halvern_test::kEps;

// Exact equality in which NaN matches NaN.
using halvern_test::same;

// Succeeds only when the sizes match and every element pair passes same. The loop condition stops
// at the first mismatch, so {1, NaN} against {1} fails on size alone. On failure the message
// prints the values actually produced, separated by spaces.
testing::AssertionResult same_values(const std::vector<double>& got, const std::vector<double>& want) {
    bool ok = got.size() == want.size();
    for (std::size_t i = 0; ok && i < got.size(); ++i) ok = same(got[i], want[i]);
    if (ok) return testing::AssertionSuccess();
    auto out = testing::AssertionFailure() << "got [";
    for (double v : got) out << v << " ";
    return out << "]";
}

// Returns its argument unchanged. The noinline attribute keeps the vector's length out of view at
// the call site below.
[[gnu::noinline]] std::vector<Point2D> opaque(std::vector<Point2D> points) { return points; }

// Keeps only x and y, so the z values carried by filtered points play no part in the expected
// lists.
std::vector<std::pair<double, double>> xy(const std::vector<Point3D>& points) {
    std::vector<std::pair<double, double>> out;
    for (const Point3D& p : points) out.emplace_back(p.x, p.y);
    return out;
}

// ------------------------------------------------------------ getAxisValues

TEST(GetAxisValues, PicksTheCoordinateInListOrder) {
    // Both lists share the same x and y values, so each row's X and Y expectations hold for both.
    const std::vector<Point3D> p3 = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<Point2D> p2 = {{1, 2}, {4, 5}};
    struct Row {
        Axis3DType axis;
        std::vector<double> from3, from2;
        const char* why;
    };
    // The last two rows cast integers outside the enumerators into Axis3DType. Their expected
    // result is the x values, so any value other than Y or Z selects x.
    const Row rows[] = {
        {Axis3DType::X, {1, 4}, {1, 4}, "x"},
        {Axis3DType::Y, {2, 5}, {2, 5}, "y"},
        {Axis3DType::Z, {3, 6}, {}, "z (Point3D only)"},
        {static_cast<Axis3DType>(7), {1, 4}, {1, 4}, "a value outside 0..2 takes x"},
        {static_cast<Axis3DType>(-1), {1, 4}, {1, 4}, "a negative value takes x"},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(same_values(qel::getAxisValues(p3, r.axis), r.from3)) << r.why;
        // Z is skipped for Point2D because that call throws; Point2DHasNoZ covers it.
        if (r.axis != Axis3DType::Z) {
            EXPECT_TRUE(same_values(qel::getAxisValues(p2, r.axis), r.from2)) << r.why;
        }
    }
    // NaN and +infinity pass through unchanged.
    const std::vector<Point3D> odd = {Point3D(), Point3D(1, 2)};
    // The expectation relies on a default Point3D having z NaN and the two-argument constructor
    // giving z +infinity.
    EXPECT_TRUE(same_values(qel::getAxisValues(odd, Axis3DType::Z), {kNaN, kInf}));
}

// This includes Z on an empty Point2D list. An empty list yields an empty result rather than the
// exception that a non-empty list raises.
TEST(GetAxisValues, EmptyListsGiveEmptyResultsForEveryAxis) {
    for (Axis3DType axis : {Axis3DType::X, Axis3DType::Y, Axis3DType::Z}) {
        EXPECT_TRUE(qel::getAxisValues(std::vector<Point2D>{}, axis).empty());
        EXPECT_TRUE(qel::getAxisValues(std::vector<Point3D>{}, axis).empty());
    }
}

TEST(GetAxisValues, Point2DHasNoZ) {
    const std::vector<Point2D> points = {{1, 2}};
    std::string what;
    // Capture starts before the call so the reporter's stderr output can be compared with the
    // exception text afterwards.
    testing::internal::CaptureStderr();
    try {
        qel::getAxisValues(points, Axis3DType::Z);
    } catch (const std::invalid_argument& e) {
        what = e.what();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Stops here if nothing was thrown, because the parsing below needs the message.
    ASSERT_FALSE(what.empty()) << "no std::invalid_argument";
    EXPECT_EQ(err, what);  // the reporter writes the same text first

    // The message is "File: " and a path, followed by tab-indented Function, Line and Error parts.
    // The three offsets split it into those pieces.
    const auto l1 = what.find("\n\tFunction: ");
    const auto l2 = what.find("\n\tLine: ");
    const auto l3 = what.find("\n\tError: ");
    ASSERT_TRUE(l1 != std::string::npos && l2 != std::string::npos && l3 != std::string::npos) << what;
    EXPECT_EQ(what.substr(0, 6), "File: ");
    // Only the end of the path is checked, so the test does not depend on where the sources sit.
    EXPECT_TRUE(what.substr(6, l1 - 6).ends_with("utils/misc.cpp")) << what;
    EXPECT_EQ(what.substr(l1, l2 - l1), "\n\tFunction: getAxisValues");
    // The offset of 8 skips "\n\tLine: " (newline, tab, "Line:" and a space). The number is only
    // required to be positive, so edits to misc.cpp that move the throw keep this passing.
    EXPECT_GT(std::stoi(what.substr(l2 + 8, l3 - l2 - 8)), 0);
    // The error wording is pinned exactly, from its leading newline to the end.
    EXPECT_EQ(what.substr(l3), "\n\tError: PointList not contains z axis values.");
}

// ------------------------------------------------------------ getMinMax

TEST(GetMinMax, OfValues) {
    struct Row {
        std::vector<double> values;
        double lo, hi;
        const char* why;
    };
    // The empty row expects (NaN, NaN), which same compares as equal.
    const Row rows[] = {
        {{3, -1, 7, -1}, -1, 7, "repeated minimum"},
        {{5}, 5, 5, "one value"},
        {{kInf, -kInf, 1}, -kInf, kInf, "infinities are ordinary extremes"},
        {{}, kNaN, kNaN, "no value: (NaN, NaN) rather than a read outside the vector"},
    };
    for (const Row& r : rows) {
        const auto [lo, hi] = qel::getMinMax(r.values);
        EXPECT_TRUE(same(lo, r.lo)) << r.why << " lo " << lo;
        EXPECT_TRUE(same(hi, r.hi)) << r.why << " hi " << hi;
    }
    // The first smallest and the last largest: of +0 and -0, which compare
    // equal, the minimum is the first (+0) and the maximum the last (-0).
    const auto [lo, hi] = qel::getMinMax(std::vector<double>{0.0, -0.0});
    EXPECT_FALSE(std::signbit(lo));
    EXPECT_TRUE(std::signbit(hi));
}

TEST(GetMinMax, OfAGrid) {
    // The minimum and maximum are taken over every cell: -2 comes from the second row and 5 from
    // the first.
    const qel::Matrix<double> grid{{1, 5}, {-2, 3}};
    EXPECT_EQ(qel::getMinMax(grid), (std::pair<double, double>{-2, 5}));

    const qel::Matrix<double> empty;
    testing::internal::CaptureStderr();
    try {
        qel::getMinMax(empty);
        // Records a failure without leaving the test, so the stderr check below still runs.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        // The exact message is pinned, including its leading space.
        EXPECT_STREQ(e.what(), " has not been initialized.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the iterators' own error
}

// ------------------------------------------------------------ get_mean

TEST(GetMean, Table) {
    struct Row {
        Pairs pairs;
        std::size_t limit;
        double expected;
        const char* why;
    };
    // Pairs are (distance, value). A distance with magnitude below 1e-6 returns its value at once;
    // otherwise finite values are averaged. A nonzero limit admits limit + 1 of them: with values
    // 1..4, limit 2 averages 1, 2 and 3 to give 2, and limit 1 averages 1 and 2 to give 1.5. At
    // exactly 1e-6 the rows are averaged: (10 + 99) / 2 = 54.5. When nothing is admitted the
    // result is +infinity.
    const Row rows[] = {
        {{{2, 10}, {3, 20}}, 0, 15, "plain mean"},
        {{{2, 10}, {0.0000005, 99}, {3, 20}}, 0, 99, "distance below 1e-6 answers at once"},
        {{{2, 10}, {-0.0000005, 99}}, 0, 99, "the distance is taken by magnitude"},
        {{{2, 10}, {1e-6, 99}}, 0, 54.5, "exactly 1e-6 is not zero distance"},
        {{{2, 10}, {0, kNaN}}, 0, kNaN, "zero distance returns its value whatever it is"},
        {{{2, kNaN}, {3, kInf}}, 0, kInf, "nothing finite: +infinity"},
        {{{2, -kInf}, {3, 4}}, 0, 4, "-infinity is skipped too"},
        {{}, 0, kInf, "empty list"},
        {{}, 3, kInf, "empty list with a limit"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, 0, 2.5, "limit 0: no limit"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, 2, 2, "limit 2 admits three values"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, 1, 1.5, "limit 1 admits two values"},
        {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, 3, 2.5, "limit 3 admits all four"},
        {{{1, kNaN}, {1, 1}, {1, 2}, {1, 3}, {1, 100}}, 2, 2, "skipped values do not count towards the limit"},
        {{{1, 1}, {1, 2}, {1, 3}, {0, 99}}, 2, 2, "the walk stops before a later zero distance"},
        {{{1, 1}, {1, 2}, {0, 99}}, 2, 99, "a zero distance within the limit still answers"},
    };
    // The reason string identifies the failing row, since every row shares this line.
    for (const Row& r : rows) EXPECT_TRUE(same(qel::get_mean(r.pairs, r.limit), r.expected)) << r.why;
}

// ------------------------------------------------------------ generateAxisPoints

// getMinMax is a template over the value type and get_mean one over the list
// type: callers that name the template argument get the same results (the
// documented examples: [3, -1, 7, -1] gives (-1, 7); [(2, 10), (3, 20)]
// gives 15).
TEST(AxisHelperTemplates, NamedTemplateArgumentsCompileAndAgree) {
    const std::vector<double> values{3, -1, 7, -1};
    // Names the template argument explicitly to check that it compiles and matches the deduced
    // call.
    EXPECT_EQ(qel::getMinMax<double>(values), (std::pair<double, double>{-1, 7}));
    EXPECT_EQ(qel::getMinMax<double>(values), qel::getMinMax(values));
    const qel::Matrix<double> grid{{3, -1}, {7, -1}};
    EXPECT_EQ(qel::getMinMax<double>(grid), (std::pair<double, double>{-1, 7}));
    using Pairs = std::vector<std::pair<double, double>>;
    const Pairs pairs{{2, 10}, {3, 20}};
    // Exact equality is sound here: (10 + 20) / 2 is exactly 15.
    EXPECT_EQ(qel::get_mean<Pairs>(pairs, 0), 15.0);
    EXPECT_EQ(qel::get_mean<Pairs>(pairs, 0), qel::get_mean(pairs, 0));
}

TEST(GenerateAxisPoints, Table) {
    struct Row {
        double start, end;
        std::size_t count;
        std::vector<double> expected;
        const char* why;
    };
    // The rows follow value i = start + i * step, with step = (end - start) / (count - 1). For (5,
    // -5, 3) the step is -5, giving 5, 0, -5. With count 1 the step is 5 / 0 = +infinity and 0 *
    // infinity is NaN. With count 0 the result is empty.
    const Row rows[] = {
        {0, 10, 11, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "unit steps"},
        {0, 1, 3, {0, 0.5, 1}, "halves"},
        {5, -5, 3, {5, 0, -5}, "descending"},
        {2, 7, 2, {2, 7}, "count 2: the two ends"},
        {2, 7, 0, {}, "count 0: nothing"},
        {2, 7, 1, {kNaN}, "count 1: the step divides by zero, 0 * inf is NaN"},
        {3, 3, 1, {kNaN}, "count 1 with equal ends: 0 / 0"},
        {4, 4, 3, {4, 4, 4}, "equal ends"},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(same_values(qel::generateAxisPoints(r.start, r.end, r.count), r.expected)) << r.why;
    }
    // Each value comes from its index: 10 * 0.1 is exactly 1, while adding
    // 0.1 ten times gives 0.9999999999999999.
    const std::vector<double> tenths = qel::generateAxisPoints(0, 1, 11);
    ASSERT_EQ(tenths.size(), 11u);
    // Exact comparison with i * 0.1 for each index, which holds only if no error builds up from
    // adding the step repeatedly.
    for (std::size_t i = 0; i < tenths.size(); ++i) EXPECT_EQ(tenths[i], static_cast<double>(i) * 0.1) << i;
    EXPECT_EQ(tenths.back(), 1.0);
}

// ------------------------------------------------------------ point filters

TEST(FilterPoints, KeepsThePointsInTheAreasBoxInInputOrder) {
    // Every area row below has the same bounding box, [0, 10] x [0, 10]. A point is kept when its
    // x and y fall inside it, bounds included.
    const std::vector<Point3D> points = {
        {10, 10, 1},      // corner: bounds inclusive
        {10.0001, 5, 2},  // just right of the box
        {0, 5, 3},        // on the left edge
        {5, -1e-9, 4},    // just below
        {kNaN, 5, 5},     // NaN fails every comparison
        {5, 5, kNaN},     // z is not looked at
        {5, kInf, 6},
    };
    // Survivors keep their input order: the corner, the left-edge point, and the point whose z is
    // NaN.
    const std::vector<std::pair<double, double>> kept = {{10, 10}, {0, 5}, {5, 5}};
    struct Row {
        std::vector<Point2D> area;
        const char* why;
    };
    const Row rows[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, "square"},
        {{{10, 10}, {0, 0}}, "two corners in any order"},
        {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, "closed ring"},
        {{{5, 0}, {10, 5}, {5, 10}, {0, 5}}, "diamond: its bounding box counts"},
    };
    for (const Row& r : rows) EXPECT_EQ(xy(qel::filter_points(r.area, points)), kept) << r.why;
    // No points give no result for any area.
    EXPECT_TRUE(qel::filter_points({{0, 0}, {1, 1}}, {}).empty());
    // No area: no extent, nothing kept, no read outside the list.
    EXPECT_TRUE(qel::filter_points({}, points).empty());
}

TEST(FilterCopyPoints, CornersAreLowerAndUpperNotRanges) {
    // lower (0, 10), upper (5, 20): x in [0, 5], y in [10, 20]. Read as an x
    // range (0, 10) and a y range (5, 20) the rows marked "misread" would pass.
    const std::vector<Point3D> points = {
        {3, 15, 1},   // inside
        {8, 15, 2},   // x beyond 5: misread would keep it
        {3, 7, 3},    // y below 10: misread would keep it
        {0, 10, 4},   // lower corner
        {5, 20, 5},   // upper corner
        {5, 20.000001, 6},
    };
    // Seeded with a point that matches no expectation, so the check below shows that out is
    // replaced rather than appended to.
    std::vector<Point3D> out = {{99, 99, 99}};
    // Arguments are the lower corner, the upper corner, the input points, then the output list.
    qel::filter_copy_points({0, 10}, {5, 20}, points, out);
    EXPECT_EQ(xy(out), (std::vector<std::pair<double, double>>{{3, 15}, {0, 10}, {5, 20}}));

    // out is emptied even when nothing qualifies.
    qel::filter_copy_points({100, 100}, {200, 200}, points, out);
    EXPECT_TRUE(out.empty());
}

// ------------------------------------------------------------ sign_tol and boxes

TEST(SignTol, Table) {
    struct Row {
        double v, tol;
        int expected;
        const char* why;
    };
    // The rows follow this rule: 0 when |v| < tol strictly, otherwise -1 when v < 0, otherwise 1.
    // NaN fails both comparisons and lands on 1; -0.0 is not below 0 and also gives 1.
    const Row rows[] = {
        {1e-17, kEps, 0, "inside the dead zone"},
        {-kEps, kEps, -1, "|v| = tol already has a sign"},
        {kEps, kEps, 1, "|v| = tol, positive"},
        {0, 0, 1, "no dead zone: zero counts as positive"},
        {-0.0, 0, 1, "-0 is not below 0"},
        {-1e-300, 0, -1, "tiny negative without a dead zone"},
        {5, 10, 0, "wide dead zone"},
        {-5, 10, 0, "wide dead zone, negative"},
        {-kInf, 1, -1, "infinite"},
        {kNaN, kEps, 1, "NaN is neither in the dead zone nor below 0"},
    };
    for (const Row& r : rows) EXPECT_EQ(qel::sign_tol(r.v, r.tol), r.expected) << r.why;
}

TEST(InBox, BoundsAreInclusive) {
    const Point2D lo(0, 0), hi(2, 1);
    struct Row {
        Point2D p;
        bool expected;
        const char* why;
    };
    // Both bounds are inclusive on each axis; NaN fails the comparisons and is rejected.
    const Row rows[] = {
        {{1, 0.5}, true, "inside"},         {{0, 0}, true, "lower corner"},
        {{2, 1}, true, "upper corner"},     {{2, 0.5}, true, "right edge"},
        {{2.0000001, 0.5}, false, "just right"}, {{1, -1e-12}, false, "just below"},
        {{kNaN, 0.5}, false, "NaN"},
    };
    for (const Row& r : rows) EXPECT_EQ(qel::in_box(r.p, lo, hi), r.expected) << r.why;
    // A Point3D is tested by its x and y.
    EXPECT_TRUE(qel::in_box(Point3D(1, 1, 1e9), lo, hi));
}

// With exactly five vertices, vertex 0 is read as the lower corner and vertex 2 as the upper one.
// Other counts use the extreme x and y of all vertices. The pentagon box is (0, 0)-(5, 3): (4.5,
// 2) is in, and (1, 4) is out because 4 > 3.
TEST(InPolygonBox, FiveVerticesAreTheBoxRing) {
    const std::vector<Point2D> ring = {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
    const std::vector<Point2D> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // Five vertices that are not a box ring: vertex 0 (0, 0) and vertex 2
    // (5, 3) are taken as the corners although the outline reaches y = 5.
    const std::vector<Point2D> pentagon = {{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}};
    // A ring that starts at the upper corner: read without sorting, the box
    // is empty.
    const std::vector<Point2D> reversed = {{2, 2}, {2, 0}, {0, 0}, {0, 2}, {2, 2}};
    const std::vector<Point2D> triangle = {{0, 0}, {4, 1}, {1, 3}};
    const std::vector<Point2D> hexagon = {{1, 0}, {3, 0}, {4, 2}, {3, 4}, {1, 4}, {0, 2}};
    struct Row {
        const std::vector<Point2D>* polygon;
        Point2D p;
        bool expected;
        const char* why;
    };
    const Row rows[] = {
        {&ring, {2, 1}, true, "box ring: on the right side"},
        {&ring, {3, 1}, false, "box ring: right of it"},
        {&ring, {0, 0}, true, "box ring: corner"},
        {&ring, {1, -1e-9}, false, "box ring: just below"},
        {&square, {2, 1}, true, "four vertices: extremes, same box"},
        {&square, {3, 1}, false, "four vertices: outside"},
        {&pentagon, {4.5, 2}, true, "pentagon read as the box (0, 0)-(5, 3)"},
        {&pentagon, {1, 4}, false, "pentagon: inside its extent but above vertex 2"},
        {&pentagon, {-0.5, 2}, false, "pentagon: left of vertex 0"},
        {&reversed, {1, 1}, false, "upper corner first: empty box"},
        {&triangle, {3.9, 2.9}, true, "three vertices: the extremes"},
        {&triangle, {4.1, 1}, false, "three vertices: outside"},
        {&hexagon, {0, 0}, true, "six vertices: corner of the extent"},
        {&hexagon, {4, 4.1}, false, "six vertices: outside"},
    };
    // Each row points at one of the polygons above, so several rows share a vertex list.
    for (const Row& r : rows) EXPECT_EQ(qel::in_polygon_box(r.p, *r.polygon), r.expected) << r.why;

    // Built out of line: with the length in view GCC 12 warns about the
    // 5-vertex branch it can prove dead (a false -Warray-bounds).
    const std::vector<Point2D> single = opaque({{1, 1}});
    // One vertex gives a box that is a single point: only that exact point is inside.
    EXPECT_TRUE(qel::in_polygon_box({1, 1}, single));
    EXPECT_FALSE(qel::in_polygon_box({1, 1.5}, single));
    EXPECT_FALSE(qel::in_polygon_box({1, 1}, {}));  // no vertices, no box
}

// ------------------------------------------------------------ polylines and polygons

TEST(OnPolyline, Table) {
    // Segments join consecutive vertices only; nothing joins the last vertex back to the first. A
    // point counts when it lies inside a segment's bounding box, bounds included, and its cross
    // product with that segment stays within tolerance.
    const std::vector<Point2D> line = {{0, 0}, {2, 0}, {2, 2}};
    struct Row {
        Point2D p;
        bool expected;
        const char* why;
    };
    const Row rows[] = {
        {{1, 0}, true, "on the first segment"},
        {{2, 1}, true, "on the second"},
        {{0, 0}, true, "first vertex"},
        {{2, 2}, true, "last vertex"},
        {{2, 0}, true, "inner vertex"},
        {{1, 1}, false, "on the closing diagonal, which is no segment"},
        {{3, 0}, false, "collinear beyond the end"},
        {{1, 1e-7}, false, "a horizontal segment's box has no height"},
        {{2 + 1e-7, 1}, false, "a vertical segment's box has no width"},
    };
    for (const Row& r : rows) EXPECT_EQ(qel::on_polyline(r.p, line), r.expected) << r.why;

    // Slanted segment: the tolerance bounds the cross product (twice the
    // triangle's area, here twice the x offset) by 1e-6, not a distance.
    const std::vector<Point2D> slant = {{0, 0}, {2, 2}};
    // For the segment (0, 0)-(2, 2) the cross product here is 2 * 1 - 2 * (1 + 4e-7) = -8e-7,
    // within 1e-6. With 6e-7 it becomes 1.2e-6, which is outside.
    EXPECT_TRUE(qel::on_polyline({1 + 4e-7, 1}, slant));
    EXPECT_FALSE(qel::on_polyline({1 + 6e-7, 1}, slant));

    // A single vertex forms no segment, so even the vertex itself is not on the line.
    EXPECT_FALSE(qel::on_polyline({0, 0}, {{0, 0}}));
    EXPECT_FALSE(qel::on_polyline({0, 0}, {}));
}

TEST(InPolygon, ClosedAndOpenRings) {
    const std::vector<Point2D> closed = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
    const std::vector<Point2D> open_from_top = {{4, 4}, {0, 4}, {0, 0}, {4, 0}};     // right edge missing
    const std::vector<Point2D> reclosed = {{4, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 4}};  // the same, closed
    const std::vector<Point2D> open_from_origin = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};  // left edge missing
    const std::vector<Point2D> diamond = {{2, 0}, {4, 2}, {2, 4}, {0, 2}, {2, 0}};
    const std::vector<Point2D> triangle = {{0, 0}, {4, 0}, {0, 4}, {0, 0}};
    struct Row {
        const std::vector<Point2D>* polygon;
        Point2D p;
        bool expected;
        const char* why;
    };
    // Points on an edge count as inside. Otherwise a ray to +x counts crossings, and only edges
    // between consecutive listed vertices exist. That is why (-1, 2) crosses two edges of the
    // closed square and is outside, but crosses one edge when the left edge is absent and is
    // inside. The hypotenuse row gives a cross product of 4e-7, within 1e-6; at 2 + 1e-6 it grows
    // to 4e-6 and the ray decides.
    const Row rows[] = {
        {&closed, {2, 2}, true, "inside"},
        {&closed, {5, 2}, false, "right of it"},
        {&closed, {-1, 2}, false, "left of it: two crossings"},
        {&closed, {2, 5}, false, "above"},
        {&closed, {4, 2}, true, "on the right edge"},
        {&closed, {2, 0}, true, "on the bottom edge"},
        {&closed, {2, 4}, true, "on the top edge"},
        {&closed, {0, 0}, true, "first (and last) vertex"},
        {&closed, {4, 4}, true, "inner vertex"},
        {&closed, {1e-9, 2}, true, "just inside the left edge"},
        {&closed, {4 + 1e-9, 2}, false, "just outside the right edge: a vertical edge's box has no width"},
        {&closed, {2, -1e-7}, false, "just below: a horizontal edge's box has no height"},
        {&closed, {-1, 0}, false, "ray along the bottom edge: the horizontal edge counts no crossing"},
        {&closed, {-1, 4}, false, "ray along the top edge"},
        {&open_from_top, {2, 2}, false, "the unlisted right edge gives no crossing"},
        {&open_from_top, {4, 2}, false, "a point on the unlisted edge is not on the polygon"},
        {&reclosed, {2, 2}, true, "the same ring closed"},
        {&reclosed, {4, 2}, true, "the same ring closed: on its right edge"},
        {&open_from_origin, {2, 2}, true, "left edge missing: the right edge still crosses"},
        {&open_from_origin, {-1, 2}, true, "left edge missing: nothing flips back"},
        {&diamond, {1, 2}, true, "ray through the right vertex counts once"},
        {&diamond, {-1, 2}, false, "ray through both side vertices"},
        {&diamond, {5, 2}, false, "right of the right vertex"},
        {&diamond, {2, 0}, true, "bottom vertex"},
        {&diamond, {0.9, 0.9}, false, "outside near the lower-left side"},
        {&triangle, {1, 1}, true, "triangle inside"},
        {&triangle, {2, 2}, true, "on the hypotenuse"},
        {&triangle, {2 + 1e-7, 2}, true, "within the cross-product tolerance of the hypotenuse"},
        {&triangle, {2 + 1e-6, 2}, false, "beyond it"},
        {&triangle, {3, 3}, false, "outside"},
    };
    // The Row holds a pointer, so the polygon is dereferenced here.
    for (const Row& r : rows) EXPECT_EQ(qel::in_polygon(r.p, *r.polygon), r.expected) << r.why;
}

TEST(InPolygon, FewVerticesAndThreeDimensionalRings) {
    const std::vector<Point2D> segment = {{0, 0}, {2, 2}};
    // With two vertices the answer is the segment test: points on the segment pass and points
    // elsewhere fail.
    EXPECT_TRUE(qel::in_polygon({1, 1}, segment));     // two vertices: the segment test
    EXPECT_TRUE(qel::in_polygon({2, 2}, segment));
    EXPECT_FALSE(qel::in_polygon({3, 3}, segment));    // on the line, beyond the segment
    EXPECT_FALSE(qel::in_polygon({1, 1.1}, segment));
    // Fewer than two vertices never contain a point, not even one lying on the only vertex.
    EXPECT_FALSE(qel::in_polygon({0, 0}, std::vector<Point2D>{{0, 0}}));
    EXPECT_FALSE(qel::in_polygon({0, 0}, std::vector<Point2D>{}));

    // Triangle rings of the triangulation carry z, which plays no part.
    const std::vector<Point3D> ring = {{0, 0, 1}, {4, 0, 2}, {0, 4, 3}, {0, 0, 1}};
    // The Point3D ring has the same outline as the triangle in ClosedAndOpenRings and gives the
    // same answers.
    EXPECT_TRUE(qel::in_polygon({1, 1}, ring));
    EXPECT_TRUE(qel::in_polygon({2, 2}, ring));
    EXPECT_FALSE(qel::in_polygon({3, 3}, ring));
    // A NaN z in the query point still gives inside, since only x and y are compared.
    EXPECT_TRUE(qel::in_polygon(Point3D(1, 1, kNaN), ring));
}

}  // namespace
