// The steps of the run one by one: the sample reader, the point range and
// area, the y node count, the border extent and the checks that refuse a grid
// or a contour step before anything is computed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/process_support.h"
#include "run.h"
#include "test_support.h"
#include "utils/misc.h"

namespace {

using halvern::SampleReadStats;

using halvern_test::kNaN;
using halvern_test::kInf;

// A plain copy of a point with a defaulted ==, so whole lists compare with one EXPECT_EQ.
struct XYZ {
    double x, y, z;
    friend bool operator==(const XYZ&, const XYZ&) = default;
};

// Copies each point's three coordinates in order.
std::vector<XYZ> plain(const std::vector<qel::Point3D>& points) {
    std::vector<XYZ> out;
    for (const auto& p : points) out.push_back({p.x, p.y, p.z});
    return out;
}

// Writes the text to pts.csv in a new temporary folder on each call and reads it back through the
// file road; stats is filled through the pointer.
std::vector<XYZ> readText(const std::string& text, SampleReadStats& stats) {
    const halvern_test::TempDir dir;
    dir.write("pts.csv", text);
    return plain(halvern::readSamplePoints((dir.path() / "pts.csv").string(), &stats));
}

TEST(ReadSamplePoints, SkipsDropsAndKeepsLines) {
    struct Case {
        std::string text;
        std::vector<XYZ> points;
        std::size_t dropped;
        std::size_t firstDropped;
        const char* why;
    };
    const Case cases[] = {
        {"1,2,3\n", {{1, 2, 3}}, 0, 0, "one point"},
        {"1,2,3", {{1, 2, 3}}, 0, 0, "the last line needs no line feed"},
        {"", {}, 0, 0, "an empty file"},
        {"\n\n  \t \n", {}, 0, 0, "empty lines and lines of blanks are skipped"},
        {"#1,2,3\n   # 4,5,6\n", {}, 0, 0, "a comment, also behind blanks, is skipped, not dropped"},
        {" 1, 2, 3 \r\n", {{1, 2, 3}}, 0, 0, "blanks and a CR around the point are stripped"},
        {"1,2\n", {}, 1, 1, "no z: dropped"},
        {"1,,3\n", {}, 1, 1, "an empty field: dropped"},
        {"7\n", {}, 1, 1, "a lone value: dropped"},
        {"a,2,3\n", {}, 1, 1, "an unreadable field: dropped"},
        {"1,2,3,4\n", {{1, 2, 3}}, 0, 0, "a fourth value is ignored"},
        {"1,2,inf\n-infinity,2,3\n4,5,6\n", {{4, 5, 6}}, 2, 1, "an infinite value is no sample"},
        {"x,y,z\n1,2,3\n\n4,5\n6,7,8\n,1,2\n", {{1, 2, 3}, {6, 7, 8}}, 3, 1,
         "a header line counts as dropped; the first dropped line is reported"},
        {"1,2,3\n\n# c\n4,5\n", {{1, 2, 3}}, 1, 4, "skipped lines are counted in the line numbers"},
        {"-1.5e2,0x10,+7\n", {{-150, 16, 7}}, 0, 0, "the standard conversion's forms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SampleReadStats stats;
        EXPECT_EQ(readText(c.text, stats), c.points);
        EXPECT_EQ(stats.droppedLines, c.dropped);
        EXPECT_EQ(stats.firstDroppedLine, c.firstDropped);
    }
}

// The sample reader's fast road must give exactly what the point's text
// constructor gives, for every form of line: compared bit for bit (NaN with
// NaN), including the exceptions.
TEST(ParseSampleLine, AgreesWithThePointParser) {
    // Hand-picked edge forms: signs, exponents, missing digits, trailing text, blanks, hex floats,
    // overflow, the smallest normal and long digit strings.
    std::vector<std::string> lines = {
        "1,2,3", "-1.5,2.25,-0.125", "1e3,2E-2,3e+1", ".5,5.,-.5", "0,-0,0.000", "1,2,3,4", "1,2,3,", "1,2",
        "1,2,", ",1,2", "1,,3", "7", "a,2,3", "1,2,3abc", "1, 2, 3", "+1,2,3", "1,2,0x1p4", "inf,2,3", "1,nan,3",
        "1.2.3,4,5", "1e,2,3", "-,1,2", "--1,2,3", "1e5000,2,3", "-1e400,2,3", "2.2250738585072014e-308,0,0",
        "123456789012345678901234567890,1,1", "0.1000000000000000055511151231257827,3,4", "1,2,3\t",
    };
    // The fixed seed makes the 2000 random lines the same on every run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    std::uniform_int_distribution<int> decimals(0, 17);
    for (int k = 0; k < 2000; ++k) {
        char line[128];
        // Three values in [-1e6, 1e6) are printed three ways. One is fixed with 0 to 17 decimals,
        // one %g with 1 to 18 significant digits, and one in exponent form. Short and
        // round-trip-length digit strings both reach the parser, and 128 bytes hold the longest
        // line.
        std::snprintf(line, sizeof line, "%.*f,%.*g,%.*e", decimals(random), any(random), decimals(random) + 1,
                      any(random), decimals(random), any(random));
        lines.push_back(line);
    }
    // NaN counts as equal to NaN, so a NaN on both sides agrees.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // Only out_of_range from the reference is caught; any other exception fails the test.
        bool literalThrew = false;
        qel::Point3D literal;
        try {
            literal = qel::Point3D(line.c_str());
        } catch (const std::out_of_range&) {
            literalThrew = true;
        }
        if (literalThrew) {
            // When the reference throws, the fast parser must throw the same type instead of
            // returning a value.
            EXPECT_THROW(halvern::parseSampleLine(line.c_str()), std::out_of_range);
            continue;
        }
        const qel::Point3D fast = halvern::parseSampleLine(line.c_str());
        EXPECT_TRUE(same(fast.x, literal.x) && same(fast.y, literal.y) && same(fast.z, literal.z))
            << fast.str() << " vs " << literal.str();
    }
}

// Values below the smallest normal double are valid values: the point text
// constructor's conversion reports them as out of range, the sample parser
// reads them as the nearest double, a subnormal or zero.
TEST(ParseSampleLine, ReadsValuesBelowTheNormalRange) {
    const struct {
        const char* line;
        double x, y, z;
    } cases[] = {
        {"1e-320,2,3", 1e-320, 2, 3},
        {"1,-4.9e-324,3", 1, -4.9e-324, 3},
        {"1, 2, 1e-310", 1, 2, 1e-310},  // the general road (blanks)
        {"1e-5000,2,3", 0, 2, 3},        // below the smallest subnormal: zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const qel::Point3D p = halvern::parseSampleLine(c.line);
        // Exact comparisons: each literal is itself the nearest double, so the parser must land on
        // it.
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        EXPECT_EQ(p.z, c.z);
    }
}

TEST(ParseSampleLine, CountsTheFields) {
    const struct {
        const char* line;
        std::size_t fields;
    } cases[] = {
        {"1,2,3", 3}, {"1,2", 2}, {"1,2,3,4", 4}, {"123,456,789,012,345,678", 6}, {"1, 2, 3, x", 4}, {"7", 1},
    };
    for (const auto& c : cases) {
        std::size_t fields = 0;
        // The return value is ignored. The count includes fields that do not read as numbers, so
        // "1, 2, 3, x" gives 4 and "7" gives 1.
        halvern::parseSampleLine(c.line, &fields);
        EXPECT_EQ(fields, c.fields) << c.line;
    }
}

TEST(ReadSamplePoints, LinesAcrossAndBeyondTheReadBuffer) {
    // 300 000 lines (about 4 MB) cross the reader's 1 MiB chunks at every
    // possible place; a line of 3 MB (blanks after a point) is longer than
    // any point can be and is dropped without being held whole.
    std::string text;
    std::vector<XYZ> expected;
    for (int i = 0; i < 300000; ++i) {
        // Line i holds i, i mod 7 and -i, so every expected point is known without parsing.
        text += std::to_string(i) + "," + std::to_string(i % 7) + "," + std::to_string(-i) + "\n";
        expected.push_back({double(i), double(i % 7), double(-i)});
    }
    // 3 << 20 is 3,145,728 blanks after "1,2,3". That line is number 300001, since 300000 lines
    // come before it, and it is the only one dropped. "5,6,7" after it has no line feed.
    text += "1,2,3" + std::string(3 << 20, ' ') + "\n5,6,7";
    expected.push_back({5, 6, 7});
    SampleReadStats stats;
    EXPECT_EQ(readText(text, stats), expected);
    EXPECT_EQ(stats.droppedLines, 1u);
    EXPECT_EQ(stats.firstDroppedLine, 300001u);
}

// A regular file is counted through before it is read, so its list is
// allocated once; a pipe cannot be read twice and is read as it comes, the
// list growing. Both roads give the same points and counts for the same text.
TEST(ReadSamplePoints, RegularFileAndPipeGiveTheSamePoints) {
    std::string manyLines;
    // 120000 lines of about 15 to 20 bytes each, more than one 1 MiB chunk.
    for (int i = 0; i < 120000; ++i) manyLines += std::to_string(i) + ".5," + std::to_string(i % 11) + ",-" + std::to_string(i) + "\n";
    const std::string pipeReadTexts[] = {
        "",                                     // no line: nothing to reserve
        "1,2,3",                                // one line, no line feed
        "1,2,3\n4,5,6\n",                       // line feeds at the end
        "\n\n\n1,2,3\r\n#c\n4,5\n",             // more line feeds than points
        manyLines + "7,8,9",                    // over a chunk, the last line open
        "1,2,3" + std::string(3 << 20, ' ') + "\n5,6,7\n",  // a line longer than a chunk
        "\xEF\xBB\xBF" "1,2,3\n4,5,6\n",           // a byte-order mark before the first point
        std::string(100000, '7') + "\n1,2,3\n",  // a line longer than any point, within a chunk
    };
    for (const std::string& text : pipeReadTexts) {
        // Only the first 40 characters go into the trace, since some texts run to megabytes.
        SCOPED_TRACE(text.substr(0, 40));
        SampleReadStats fileStats;
        // The same text read as a regular file is the reference for the pipe.
        const std::vector<XYZ> fromFile = readText(text, fileStats);

        const halvern_test::TempDir dir;
        const std::string fifo = (dir.path() / "pts.fifo").string();
        // Makes a named pipe readable and writable by this user only; a failure stops this case.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a pipe for writing waits for a reader, so the writer runs on its own thread
        // while readSamplePoints opens the read end. The stream closes at the end of the lambda,
        // which gives the reader its end of file.
        std::thread writer([&] {
            std::ofstream out(fifo, std::ios::binary);
            out << text;
        });
        SampleReadStats pipeStats;
        const std::vector<XYZ> fromPipe = plain(halvern::readSamplePoints(fifo, &pipeStats));
        // The thread must be joined before its object is destroyed, as std::thread requires. By
        // then the reader has seen the end of file.
        writer.join();
        EXPECT_EQ(fromFile, fromPipe);
        EXPECT_EQ(fileStats.droppedLines, pipeStats.droppedLines);
        EXPECT_EQ(fileStats.firstDroppedLine, pipeStats.firstDroppedLine);
    }
}

TEST(ReadSamplePoints, Failures) {
    try {
        // The message names the path as given.
        halvern::readSamplePoints("/nonexistent-halvern-dir/pts.csv");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open sample points file: /nonexistent-halvern-dir/pts.csv");
    }
    const halvern_test::TempDir dir;
    dir.write("pts.csv", "0,0,1\n\n1e999,2,3\n");
    const std::string name = (dir.path() / "pts.csv").string();
    try {
        halvern::readSamplePoints(name);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), "Sample value out of the range of double in line 3 of " + name);
    }
}

