// Golden texts of the interpolator's reports and its DSAA grid file. Every
// expected text is written out here from the documented layout, never taken
// from a run of the code.

#include "interpolator/test_access.h"
#include "qegridinterpolator.h"
#include "qereports_priv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "test_support.h"

namespace {

using qel::GridInterpolator;
using qel::GridInterpolatorTestAccess;
using qel::Matrix;
using qel::Point2D;
using qel::Point3D;

namespace fs = std::filesystem;

// The rule under each report section title, 39 dashes; expected texts build it from this constant,
// so the rule's width is set in one place for every test.
const std::string kRule(39, '-');
// The longer rule of 47 dashes that follows each "BreakLine:" or "Fault:" name line in the
// parameter report's listings.
const std::string kListingRule(47, '-');

// Builds a section head the way the reports print it: the title, a line end, the rule and a line
// end. For example, title("Faults info:") gives "Faults info:\n", then 39 dashes, then "\n".
std::string title(const std::string& text) { return text + "\n" + kRule + "\n"; }

// Four samples at the corners of x 0 ... 10, y 0 ... 4 with z from 1 to 2,
// the same rectangle as area and a 3-row, 5-column target of zeros: spacings
// 2.5 and 2, pass limit 2 * 15.
std::unique_ptr<GridInterpolator> corner_setup(const std::vector<qel::BreakLine>& lines = {},
                                               const std::vector<qel::Fault>& faults = {}) {
    // The minima and maxima of these samples (x 0 and 10, y 0 and 4, z 1 and 2) are the ranges
    // that every header and info text below expects.
    const std::vector<Point3D> samples{{0, 0, 1}, {10, 0, 2}, {0, 4, 1.5}, {10, 4, 2}};
    const std::vector<Point2D> area{{0, 0}, {10, 0}, {10, 4}, {0, 4}};
    // The matrix takes rows first, so this is 3 rows by 5 columns. Reports print it as "5 3"
    // (columns, rows) and as x_nodes 5, y_nodes 3. The spacings follow as 10 / (5 - 1) = 2.5 and 4
    // / (3 - 1) = 2.
    auto target = std::make_shared<Matrix<double>>(3, 5);
    // The target is zeroed so that any node a test does not set holds a known value.
    target->zeros();
    // Break lines and faults pass straight through; their empty defaults give the plain setup that
    // most tests use.
    return std::make_unique<GridInterpolator>(samples, area, target, lines, faults);
}

using halvern_test::read_text;

// Runs a command and returns its standard output; false when it fails.
bool run_command(const std::string& command, std::string& output) {
    // popen runs the command through the shell and reads its standard output; a null pipe means
    // the command could not be started.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::array<char, 4096> buffer{};
    output.clear();
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    // pclose yields the command's exit status, so a nonzero exit returns false even when output
    // was read; the output is still kept for the failure message.
    return pclose(pipe) == 0;
}

// Gives each test its own temporary folder. entries() lists the folder's contents, which lets
// dump_result tests check that no temporary or stray file is left behind.
class ScratchDir : public testing::Test {
protected:
    std::vector<std::string> entries() const { return temp.names(); }

