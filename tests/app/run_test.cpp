// The gridding run of the halvern program, run as a process on small input
// files written into a fresh folder: the exact standard output (the clock's
// texts and source locations masked), standard error, the exit code, and
// whether the output document was written.
//
// Most cases grid samples of one constant z: the surface through them is that
// constant, so every number of the expected text follows from the input by
// hand: the grid's extent is the chosen area's, its spacing extent / (nodes -
// 1), no iteration pass is run, and the result's z range is the constant.

#include "app/process_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qediscontinuityfile.h"

namespace {

using halvern_test::ProcessResult;
using halvern_test::runHalvern;
using halvern_test::TempDir;

const std::string kDashes(39, '-');

// ---- input files

// 3 x 3 lattice over x 0..100, y 0..50 and two inner points, all at z 10.
const char* const kLatticeCsv =
    "0,0,10\n50,0,10\n100,0,10\n"
    "0,25,10\n50,25,10\n100,25,10\n"
    "0,50,10\n50,50,10\n100,50,10\n"
    "30,10,10\n70,40,10\n";

// The same extent written with everything the reader skips or drops: a
// comment, an empty line, a line of blanks and a "#" behind blanks are
// skipped; "1,2" (no z, line 6) and "abc" (line 8) are dropped; blanks and a
// CR around a point are stripped.
const char* const kNoisyCsv =
    "# x,y,z\n"
    "\n"
    "   \n"
    "   # indented comment\n"
    "0,0,10\n"
    "1,2\n"
    "  100,0,10 \r\n"
    "abc\n"
    "0,50,10\n"
    "\t100,50,10";

// A polygon inside the lattice: extent x 25..75, y 5..45.
const char* const kBorderGeojson =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"B1"},)"
    R"("geometry":{"type":"Polygon","coordinates":[[[25,5],[75,5],[75,45],[25,45],[25,5]]]}}]})";

// A document that reads but holds only a point: no curve, no extent.
const char* const kPointOnlyGeojson =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
    R"("geometry":{"type":"Point","coordinates":[50,25]}}]})";

// One fault across the lattice, as BLN and in the DAT point-code format under
// an extension that no document reader takes.
const char* const kLatticeFaultBln = "2,1,F1\n40.0,-10.0\n60.0,60.0\n";
const char* const kLatticeFaultDat = "40 -10 6 F1\n60 60 8 F1\n";  // the same fault

// ---- expected texts

std::string fixed4(double v) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(4) << v;
    return out.str();
}

struct Rect {
    double x0, y0, x1, y1;
};

// What the expected text of a constant-z run is made of.
struct Expect {
    std::size_t points;  // samples inside the area
    Rect area;           // the chosen area
    std::size_t xNodes;
    std::size_t yNodes;
    std::string faults;  // the text of the fault file; empty: no faults
    std::string output = "map.gpkg";
    double z = 10.0;
    std::string maxIteration = "20000";
    std::string residual = "0.0001";
    std::string fillValue = "0.0000";
    std::string cornerWeight = "64";
};

std::string title(const std::string& text) { return text + "\n" + kDashes + "\n"; }

// The faults block: each fault's own text, as the fault classes write it, in
// the order of the fault names.
std::string faultsInfo(const std::string& datText) {
    const TempDir dir;
    dir.write("faults.dat", datText);
    const qel::FaultFile file((dir.path() / "faults.dat").c_str());
    std::string text = title("Faults info:");
    for (const auto& [name, fault] : file.faults) text += fault.str() + "\n";
    return text + "\n";
}

std::string shapeLine(const Expect& e) {
    return "targetShape.yCount = " + std::to_string(e.yNodes) + ", xCount = " + std::to_string(e.xNodes) + "\n";
}