TEST(PointsRangeAndArea, ExtentAndCornerOrder) {
    const std::vector<qel::Point3D> points = {{3, -1, 0}, {-2, 4, 1}, {7, 2, 2}};
    // Over the three points x spans -2 to 7 and y spans -1 to 4; z takes no part.
    const auto [xr, yr] = halvern::getPointsRange(points);
    EXPECT_EQ(xr, (halvern::ValueRange{-2, 7}));
    EXPECT_EQ(yr, (halvern::ValueRange{-1, 4}));
    // The rectangle from (1,2) to (3,4) comes back as five points: the corners in the order below,
    // with the first repeated at the end.
    const std::vector<qel::Point2D> area = halvern::makeRectArea(1, 2, 3, 4);
    ASSERT_EQ(area.size(), 5u);
    const double expected[5][2] = {{1, 2}, {1, 4}, {3, 2}, {3, 4}, {1, 2}};
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(area[k].x, expected[k][0]) << k;
        EXPECT_EQ(area[k].y, expected[k][1]) << k;
    }
}

// The run's ranges and area filter work on the sample list in place; the
// library's forms over copies (qel::getMinMax over qel::getAxisValues, and
// qel::filter_points) are the reference, compared bit for bit: the same
// element chosen among equal values (-0 and +0), NaN wherever it lies, and an
// empty list.
TEST(PointsRangeAndArea, InPlaceFormsEqualTheCopyingOnes) {
    // Each list is checked against each area below, seven lists by four areas.
    const std::vector<std::vector<qel::Point3D>> inPlaceLists = {
        {},                                                   // no point
        {{3, -1, 0}, {-2, 4, 1}, {7, 2, 2}},                  // plain values
        {{0.0, -0.0, -0.0}, {-0.0, 0.0, 0.0}, {0.0, 0.0, -0.0}},  // signed zeros tie
        {{kNaN, 1, 2}, {1, kNaN, 3}, {2, 2, kNaN}},           // NaN first in each axis
        {{1, 1, 1}, {kNaN, kNaN, kNaN}, {-1, 5, 0}},          // NaN in the middle
        {{1, 1, 1}, {2, 0, 3}, {kInf, -kInf, kNaN}},          // infinities and NaN last
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}},                    // all equal
    };
    const std::vector<std::vector<qel::Point2D>> inPlaceAreas = {
        {{0, 0}, {3, 4}},   // closed box: the border is inside
        {{-1, -1}, {10, 10}},
        {},                 // no area: NaN box, nothing kept
        {{kNaN, 0}, {2, 2}},
    };
    for (std::size_t k = 0; k < inPlaceLists.size(); ++k) {
        SCOPED_TRACE("list " + std::to_string(k));
        const std::vector<qel::Point3D>& points = inPlaceLists[k];
        // zMinMaxOf must give what the copying form gets from the Z axis values.
        const auto [xr, yr] = halvern::getPointsRange(points);
        const halvern::ValueRange zr = halvern::zMinMaxOf(points);
        const auto wx = qel::getMinMax(qel::getAxisValues(points, qel::Axis3DType::X));
        const auto wy = qel::getMinMax(qel::getAxisValues(points, qel::Axis3DType::Y));
        const auto wz = qel::getMinMax(qel::getAxisValues(points, qel::Axis3DType::Z));
        EXPECT_TRUE(halvern_test::same_bits(xr.first, wx.first) && halvern_test::same_bits(xr.second, wx.second));
        EXPECT_TRUE(halvern_test::same_bits(yr.first, wy.first) && halvern_test::same_bits(yr.second, wy.second));
        EXPECT_TRUE(halvern_test::same_bits(zr.first, wz.first) && halvern_test::same_bits(zr.second, wz.second));
        for (std::size_t a = 0; a < inPlaceAreas.size(); ++a) {
            SCOPED_TRACE("area " + std::to_string(a));
            // filter_points returns a copy while keep_points_in_area removes from its own list;
            // both must keep the same points in the same order.
            const std::vector<qel::Point3D> copied = qel::filter_points(inPlaceAreas[a], points);
            std::vector<qel::Point3D> kept = points;
            qel::keep_points_in_area(inPlaceAreas[a], kept);
            ASSERT_EQ(kept.size(), copied.size());
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_TRUE(halvern_test::same_bits(kept[i].x, copied[i].x) && halvern_test::same_bits(kept[i].y, copied[i].y) &&
                            halvern_test::same_bits(kept[i].z, copied[i].z));
            }
        }
    }
}