    halvern_test::TempDir temp;
    // Members are initialised in declaration order, so this reference is bound only after temp
    // exists; declaring it before temp would bind it to an object not yet built.
    const fs::path& dir = temp.path();
};

// ---------------------------------------------------------------------------
// params_info

TEST(ParamsInfo, DefaultSetupWithoutFaultsOrBreakLines) {
    auto g = corner_setup();
    const std::string expected = title("Simple points info:") +
                                 "points count: 4\n"
                                 "x_min: 0.0000, x_max: 10.0000\n"
                                 "y_min: 0.0000, y_max: 4.0000\n"
                                 "z_min: 1.0000, z_max: 2.0000\n"
                                 "\n" +
                                 title("Target grid info:") +
                                 "Target area:\n"
                                 "\t(0.0000, 0.0000)\n"
                                 "\t(10.0000, 0.0000)\n"
                                 "\t(10.0000, 4.0000)\n"
                                 "\t(0.0000, 4.0000)\n"
                                 "\n"
                                 "x_nodes: 5, y_nodes: 3\n"
                                 "x_grid_size: 2.5000, y_grid_size: 2.0000\n"
                                 "output detail level: 0\n"
                                 "\n" +
                                 title("Interpolation info:") +
                                 "max_iteration: 30\n"
                                 "residual: 0.0001\n"
                                 "eps_max: 0.0001\n"
                                 "fill_value: 0.0000\n"
                                 "use_multi_threads: True\n"
                                 "corner_weight: 64\n"
                                 "\n";
    // Coordinates and the fill value print in fixed notation with four decimals, counts print as
    // integers and the flag prints as True or False.
    EXPECT_EQ(g->params_info(), expected);
}

// Each parameter below is given a distinct integer type (size_t, signed char, short) so that the
// report must print every one of them as a number.
TEST(ParamsInfo, ListsBreakLinesAndFaultsAndPrintsSignedLevelsAsNumbers) {
    const qel::BreakLine line("B1", {{1, 1, 5}, {3, 2, 6}});
    const qel::Fault fault("F7", {{0.5, 1}, {2, 3.5}});
    auto g = corner_setup({line}, {fault});
    // update_grid_params takes name and value pairs of mixed types; after the call, the report
    // shows the new values in place of the defaults.
    g->update_grid_params({{"max_iteration", std::size_t{20000}},
                           {"residual", 1e-5},
                           {"fill_value", -1.5},
                           {"use_multi_threads", false},
                           {"detail_level", static_cast<signed char>(-3)},
                           {"corner_weight", static_cast<short>(7)}});
    // 1e-5 in fixed notation with 4 decimals is 0.0000, and so is its
    // eps_max 1e-5 * (2 - 1). A signed char level reads -3, not a character.
    const std::string expected = title("Simple points info:") +
                                 "points count: 4\n"
                                 "x_min: 0.0000, x_max: 10.0000\n"
                                 "y_min: 0.0000, y_max: 4.0000\n"
                                 "z_min: 1.0000, z_max: 2.0000\n"
                                 "\n" +
                                 title("Target grid info:") +
                                 "Target area:\n"
                                 "\t(0.0000, 0.0000)\n"
                                 "\t(10.0000, 0.0000)\n"
                                 "\t(10.0000, 4.0000)\n"
                                 "\t(0.0000, 4.0000)\n"
                                 "\n"
                                 "x_nodes: 5, y_nodes: 3\n"
                                 "x_grid_size: 2.5000, y_grid_size: 2.0000\n"
                                 "output detail level: -3\n"
                                 "\n" +
                                 title("Breaklines info:") + "BreakLine: B1\n" + kListingRule +
                                 "\n"
                                 "(1.0000, 1.0000, 5.0000) P\n"
                                 "(3.0000, 2.0000, 6.0000) P\n"
                                 "\n"
                                 "\n" +
                                 title("Faults info:") + "Fault: F7\n" + kListingRule +
                                 "\n"
                                 "(0.5000, 1.0000) P\n"
                                 "(2.0000, 3.5000) P\n"
                                 "\n"
                                 "\n" +
                                 title("Interpolation info:") +
                                 "max_iteration: 20000\n"
                                 "residual: 0.0000\n"
                                 "eps_max: 0.0000\n"
                                 "fill_value: -1.5000\n"
                                 "use_multi_threads: False\n"
                                 "corner_weight: 7\n"
                                 "\n";
    EXPECT_EQ(g->params_info(), expected);
}

// ---------------------------------------------------------------------------
// report and iteration_time

TEST(Report, BeforeAnyRunWithoutFaults) {
    // No run has happened yet: zero passes, "Failed", a zero time, and a result block in the
    // header_info layout (columns and rows, then the x, y and sample z ranges).
    auto g = corner_setup();
    const std::string expected = "Iteration: 0 times, interpolations Failed\n"
                                 "Iteration execution time: 0:0:0\n"
                                 "Result information: \n" +
                                 kRule +
                                 "\n"
                                 "5 3\n"
                                 "0.0000 10.0000\n"
                                 "0.0000 4.0000\n"
                                 "1.0000 2.0000\n"
                                 "\n";
    EXPECT_EQ(g->report(), expected);
}

TEST(Report, WithFaultsAlwaysGivesTheNoDataLine) {
    const qel::Fault fault("F7", {{0.5, 1}, {2, 3.5}});
    auto g = corner_setup({}, {fault});
    // With faults present, the "No data node:" line appears even before a run, reading 0.
    EXPECT_TRUE(g->report().starts_with("Iteration: 0 times, interpolations Failed\nNo data node: 0\n"));

    // After a run: 250 passes in 75.5 s, 3 blanked nodes, the z range of the
    // grid (0.5 ... 2.25) in place of the samples'.
    qel::RunSummary run;
    // A RunSummary is filled by hand so that run_report_text can be checked without running the
    // interpolation.
    run.passes = 250;
    run.succeeded = true;
    run.faults = true;
    run.noDataNodes = 3;
    // Start is placed 1000 hours after the epoch so that only the difference between the two times
    // can matter, not their absolute values.
    run.start = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    run.end = run.start + std::chrono::milliseconds(75500);
    const std::string expected = "Iteration: 250 times, interpolations Succeed\n"
                                 "No data node: 3\n"
                                 "Iteration execution time: 0:1:15.5\n"
                                 "Result information: \n" +
                                 kRule +
                                 "\n"
                                 "5 3\n"
                                 "0.0000 10.0000\n"
                                 "0.0000 4.0000\n"
                                 "0.5000 2.2500\n"
                                 "\n";
    // The matrix supplies only the column and row counts; the three ranges are passed explicitly,
    // which is why the last header line shows the grid's z range 0.5 to 2.25.
    EXPECT_EQ(qel::run_report_text(run, *g->matrix(), {0, 10}, {0, 4}, {0.5, 2.25}), expected);
}

TEST(IterationTime, HoursMinutesAndSecondsToThreeSignificantDigits) {
    // Each case pairs a duration with its expected h:m:s text and a reason, which is shown when
    // the case fails.
    struct Case {
        std::chrono::microseconds duration;
        const char* text;
        const char* why;
    };
    // Trace of 3725250 ms: 3600000 ms is 1 hour, 120000 ms is 2 minutes, and 5250 ms is left,
    // giving "1:2:5.25". At 59999 ms the seconds round to 60 and are not carried into minutes.
    const Case cases[] = {
        {std::chrono::microseconds(0), "0:0:0", "before any run both times are the epoch"},
        {std::chrono::microseconds(400), "0:0:0", "0.4 ms truncates to 0 ms"},
        {std::chrono::milliseconds(75500), "0:1:15.5", "documented example"},
        {std::chrono::milliseconds(3725250), "1:2:5.25", "documented example"},
        {std::chrono::microseconds(12345600), "0:0:12.3", "12.3456 s: ms truncation, then 3 digits"},
        {std::chrono::hours(1), "1:0:0", "no trailing zeros in the default notation"},
        {std::chrono::milliseconds(59999), "0:0:60", "59.999 s rounds up to 3 significant digits"},
    };
    // A fresh interpolator has no run times, so its iteration_time matches the zero-length case.
    EXPECT_EQ(corner_setup()->iteration_time(), "0:0:0") << "before any run both times are the epoch";
    const auto start = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
    // duration_text is called with both ends of each span, all offset from the same start.
    for (const Case& c : cases) EXPECT_EQ(qel::duration_text(start, start + c.duration), c.text) << c.why;
}

// ---------------------------------------------------------------------------
// points_info

std::vector<Point3D> numbered_points(std::size_t n) {
    // Point i is (i + 0.5, 2i, i / 4). Each value has a short default-notation text, so the
    // listing lines can be spelled out exactly.
    std::vector<Point3D> points;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(i);
        points.emplace_back(v + 0.5, 2 * v, v * 0.25);
    }
    return points;
}