// The interpolator's parameter summary for the run's fixed settings.
std::string paramsInfo(const Expect& e) {
    const Rect& a = e.area;
    const auto point = [](double x, double y) { return "\t(" + fixed4(x) + ", " + fixed4(y) + ")\n"; };
    std::string text = title("Simple points info:");
    text += "points count: " + std::to_string(e.points) + "\n";
    text += "x_min: " + fixed4(a.x0) + ", x_max: " + fixed4(a.x1) + "\n";
    text += "y_min: " + fixed4(a.y0) + ", y_max: " + fixed4(a.y1) + "\n";
    text += "z_min: " + fixed4(e.z) + ", z_max: " + fixed4(e.z) + "\n\n";
    text += title("Target grid info:");
    text += "Target area:\n" + point(a.x0, a.y0) + point(a.x0, a.y1) + point(a.x1, a.y0) + point(a.x1, a.y1) +
            point(a.x0, a.y0) + "\n";
    text += "x_nodes: " + std::to_string(e.xNodes) + ", y_nodes: " + std::to_string(e.yNodes) + "\n";
    text += "x_grid_size: " + fixed4((a.x1 - a.x0) / static_cast<double>(e.xNodes - 1)) +
            ", y_grid_size: " + fixed4((a.y1 - a.y0) / static_cast<double>(e.yNodes - 1)) + "\n";
    text += "output detail level: 0\n\n";
    if (!e.faults.empty()) text += faultsInfo(e.faults);
    text += title("Interpolation info:");
    text += "max_iteration: " + e.maxIteration + "\nresidual: " + e.residual + "\neps_max: 0.0000\n";
    text += "fill_value: " + e.fillValue + "\nuse_multi_threads: True\ncorner_weight: " + e.cornerWeight + "\n\n";
    return text;
}

// Stage lines of a constant surface: no estimate and no iteration.
std::string constantProgress(const Expect& e) {
    std::string text;
    if (!e.faults.empty()) text += "<time> qel::GridInterpolator::build_fault_impact_matrix\n";
    text += "<time> qel::GridInterpolator::build_constraint_matrix\n";
    return text;
}

std::string report(const Expect& e) {
    const Rect& a = e.area;
    std::string text = "Iteration: 0 times, interpolations Succeed\n";
    if (!e.faults.empty()) text += "No data node: 0\n";
    text += "Iteration execution time: <elapsed>\nResult information: \n" + kDashes + "\n";
    text += std::to_string(e.xNodes) + " " + std::to_string(e.yNodes) + "\n";
    text += fixed4(a.x0) + " " + fixed4(a.x1) + "\n" + fixed4(a.y0) + " " + fixed4(a.y1) + "\n";
    text += fixed4(e.z) + " " + fixed4(e.z) + "\n\n";
    return text;
}

std::string resultBlock(const Expect& e) {
    return "Interpolated result: \n" + kDashes + "\n" + report(e) + kDashes + "\nOutput file: " + e.output + "\n";
}

std::string constantRun(const Expect& e) { return shapeLine(e) + paramsInfo(e) + constantProgress(e) + resultBlock(e); }

// The reporter's text of a library failure, its source location masked.
std::string libraryError(const std::string& function, const std::string& message) {
    return "File: <source>\n\tFunction: " + function + "\n\tLine: <n>\n\tError: " + message + "\n";
}