TEST(CalcYNodesCount, FollowsTheAspectOfThePoints) {
    struct Case {
        halvern::ValueRange x, y;
        std::uint64_t xCount;
        std::optional<std::uint64_t> rows;  // none: refused
        const char* why;
    };
    // The rows are ceil(y extent / (x extent / xCount)). For x 0 to 100 with 101 nodes the spacing
    // is 100/101, and 50 divided by it is 50.5, raised to 51. An exact quotient such as 50 / 1
    // stays 50. A zero or NaN x extent and a result beyond 2^53 must throw invalid_argument.
    const Case cases[] = {
        {{0, 100}, {0, 50}, 101, 51, "ceil(50 / (100 / 101)) = ceil(50.5)"},
        {{0, 100}, {0, 50}, 21, 11, "ceil(50 / (100 / 21)) = ceil(10.5)"},
        {{0, 100}, {0, 50}, 100, 50, "an exact quotient is not raised"},
        {{-10, 10}, {5, 45}, 2, 4, "ceil(40 / 10)"},
        {{0, 100}, {7, 7}, 21, 0, "no y extent gives 0 rows (the run refuses them)"},
        {{5, 5}, {0, 50}, 21, std::nullopt, "no x extent: division by zero"},
        {{kNaN, kNaN}, {0, 50}, 21, std::nullopt, "no x range at all"},
        {{0, 1}, {0, 4}, std::uint64_t{1} << 30, std::uint64_t{1} << 32, "4 / 2^-30 is exact"},
        {{0, 1e-300}, {0, 1e300}, 2, std::nullopt, "beyond 2^53"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty expectation means the call must throw.
        if (c.rows) {
            EXPECT_EQ(halvern::calcYNodesCount(c.x, c.y, c.xCount), *c.rows);
        } else {
            EXPECT_THROW(halvern::calcYNodesCount(c.x, c.y, c.xCount), std::invalid_argument);
        }
    }
}

TEST(CheckGridShape, RefusesGridsTheRunCannotHold) {
    struct Case {
        std::uint64_t rows, columns;
        bool accepted;
        const char* why;
    };
    // intMax + 1 is 2^31, one past what an int count holds.
    const std::uint64_t intMax = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    // 2^40 per axis already exceeds the int limit. 2^30 per axis fits it, so that case is refused
    // for its 2^60 nodes alone.
    const Case cases[] = {
        {2, 2, true, "the smallest grid"},
        {1001, 1001, true, "a million nodes"},
        {intMax + 1, 2, false, "more rows than the grid object's int counts"},
        {2, intMax + 1, false, "more columns than the grid object's int counts"},
        {std::uint64_t{1} << 40, std::uint64_t{1} << 40, false, "a product beyond 64 bits is stopped by the axis limit"},
        {std::uint64_t{1} << 30, std::uint64_t{1} << 30, false, "2^60 nodes fit no machine's memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.accepted) {
            EXPECT_NO_THROW(halvern::checkGridShape(c.rows, c.columns));
        } else {
            EXPECT_THROW(halvern::checkGridShape(c.rows, c.columns), std::invalid_argument);
        }
    }
}

TEST(CheckContourStep, RefusesMeaninglessSteps) {
    struct Case {
        double step, zMin, zMax;
        bool accepted;
        const char* why;
    };
    // The levels are (zMax - zMin) / |step| + 1. So 1000 / 0.1 + 1 = 10 001 is refused, while
    // 999.9 / 0.1 + 1, about 10 000, passes. A magnitude below 1e-5 traces nothing and is accepted
    // over any range, but 1e-5 itself is traced. Non-finite steps are refused.
    const Case cases[] = {
        {5.0, 1165, 1313, true, "the default step over the sample's range"},
        {0.0, 0, 1e9, true, "0 traces nothing"},
        {1e-6, 0, 1e9, true, "below 1e-5 traces nothing"},
        {-5.0, 0, 100, true, "a negative step is taken by its magnitude"},
        {0.1, 0, 999.9, true, "about 10 000 levels, within the limit"},
        {0.1, 0, 1000, false, "10 001 levels"},
        {-0.1, 0, 1000, false, "10 001 levels by the magnitude"},
        {0.1, -1000, 0, false, "10 001 levels below zero"},
        {1e-5, 0, 1, false, "1e-5 is traced: 100 001 levels"},
        {kNaN, 0, 1, false, "NaN"},
        {kInf, 0, 1, false, "+infinity"},
        {-kInf, 0, 1, false, "-infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.accepted) {
            EXPECT_NO_THROW(halvern::checkContourStep(c.step, c.zMin, c.zMax));
        } else {
            EXPECT_THROW(halvern::checkContourStep(c.step, c.zMin, c.zMax), std::invalid_argument);
        }
    }
}

TEST(CheckInsertCount, RefusesCountsWhoseLinesCannotBeHeld) {
    constexpr int most = std::numeric_limits<int>::max();
    struct Case {
        int insertTimes;
        double step, zMin, zMax;
        bool accepted;
        const char* why;
    };
    // Levels times points per level decide. Step 5 over 0 to 100 gives 21 levels, and 1000 inserts
    // give 1001 points on each, kilobytes in all. With int max inserts, 10 001 levels reach
    // petabytes and are refused. A zero step or one below 1e-5 gives no levels, so there is
    // nothing to hold, and a count of zero or less inserts nothing.
    const Case cases[] = {
        {1, 5.0, 1165, 1313, true, "the default"},
        {0, 5.0, 0, 100, true, "none inserted"},
        {-7, 5.0, 0, 100, true, "a negative count inserts none"},
        {1000, 5.0, 0, 100, true, "21 levels of 1001 points: kilobytes"},
        {most, 0.0, 0, 100, true, "no contours, nothing inserted"},
        {most, 1e-6, 0, 100, true, "a step below 1e-5 traces nothing"},
        {most, 0.01, 0, 100, false, "10 001 levels of 2^31 points: petabytes"},
        {most / 2, 0.1, -500, 500, false, "the same below zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.accepted) {
            EXPECT_NO_THROW(halvern::check_insert_count(c.insertTimes, c.step, c.zMin, c.zMax));
        } else {
            EXPECT_THROW(halvern::check_insert_count(c.insertTimes, c.step, c.zMin, c.zMax), std::invalid_argument);
        }
    }
}

TEST(ReadBorderRange, ExtentOfEveryCurvePoint) {
    const halvern_test::TempDir dir;
    // Two features: a polygon and a line; the extent covers both.
    dir.write("border.geojson",
              R"({"type":"FeatureCollection","features":[)"
              R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[0,0],[10,0],[10,5],[0,0]]]}},)"
              R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[-3,2],[4,9]]}}]})");
    // A single Point has no curve point, so this file must yield no extent.
    dir.write("point.geojson", R"({"type":"FeatureCollection","features":[)"
                               R"({"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,1]}}]})");
    // A document that cannot be read.
    dir.write("broken.geojson", "{");
    struct Case {
        std::string name;
        std::optional<std::vector<double>> extent;  // x min, y min, x max, y max; none: false
        const char* why;
    };
    const std::string folder = dir.str() + "/";
    // The polygon reaches x 10 and y 0, the line reaches x -3 and y 9, so the extent is -3, 0, 10,
    // 9.
    const Case cases[] = {
        {folder + "border.geojson", std::vector<double>{-3, 0, 10, 9}, "a polygon and a line"},
        {folder + "point.geojson", std::nullopt, "no curve point: no extent"},
        {folder + "broken.geojson", std::nullopt, "a document that does not read"},
        {folder + "missing.geojson", std::nullopt, "no such file"},
        {"", std::nullopt, "empty"},
        {"NULL", std::nullopt, "the no-file name"},
        {dir.str(), std::nullopt, "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every output starts at -7, so a false result can be checked to have left all four
        // untouched.
        std::vector<double> got = {-7, -7, -7, -7};
        // The outputs come in the order x min, y min, x max, y max.
        const bool read = halvern::readBorderRange(c.name, got[0], got[1], got[2], got[3]);
        EXPECT_EQ(read, c.extent.has_value());
        EXPECT_EQ(got, c.extent.value_or(std::vector<double>{-7, -7, -7, -7})) << "unchanged when false";
    }
}

}  // namespace