std::string numbered_line(std::size_t i) {
    // The default notation of i + 0.5, 2i and i / 4 for small i.
    static const char* const lines[] = {"0.5, 0, 0",       "1.5, 2, 0.25",    "2.5, 4, 0.5",   "3.5, 6, 0.75",
                                        "4.5, 8, 1",       "5.5, 10, 1.25",   "6.5, 12, 1.5",  "7.5, 14, 1.75",
                                        "8.5, 16, 2",      "9.5, 18, 2.25",   "10.5, 20, 2.5"};
    // Only valid for i from 0 to 10, the eleven entries in the table.
    return std::string(lines[i]) + "\n";
}

TEST(PointsInfo, WithoutSamplesOnlyTheTwoHeadLines) {
    // A default-constructed interpolator has no samples, no area and no target.
    GridInterpolator g;
    // The head line is "Total N simple points : " (with a trailing blank), followed by the column
    // names.
    EXPECT_EQ(g.points_info(), "Total 0 simple points : \nx, y, z\n");
}

TEST(PointsInfo, TenSamplesAreAllListed) {
    const std::vector<Point2D> area{{0, 0}, {20, 20}};
    auto target = std::make_shared<Matrix<double>>(3, 3);
    target->zeros();
    // Ten is the largest count listed in full; the area's shape plays no part in the points
    // listing.
    GridInterpolator g(numbered_points(10), area, target, {}, {});
    std::string expected = "Total 10 simple points : \nx, y, z\n";
    for (std::size_t i = 0; i < 10; ++i) expected += numbered_line(i);
    EXPECT_EQ(g.points_info(), expected);
}