// Masks what changes from run to run or machine to machine: the clock's text
// at the start of a stage line, the measured time, the source file and line of
// a library error, and memory sizes.
std::string mask(const std::string& text) {
    static const std::regex clock(R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    static const std::regex elapsed(R"(Iteration execution time: [^\n]*)");
    static const std::regex source(R"(File: [^\n]*\n)");
    static const std::regex line(R"(\tLine: \d+)");
    static const std::regex mebibytes(R"(\d+ MiB)");
    std::string masked = std::regex_replace(text, clock, "$1<time>");
    masked = std::regex_replace(masked, elapsed, "Iteration execution time: <elapsed>");
    masked = std::regex_replace(masked, source, "File: <source>\n");
    masked = std::regex_replace(masked, line, "\tLine: <n>");
    return std::regex_replace(masked, mebibytes, "<n> MiB");
}

// ---- the table

struct RunCase {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // written into the working folder
    std::vector<std::string> words;
    std::string out;                // masked
    std::optional<std::string> err;  // checked when given
    int exitCode;
    std::string output;  // the document's name in the working folder
    bool written;
};

const Expect kLattice{11, {0, 0, 100, 50}, 21, 11, {}};

Expect with(Expect e, auto change) {
    change(e);
    return e;
}

std::vector<RunCase> runCases() {
    const std::vector<std::pair<std::string, std::string>> lattice = {{"pts.csv", kLatticeCsv}};
    auto files = [&](std::vector<std::pair<std::string, std::string>> more) {
        more.insert(more.begin(), lattice.begin(), lattice.end());
        return more;
    };
    const std::vector<std::string> base = {"-s", "pts.csv", "-x", "21", "-o", "map.gpkg"};
    auto words = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // -d 10,5,90,45 keeps (50,25), (30,10) and (70,40).
    const Expect dArea = with(kLattice, [](Expect& e) {
        e.points = 3;
        e.area = {10, 5, 90, 45};
    });
    // The border's extent x 25..75, y 5..45 keeps the same three points.
    const Expect borderArea = with(kLattice, [](Expect& e) {
        e.points = 3;
        e.area = {25, 5, 75, 45};
    });
    const std::string noFile = "Failed to open sample points file: ";

    return {
        {"the points' extent is the area; y count ceil(50 / (100 / 21)) = 11", lattice, base, constantRun(kLattice),
         "", 0, "map.gpkg", true},
        {"default 101 x nodes: y count ceil(50 / (100 / 101)) = 51", lattice, {"-s", "pts.csv", "-o", "map.gpkg"},
         constantRun(with(kLattice, [](Expect& e) {
             e.xNodes = 101;
             e.yNodes = 51;
         })),
         "", 0, "map.gpkg", true},
        {"-x 0 means 101", lattice, words({"-x", "0"}), constantRun(with(kLattice, [](Expect& e) {
             e.xNodes = 101;
             e.yNodes = 51;
         })),
         "", 0, "map.gpkg", true},
        {"a valid -d rectangle wins over the points' extent; the y count stays that of all points",
         lattice, words({"-d", "10,5,90,45"}), constantRun(dArea), "", 0, "map.gpkg", true},
        {"-d with x1 = x0 is ignored, and said", lattice, words({"-d", "10,5,10,45"}), constantRun(kLattice),
         "halvern: the -d rectangle 10,5,10,45 is not valid (x1 must be above x0 and y1 above y0); the area is the "
         "sample points' extent instead: x 0 to 100, y 0 to 50\n",
         0, "map.gpkg", true},
        {"-d with y1 < y0 is ignored, and said", lattice, words({"-d", "10,45,90,5"}), constantRun(kLattice),
         "halvern: the -d rectangle 10,45,90,5 is not valid (x1 must be above x0 and y1 above y0); the area is the "
         "sample points' extent instead: x 0 to 100, y 0 to 50\n",
         0, "map.gpkg", true},
        {"the border document wins over -d", files({{"border.geojson", kBorderGeojson}}),
         words({"-d", "10,5,90,45", "-b", "border.geojson"}), constantRun(borderArea), "", 0, "map.gpkg", true},
        {"a missing border document is ignored, and said: -d", lattice,
         words({"-d", "10,5,90,45", "-b", "nothere.geojson"}), constantRun(dArea),
         "halvern: the border document nothere.geojson does not exist; the area is the -d rectangle instead: x 10 to "
         "90, y 5 to 45\n",
         0, "map.gpkg", true},
        {"border NULL reads no border", files({{"NULL", kBorderGeojson}}), words({"-d", "10,5,90,45", "-b", "NULL"}),
         constantRun(dArea), "", 0, "map.gpkg", true},
        {"a border without a curve point gives no area: -d is taken", files({{"point.geojson", kPointOnlyGeojson}}),
         words({"-d", "10,5,90,45", "-b", "point.geojson"}), constantRun(dArea),
         "halvern: the border document point.geojson holds no curve; the area is the -d rectangle instead: x 10 to "
         "90, y 5 to 45\n",
         0, "map.gpkg", true},
        {"a border without a curve point and no -d: the points' extent", files({{"point.geojson", kPointOnlyGeojson}}),
         words({"-b", "point.geojson"}), constantRun(kLattice),
         "halvern: the border document point.geojson holds no curve; the area is the sample points' extent instead: "
         "x 0 to 100, y 0 to 50\n",
         0, "map.gpkg", true},
        {"skipped and dropped lines; one summary line on standard error", {{"pts.csv", kNoisyCsv}}, base,
         constantRun(with(kLattice, [](Expect& e) { e.points = 4; })),
         "halvern: 2 lines of pts.csv held no valid x,y,z point and were dropped (first: line 6)\n", 0, "map.gpkg",
         true},
        {"every name stripped of blanks, the output's too", lattice,
         {"-s", "  pts.csv\t", "-x", "21", "-o", "  map.gpkg "}, constantRun(kLattice), "", 0, "map.gpkg", true},
        {"a BLN fault file", files({{"faults.bln", kLatticeFaultBln}}), words({"-a", "faults.bln"}),
         constantRun(with(kLattice, [](Expect& e) { e.faults = kLatticeFaultDat; })), "", 0, "map.gpkg",
         true},
        {"a DAT fault file that no document reader takes", files({{"faults.cut", kLatticeFaultDat}}),
         words({"-a", "faults.cut"}), constantRun(with(kLattice, [](Expect& e) { e.faults = kLatticeFaultDat; })), "", 0, "map.gpkg", true},
        {"-i 0 means 20000", lattice, words({"-i", "0"}), constantRun(kLattice), "", 0, "map.gpkg", true},
        {"-i below 0 means 20000", lattice, words({"-i", "-7"}), constantRun(kLattice), "", 0, "map.gpkg", true},
        {"-i 300, -r 0.5, -f 2.5", lattice, words({"-i", "300", "-r", "0.5", "-f", "2.5"}),
         constantRun(with(kLattice,
                          [](Expect& e) {
                              e.maxIteration = "300";
                              e.residual = "0.5000";
                              e.fillValue = "2.5000";
                          })),
         "", 0, "map.gpkg", true},
        {"corner weight 2 is raised to 4", lattice, words({"-w", "2"}),
         constantRun(with(kLattice, [](Expect& e) { e.cornerWeight = "4"; })), "", 0, "map.gpkg", true},
        {"corner weight 1000 is lowered to 256", lattice, words({"-w", "1000"}),
         constantRun(with(kLattice, [](Expect& e) { e.cornerWeight = "256"; })), "", 0, "map.gpkg", true},
        {"fault NULL reads no faults", lattice, words({"-a", "NULL"}), constantRun(kLattice), "", 0, "map.gpkg", true},
        {"a missing fault file ends the run with the reader's message", lattice, words({"-a", "missing.bln"}),
         libraryError("load", "missing.bln is not existed!"), std::nullopt, 1, "map.gpkg",
         false},
        {"a missing sample file", {}, base, noFile + "pts.csv\n", "", 1, "map.gpkg", false},
        {"a sample file without a valid point: nothing on standard output, the reason on standard error",
         {{"pts.csv", "# nothing\n1,2\n"}}, base, "",
         "halvern: 1 line of pts.csv held no valid x,y,z point and was dropped (first: line 2)\n"
         "halvern: pts.csv holds no valid x,y,z point\n",
         1, "map.gpkg", false},
        {"no sample inside the area: only the shape on standard output, the reason on standard error", lattice,
         words({"-d", "1000,1000,2000,2000"}), shapeLine(kLattice),
         "halvern: none of the 11 points of pts.csv lies in the area x 1000 to 2000, y 1000 to 2000\n", 1, "map.gpkg",
         false},
        {"a sample value beyond the range of double", {{"pts.csv", "0,0,1\n1e999,2,3\n"}}, base,
         "Sample value out of the range of double in line 2 of pts.csv\n", "", 1, "map.gpkg", false},
        {"samples without x extent: no y count", {{"pts.csv", "5,0,1\n5,10,2\n"}}, base,
         "The sample points have no extent in x, so the grid's y node count cannot be derived from their aspect\n",
         "", 1, "map.gpkg", false},
        {"samples without y extent give 0 rows", {{"pts.csv", "0,5,1\n10,5,2\n"}}, base,
         "The sample points' y extent gives 0 grid rows for 21 x nodes; at least 2 are needed\n", "", 1, "map.gpkg",
         false},
        {"y count ceil(4 / (100 / 21)) = 1 row", {{"pts.csv", "0,0,1\n100,4,2\n"}}, base,
         "The sample points' y extent gives 1 grid rows for 21 x nodes; at least 2 are needed\n", "", 1, "map.gpkg",
         false},
        {"a negative -x", lattice, words({"-x", "-5"}), "Invalid x nodes count -5: it must be positive\n", "", 1,
         "map.gpkg", false},
        {"y count ceil(4 / (1 / 2^30)) = 2^32 exceeds the grid's int counts", {{"pts.csv", "0,0,1\n1,4,2\n"}},
         words({"-x", "1073741824"}),
         "The grid of 1073741824 x 4294967296 nodes has more nodes along one axis than 2147483647\n", "", 1,
         "map.gpkg", false},
        {"a grid of 2^30 x 2^30 nodes does not fit in memory", {{"pts.csv", "0,0,1\n1,1,2\n"}},
         words({"-x", "1073741824"}),
         "The grid of 1073741824 x 1073741824 nodes needs about <n> MiB, more than this machine's <n> MiB of memory\n",
         "", 1, "map.gpkg", false},
        {"-n INF is refused before anything is read", {}, words({"-n", "INF"}),
         "Invalid contour step inf: it must be a finite number\n", "", 1, "map.gpkg", false},
        {"-n -INF", lattice, words({"-n", "-INF"}), "Invalid contour step -inf: it must be a finite number\n", "", 1,
         "map.gpkg", false},
        {"-n NAN", lattice, words({"-n", "NAN"}), "Invalid contour step nan: it must be a finite number\n", "", 1,
         "map.gpkg", false},
        {"step 0.01 over z 0..1000 gives 100001 levels", {{"pts.csv", "0,0,0\n100,50,1000\n"}},
         words({"-n", "0.01"}),
         shapeLine(kLattice) +
             "The contour step 0.01 gives 100001 contour levels over the z range 0 to 1000; at most 10000 are traced\n",
         "", 1, "map.gpkg", false},
        {"step 0.1 over z 0..1000 gives 10001 levels", {{"pts.csv", "0,0,0\n100,50,1000\n"}}, words({"-n", "0.1"}),
         shapeLine(kLattice) +
             "The contour step 0.1 gives 10001 contour levels over the z range 0 to 1000; at most 10000 are traced\n",
         "", 1, "map.gpkg", false},
        {"a step below 1e-5 traces nothing and passes", lattice, words({"-n", "0.000001"}), constantRun(kLattice), "",
         0, "map.gpkg", true},
        {"step 0", lattice, words({"-n", "0"}), constantRun(kLattice), "", 0, "map.gpkg", true},
        {"a negative step", lattice, words({"-n", "-5"}), constantRun(kLattice), "", 0, "map.gpkg", true},
        {"an output format no writer takes: the save's message before any work", lattice,
         {"-s", "pts.csv", "-x", "21", "-o", "map.unknown"},
         "Can't save map document map.unknown: unknown extension \".unknown\"; supported: .grd .tif .tiff .asc .nc "
         ".xyz .gpkg .shp .geojson .dxf .kml .gml .svg .pdf .png\n",
         "", 1, "map.unknown", false},
        {"an output folder that does not exist: the save's message before any work", lattice,
         {"-s", "pts.csv", "-x", "21", "-o", "nodir/map.gpkg"},
         "Can't save map document nodir/map.gpkg: can't write into the folder nodir: No such file or directory\n", "", 1,
         "nodir/map.gpkg", false},
    };
}

TEST(HalvernRun, EveryCaseWritesItsTextCodeAndDocument) {
    for (const RunCase& c : runCases()) {
#ifdef HALVERN_TSAN_BUILD
        // ThreadSanitizer checks threads; a run that ends before the
        // parameter summary never starts the worker.
        if (c.out.find("Simple points info:") == std::string::npos) continue;
#endif
        std::string trace = c.why;
        for (const std::string& w : c.words) trace += " [" + w + "]";
        SCOPED_TRACE(trace);
        const TempDir dir;
        for (const auto& [name, text] : c.files) dir.write(name, text);
        const ProcessResult r = runHalvern("halvern", c.words, dir.str());
        const std::string out = mask(r.out);
        EXPECT_EQ(out, c.out);
        if (c.err) {
            EXPECT_EQ(r.err, *c.err);
        }
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(dir.exists(c.output), c.written);
    }
}

// A worker-side failure: one x node gives the interpolator a column spacing
// of infinity, which start refuses on the worker thread. The run joins it,
// prints the message and fails.
TEST(HalvernRun, AFailureOnTheWorkerEndsTheRunWithItsMessage) {
    const TempDir dir;
    dir.write("pts.csv", "0,0,10\n50,0,10\n0,100,10\n50,100,10\n");
    const ProcessResult r = runHalvern("halvern", {"-s", "pts.csv", "-x", "1", "-o", "map.gpkg"}, dir.str());
    // y count ceil(100 / (50 / 1)) = 2.
    const Expect e{4, {0, 0, 50, 100}, 1, 2, {}};
    // Its spacing 50 / (1 - 1) is written "inf".
    const std::string expected =
        shapeLine(e) + paramsInfo(e) +
        libraryError("start", "Grid interpolator require at least 2 rows and 2 columns with a finite positive grid "
                              "spacing");
    EXPECT_EQ(mask(r.out), expected);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(dir.exists("map.gpkg"));
}

// A real iteration: its progress lines, the completion line queued at the
// very end included, all come before "Interpolated result: ".
TEST(HalvernRun, ProgressLinesComeBeforeTheResult) {
    const TempDir dir;
    const ProcessResult r =
        runHalvern("halvern",
                   {"-s", HALVERN_SOURCE_DIR "/examples/sample_points.csv", "-x", "21", "-n", "0", "-o", "map.gpkg"},
                   dir.str());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string out = mask(r.out);
    const std::size_t params = out.find(title("Interpolation info:"));
    const std::size_t result = out.find("Interpolated result: \n");
    ASSERT_NE(params, std::string::npos);
    ASSERT_NE(result, std::string::npos);
    const std::string progress = out.substr(params, result - params);
    EXPECT_NE(progress.find("<time> qel::GridInterpolator::build_constraint_matrix\n"), std::string::npos);
    EXPECT_NE(progress.find("<time> Start interpolations:\n" + std::string(39, '=') + "\n"), std::string::npos);
    EXPECT_TRUE(progress.ends_with(std::string(39, '=') + "\n<time> Completed interpolations:\n\n")) << progress;
    EXPECT_TRUE(out.ends_with(kDashes + "\nOutput file: map.gpkg\n")) << out;
    EXPECT_TRUE(dir.exists("map.gpkg"));
}

// Progress reaches a pipe while the run is still going: the reader sees the
// first stage line while the process has not ended. The run is one that would
// take minutes (a residual it cannot reach and a huge pass limit), and it is
// killed as soon as the line has arrived.
TEST(HalvernRun, ProgressIsFlushedWhileTheRunGoesOn) {
    // A name the run accepts; it is killed long before it would save.
    const std::string kNeverWritten =
        (std::filesystem::temp_directory_path() / "halvern-progress-never-written.gpkg").string();
    int outPipe[2];
    ASSERT_EQ(pipe(outPipe), 0);
    const std::string points = HALVERN_SOURCE_DIR "/examples/sample_points.csv";
    std::vector<std::string> words = {"halvern", "-s", points, "-x", "101", "-e", "1", "-r", "1e-300",
                                      "-i", "1000000000", "-n", "0", "-o", kNeverWritten};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        execv(halvern_test::kBinary.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    std::string out;
    char buffer[4096];
    while (out.find("qel::GridInterpolator::build_constraint_matrix\n") == std::string::npos) {
        const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    const pid_t running = waitpid(pid, &status, WNOHANG);
    kill(pid, SIGKILL);
    if (running == 0) waitpid(pid, &status, 0);
    close(outPipe[0]);
    EXPECT_NE(out.find("build_constraint_matrix"), std::string::npos) << out;
    EXPECT_EQ(running, 0) << "the run ended before its progress was read";
}

}  // namespace