TEST(PointsInfo, ElevenSamplesShowTheFirstAndLastSixAroundAnEllipsis) {
    const std::vector<Point2D> area{{0, 0}, {20, 20}};
    auto target = std::make_shared<Matrix<double>>(3, 3);
    target->zeros();
    GridInterpolator g(numbered_points(11), area, target, {}, {});
    // Samples 0 ... 5, "..." without a line end, then samples 5 ... 10:
    // sample 5 comes twice.
    std::string expected = "Total 11 simple points : \nx, y, z\n";
    // The head covers indices 0 through 5, six lines; the tail loop also starts at 5.
    for (std::size_t i = 0; i <= 5; ++i) expected += numbered_line(i);
    expected += "...";
    for (std::size_t i = 5; i <= 10; ++i) expected += numbered_line(i);
    EXPECT_EQ(g.points_info(), expected);
}

TEST(PointsInfo, DefaultNotationHasSixSignificantDigits) {
    const std::vector<Point3D> samples{{1234567.0, 0.000012345, -2.5}};
    const std::vector<Point2D> area{{0, 0}, {10, 10}};
    auto target = std::make_shared<Matrix<double>>(2, 2);
    target->zeros();
    GridInterpolator g(samples, area, target, {}, {});
    // Six significant digits: 1234567 rounds to 1.23457e+06, and 0.000012345 switches to
    // scientific form because its exponent is below -4.
    EXPECT_EQ(g.points_info(), "Total 1 simple points : \nx, y, z\n1.23457e+06, 1.2345e-05, -2.5\n");
}

// ---------------------------------------------------------------------------
// header_info, data_info, dump_data_statistics

TEST(HeaderInfo, CountsOfTheGivenMatrixRangesOfTheInterpolator) {
    auto g = corner_setup();
    // A null matrix means the target, so the counts are 5 and 3.
    EXPECT_EQ(g->header_info(nullptr), "5 3\n0.0000 10.0000\n0.0000 4.0000\n1.0000 2.0000\n");
    auto other = std::make_shared<Matrix<double>>(2, 7);
    // A 2-row, 7-column matrix changes only the counts line to "7 2"; the three ranges still come
    // from the interpolator's own samples.
    EXPECT_EQ(g->header_info(other), "7 2\n0.0000 10.0000\n0.0000 4.0000\n1.0000 2.0000\n");
}

TEST(DataInfo, PrintfValuesEachWithABlankAndAnEmptyLineAfterEveryRow) {
    auto g = corner_setup();
    const double inf = std::numeric_limits<double>::infinity();
    // Two rows of three. Each value is printed with six decimals, infinity as "inf", and 1e7 in
    // full without an exponent.
    auto m = std::make_shared<Matrix<double>>(Matrix<double>{{1.5, -0.25, 0}, {inf, 1e7, 1.0 / 3}});
    EXPECT_EQ(g->data_info(m),
              "1.500000 -0.250000 0.000000 \n\n"
              "inf 10000000.000000 0.333333 \n\n");
}

TEST(DataInfo, EmptyPointerMeansTheTarget) {
    auto g = corner_setup();
    // matrix() hands back the target itself, so filling it changes what data_info(nullptr) prints:
    // three rows of five 2.0 values.
    g->matrix()->fill(2.0);
    const std::string row = "2.000000 2.000000 2.000000 2.000000 2.000000 \n\n";
    EXPECT_EQ(g->data_info(nullptr), row + row + row);
}

TEST(Reports, WithoutAnyTargetTheGridReportsFailClearly) {
    GridInterpolator g;
    // Standard error is captured and discarded around the failing calls.
    testing::internal::CaptureStderr();
    // Without a target, header_info, data_info and report each throw invalid_argument rather than
    // printing a header for a matrix that does not exist.
    EXPECT_THROW(g.header_info(nullptr), std::invalid_argument);
    EXPECT_THROW(g.data_info(nullptr), std::invalid_argument);
    EXPECT_THROW(g.report(), std::invalid_argument);
    testing::internal::GetCapturedStderr();
    // Without a target the parameter report shows no nodes.
    EXPECT_NE(g.params_info().find("x_nodes: 0, y_nodes: 0\n"), std::string::npos);
}

TEST(DataStatistics, PairDistancesInKeyOrderAndDefaultNotation) {
    auto g = corner_setup();
    // Corners 10 by 4 apart: shortest pair 4, longest the diagonal
    // sqrt(116) = 10.77033; in grid units 2 and sqrt(20) = 4.472136.
    const std::string expected = title("Origin point data statistics:") +
                                 "distance_max: 10.7703\n"
                                 "distance_min: 4\n"
                                 "position_distance_max: 4.47214\n"
                                 "position_distance_min: 2\n"
                                 "\n";
    // Keys appear in sorted order (distance_max, distance_min, position_distance_max,
    // position_distance_min), with values in default notation, so 4 prints without decimals.
    EXPECT_EQ(g->dump_data_statistics(), expected);
}

TEST(DataStatistics, ThousandSamplesLeaveOnlyTheTitleBlock) {
    std::vector<Point3D> samples;
    // 1000 samples on a 40-by-25 lattice: x is i % 40 and y is i / 40.
    for (int i = 0; i < 1000; ++i) samples.emplace_back(i % 40, i / 40, i);
    auto target = std::make_shared<Matrix<double>>(3, 3);
    target->zeros();
    GridInterpolator g(samples, {}, target, {}, {});
    // With this many samples, no distance lines are printed: only the title block and the closing
    // blank line remain.
    EXPECT_EQ(g.dump_data_statistics(), title("Origin point data statistics:") + "\n");
}

// ---------------------------------------------------------------------------
// dump_result

std::string corner_file_text(const std::string& row0, const std::string& row1, const std::string& row2) {
    // The file is the tag line "DSAA", the header_info text, then the data_info rows, each row
    // ending with a blank and an empty line.
    return "DSAA\n5 3\n0.0000 10.0000\n0.0000 4.0000\n1.0000 2.0000\n" + row0 + " \n\n" + row1 + " \n\n" + row2 +
           " \n\n";
}

using DumpResult = ScratchDir;

TEST_F(DumpResult, WritesTheDsaaLayoutAndLeavesNoTemporaryFile) {
    auto g = corner_setup();
    // The target is written through its reference, indexed with long long row and column, before
    // the dump.
    auto& t = *g->matrix();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 5; ++j) t(static_cast<long long>(i), static_cast<long long>(j)) = 1.5;
    }
    // Row 1, column 2 is the middle node, where "inf" must appear in the file.
    t(1, 2) = std::numeric_limits<double>::infinity();
    const fs::path path = dir / "grid.grd";
    g->dump_result(path.c_str(), nullptr);
    EXPECT_EQ(read_text(path), corner_file_text("1.500000 1.500000 1.500000 1.500000 1.500000",
                                                "1.500000 1.500000 inf 1.500000 1.500000",
                                                "1.500000 1.500000 1.500000 1.500000 1.500000"));
    // Only grid.grd remains, so whatever file the write passes through has been removed or renamed
    // into place.
    EXPECT_EQ(entries(), std::vector<std::string>{"grid.grd"});
}

TEST_F(DumpResult, ReplacesAnExistingFileWithTheGivenMatrix) {
    auto g = corner_setup();
    const fs::path path = dir / "grid.grd";
    // The old content is longer than the new text; the check shows that none of its tail survives.
    std::ofstream(path) << "an older and much longer text that must not survive the rewrite\n";
    auto m = std::make_shared<Matrix<double>>(Matrix<double>{{1, 2}, {3, 4}});
    g->dump_result(path.c_str(), m);
    // Counts of the written matrix, ranges of the interpolator.
    EXPECT_EQ(read_text(path),
              "DSAA\n2 2\n0.0000 10.0000\n0.0000 4.0000\n1.0000 2.0000\n"
              "1.000000 2.000000 \n\n3.000000 4.000000 \n\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"grid.grd"});
}

TEST_F(DumpResult, MissingFolderRaisesAndWritesNothing) {
    auto g = corner_setup();
    // The parent folder does not exist, so the file cannot even be opened.
    const fs::path path = dir / "missing" / "grid.grd";
    testing::internal::CaptureStderr();
    try {
        g->dump_result(path.c_str(), nullptr);
        ADD_FAILURE() << "dump_result returned";
    } catch (const std::invalid_argument& e) {
        // The exception text carries a tab-led "Error: Can't open file" and the path; the
        // function's name goes to standard error.
        EXPECT_NE(std::string(e.what()).find("\tError: Can't open file " + path.string()), std::string::npos)
            << e.what();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Function: dump_result"), std::string::npos) << err;
    // Nothing is created, not even the missing folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(entries().empty());
}

TEST_F(DumpResult, FailureToPlaceTheFileRaisesAndRemovesTheTemporary) {
    auto g = corner_setup();
    // A folder of the target's name: the temporary is written, but it cannot
    // take the folder's place.
    const fs::path path = dir / "grid.grd";
    // A folder sits at the target path.
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    try {
        g->dump_result(path.c_str(), nullptr);
        ADD_FAILURE() << "dump_result returned";
    } catch (const std::invalid_argument& e) {
        // "Can't write file" marks a failure at placing the file, as distinct from the open
        // failure above.
        EXPECT_NE(std::string(e.what()).find("\tError: Can't write file " + path.string()), std::string::npos)
            << e.what();
    }
    testing::internal::GetCapturedStderr();
    // The folder is left intact, and it is the only entry, so the temporary file was deleted.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(entries(), std::vector<std::string>{"grid.grd"});
}

TEST_F(DumpResult, WithoutPathOrTargetRaises) {
    auto g = corner_setup();
    GridInterpolator empty;
    const std::string path = (dir / "grid.grd").string();
    testing::internal::CaptureStderr();
    // A null path, an empty path, and an interpolator without a target each throw before any file
    // appears.
    EXPECT_THROW(g->dump_result(nullptr, nullptr), std::invalid_argument);
    EXPECT_THROW(g->dump_result("", nullptr), std::invalid_argument);
    EXPECT_THROW(empty.dump_result(path.c_str(), nullptr), std::invalid_argument);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(entries().empty());
}

TEST_F(DumpResult, AsyncFormDoesNothing) {
    auto g = corner_setup();
    // The folder is checked right after the call returns and must still be empty.
    g->dump_result_async((dir / "grid.grd").string(), nullptr, 0);
    EXPECT_TRUE(entries().empty());
}

// A writer that, like the iteration, fills the target and refreshes the z
// range under the result mutex: every file written meanwhile holds one
// state, its header's z range matching all of its values.
TEST_F(DumpResult, DuringWritesUnderTheResultMutexEachFileHoldsOneState) {
    auto g = corner_setup();
    // publish sets every node to one value and updates the z range under the result mutex;
    // publishing 0 first means even the first dump sees such a state.
    GridInterpolatorTestAccess::publish(*g, 0.0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // k runs from 1 to 999 and then wraps to 0, so the writer keeps publishing new values
        // until stop is set.
        for (int k = 1; !stop; k = (k + 1) % 1000) GridInterpolatorTestAccess::publish(*g, static_cast<double>(k));
    });
    // Reads one file: true when its header's z range holds every value.
    const auto one_state = [](const std::string& text) {
        std::istringstream in(text);
        std::string tag;
        std::size_t columns = 0, rows = 0;
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
        in >> tag >> columns >> rows >> x0 >> x1 >> y0 >> y1 >> z0 >> z1;
        // A file holding one state has z min equal to z max, because every node holds the same
        // value, and it has the corner setup's 5 columns and 3 rows.
        if (tag != "DSAA" || columns != 5 || rows != 3 || z0 != z1) return testing::AssertionFailure() << text;
        for (std::size_t i = 0; i < rows * columns; ++i) {
            double v = -1;
            // Each of the 15 values must equal that z. A file mixing two publishes would differ
            // here or in its header.
            if (!(in >> v) || v != z0) return testing::AssertionFailure() << "value " << i << " in\n" << text;
        }
        return testing::AssertionSuccess();
    };
    const fs::path path = dir / "grid.grd";
    // Fifty dumps run while the writer is active; the loop stops at the first bad file so that it
    // is the one reported.
    for (int n = 0; n < 50; ++n) {
        g->dump_result(path.c_str(), nullptr);
        const testing::AssertionResult ok = one_state(read_text(path));
        EXPECT_TRUE(ok) << "write " << n;
        if (!ok) break;
    }
    // stop is set before join, since the writer loops until it sees stop.
    stop = true;
    writer.join();
}

// The grid text dump_result writes must read in GDAL's DSAA reader: size,
// extent (cell centres at the nodes, so the origin lies half a cell outside)
// and every value at its node's coordinates.
TEST_F(DumpResult, ReadsInGdal) {
    // std::system runs the shell's command -v on both tools; the test is skipped unless both are
    // found.
    if (std::system("command -v gdalinfo >/dev/null 2>&1 && command -v gdal_translate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "gdalinfo or gdal_translate not on PATH";
    }
    Matrix<double> t(3, 5);
    for (long long i = 0; i < 3; ++i) {
        // Each value encodes its node, 10 × row + column + 0.5; for example, row 2, column 4 holds
        // 24.5. This makes 0.5 and 24.5 the z range passed below.
        for (long long j = 0; j < 5; ++j) t(i, j) = 10.0 * static_cast<double>(i) + static_cast<double>(j) + 0.5;
    }
    const fs::path path = dir / "grid.grd";
    {
        std::ofstream file(path);
        // write_dsaa writes to any stream and reports success; the enclosing block closes the file
        // so that it is complete before GDAL reads it.
        ASSERT_TRUE(qel::write_dsaa(file, t, {0, 10}, {0, 4}, {0.5, 24.5}));
    }

    std::string info;
    ASSERT_TRUE(run_command("gdalinfo '" + path.string() + "' 2>&1", info)) << info;
    // GDAL names the driver that read this text format GSAG.
    EXPECT_NE(info.find("Driver: GSAG/"), std::string::npos) << info;
    EXPECT_NE(info.find("Size is 5, 3\n"), std::string::npos) << info;
    // x 0 ... 10 in steps of 2.5, y 0 ... 4 in steps of 2.
    EXPECT_NE(info.find("Origin = (-1.250000000000000,5.000000000000000)"), std::string::npos) << info;
    // The origin's x of -1.25 is 0 minus half of 2.5, and its y of 5 is 4 plus half of 2. The
    // pixel height is negative because GDAL's origin is the top edge.
    EXPECT_NE(info.find("Pixel Size = (2.500000000000000,-2.000000000000000)"), std::string::npos) << info;

    const fs::path xyz = dir / "grid.xyz";
    std::string ignored;
    // gdal_translate with -of XYZ writes one "x y z" line per cell, at the cell's centre, which is
    // the node's coordinates.
    ASSERT_TRUE(run_command("gdal_translate -q -of XYZ '" + path.string() + "' '" + xyz.string() + "' 2>&1",
                            ignored))
        << ignored;
    std::istringstream in(read_text(xyz));
    std::size_t count = 0;
    double x = 0, y = 0, z = 0;
    while (in >> x >> y >> z) {
        // Dividing by the spacings recovers the node's indices: for example, x 5 and y 2 give
        // column 2 and row 1, which must hold 12.5. This ties the file's first data row to the
        // smallest y.
        const double column = x / 2.5;
        const double row = y / 2.0;
        EXPECT_EQ(z, 10.0 * row + column + 0.5) << "at " << x << ", " << y;
        ++count;
    }
    // All 15 nodes must be present in the XYZ output.
    EXPECT_EQ(count, 15u);
}

}  // namespace
