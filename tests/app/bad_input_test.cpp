// Bad input to the halvern program, run as a process in a fresh folder: for
// each case the exit code, the texts that say what went wrong (naming the
// file and the problem), whether the output document exists afterwards, and
// that nothing else is left behind (no staging folder of the save) and
// nothing crashed (no signal, no sanitizer report). Small grids throughout
// (-x 11).
//
// Where the program's texts are fixed ("Failed to open sample points file: ",
// the usage, an iteration limit reported as "Failed" with exit code 0, -d
// ignored unless x1 > x0 and y1 > y0, a border without a curve or a missing
// border document ignored, a missing fault file ending the run with exit code
// 1 and the fault reader's message) the rows expect exactly those; elsewhere
// the run fails with a message of its own.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/process_support.h"
#include "mapdoc/document.h"

namespace {

using halvern_test::ChildOptions;
using halvern_test::holdsStagingFolder;
using halvern_test::ProcessResult;
using halvern_test::runChild;
using halvern_test::TempDir;

// A 9 x 9 lattice over x 0..100, y 0..100 (81 points), z a plane with a step
// of 20 at x = 50: a surface worth iterating, with and without faults.
std::string latticeCsv() {
    std::ostringstream text;
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const double x = 12.5 * i;
            const double y = 12.5 * j;
            text << x << ',' << y << ',' << 0.3 * x + 0.1 * y + (x > 50 ? 20 : 0) << '\n';
        }
    }
    return text.str();
}

// Bytes that hold no digit, so no line of them can be a point: NULs, control
// characters, high bytes, a few line feeds.
std::string binaryBytes() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) {
        unsigned char b = static_cast<unsigned char>((i * 151 + 7) % 256);
        if (b >= '0' && b <= '9') b |= 0x80;
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

enum class Kind { File, Folder };

struct Entry {
    std::string name;
    std::string text;  // a file's contents
    Kind kind = Kind::File;
    std::filesystem::perms perms = std::filesystem::perms::unknown;  // unknown: as created
};

Entry file(std::string name, std::string text) { return {std::move(name), std::move(text)}; }
Entry folder(std::string name, std::filesystem::perms perms = std::filesystem::perms::unknown) {
    return {std::move(name), {}, Kind::Folder, perms};
}

struct BadInput {
    const char* why;  // the case, and where its expectation comes from
    std::vector<Entry> entries;
    std::vector<std::string> words;  // -s pts.csv -x 11 -o out.gpkg unless a row names its own
    int exitCode;
    std::vector<std::string> says;  // texts the output (standard output and error) must hold
    bool written;                   // whether the output document exists afterwards
    std::string output = "out.gpkg";
    bool unprivileged = false;  // permissions must bind: as root, the child drops to nobody
    long fileSizeLimit = -1;
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.why; }

std::vector<std::string> run(std::vector<std::string> more, const std::string& sample = "pts.csv") {
    std::vector<std::string> words{"-s", sample, "-x", "11", "-o", "out.gpkg"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

std::vector<BadInput> badInputs() {
    const std::string lattice = latticeCsv();
    const Entry pts = file("pts.csv", lattice);
    const std::string usage = "Usage: halvern [options...]Options:";
    const std::string converged = "interpolations Succeed";
    const std::string pointsExtent = "x_min: 0.0000, x_max: 100.0000\ny_min: 0.0000, y_max: 100.0000";
    const std::string noExtent = "The sample points have no extent in x";
    const std::string duplicates = [&] {
        std::string text = lattice;
        for (int k = 0; k < 1000000; ++k) text += "50,50,40\n";  // a lattice point, z included
        return text;
    }();
    using P = std::filesystem::perms;

    return {
        // The sample file.
        {"a missing sample file: the fixed message", {}, run({}), 1,
         {"Failed to open sample points file: pts.csv"}, false},
        {"an empty sample file: no point, so no extent", {file("pts.csv", "")}, run({}), 1,
         {"pts.csv holds no valid x,y,z point"}, false},
        {"a binary sample file: every line dropped", {file("pts.csv", binaryBytes())}, run({}), 1,
         {"of pts.csv held no valid x,y,z point and were dropped (first: line 1)", "pts.csv holds no valid x,y,z point"},
         false},
        {"a folder as the sample file", {folder("pts.csv")}, run({}), 1,
         {"Failed to read sample points file: pts.csv"}, false},
        {"an unreadable sample file", {{"pts.csv", lattice, Kind::File, P::none}}, run({}), 1,
         {"Failed to open sample points file: pts.csv"}, false, "out.gpkg", true},
        {"a 3 MB line among valid ones is dropped, the rest grids",
         {file("pts.csv", "0,0,0\n100,100,40\n" + std::string(3u << 20, 'x') + "\n" + lattice)}, run({}), 0,
         {"1 line of pts.csv held no valid x,y,z point and was dropped (first: line 3)", converged}, true},
        {"a sample file of one 3 MB line and no line feed: dropped, so no point",
         {file("pts.csv", std::string(3u << 20, 'x'))}, run({}), 1,
         {"1 line of pts.csv held no valid x,y,z point and was dropped (first: line 1)",
          "pts.csv holds no valid x,y,z point"},
         false},
        {"a 3 MB line of digits: its z is beyond the range of double",
         {file("pts.csv", "1,2,3" + std::string(3u << 20, '1') + "\n" + lattice)}, run({}), 1,
         {"Sample value out of the range of double in line 1 of pts.csv"}, false},
        {"only comments, blank lines and empty lines", {file("pts.csv", "# x,y,z\n\n   \n  # indented\n#1,2,3\n")},
         run({}), 1, {"pts.csv holds no valid x,y,z point"}, false},
        {"one point has no extent", {file("pts.csv", "5,5,1\n")}, run({}), 1, {noExtent}, false},
        {"points on a slanted line grid over their box", {file("pts.csv", "0,0,0\n25,25,1\n50,50,2\n100,100,4\n")},
         run({}), 0, {converged}, true},
        {"points on a line along x give no rows",
         {file("pts.csv", "0,5,0\n50,5,1\n100,5,2\n")}, run({}), 1,
         {"The sample points' y extent gives 0 grid rows for 11 x nodes; at least 2 are needed"}, false},
        {"identical points have no extent", {file("pts.csv", "5,5,1\n5,5,1\n5,5,1\n")}, run({}), 1, {noExtent},
         false},
        {"NaN coordinates are dropped (the point parser's NaN)",
         {file("pts.csv", lattice + "nan,1,2\n3,NaN,4\n3,4,nan\n")}, run({}), 0,
         {"3 lines of pts.csv held no valid x,y,z point and were dropped (first: line 82)", converged}, true},
        {"infinite coordinates are dropped like missing ones",
         {file("pts.csv", lattice + "inf,1,2\n3,-inf,4\n3,4,infinity\n")}, run({}), 0,
         {"3 lines of pts.csv held no valid x,y,z point and were dropped (first: line 82)", converged}, true},
        {"coordinates of +-1e308 span more than a double holds",
         {file("pts.csv", "1e308,0,1\n-1e308,0,2\n0,1e308,3\n0,-1e308,4\n")}, run({}), 1,
         {"The sample points' extent, x -1e+308 to 1e+308 and y -1e+308 to 1e+308, is beyond the range of double"},
         false},
        {"a value of 1e308 would trace absurdly many contour levels", {file("pts.csv", lattice + "20,20,1e308\n")},
         run({}), 1, {"The contour step 5 gives 2e+307 contour levels over the z range 0 to 1e+308"}, false},
        {"a value of 1e308 overflows the surface itself", {file("pts.csv", lattice + "20,20,1e308\n")},
         run({"-n", "0"}), 1,
         {"Result rejected: 118 nodes are not finite", "The interpolation gave no result; nothing is written to out.gpkg"},
         false},
        {"10^6 duplicates of one point: all read, one node", {file("pts.csv", duplicates)}, run({}), 0,
         {"points count: 1000081", converged}, true},

        // The fault file.
        {"a fault across the whole area", {pts, file("f.bln", "2,1,F1\n50,-10\n50,110\n")}, run({"-a", "f.bln"}), 0,
         {"Faults info:", converged}, true},
        {"a fault that leaves across the border", {pts, file("f.bln", "2,1,F1\n50,50\n150,60\n")},
         run({"-a", "f.bln"}), 0, {"Faults info:", converged}, true},
        {"a closed fault", {pts, file("f.bln", "5,1,F1\n30,30\n70,30\n70,70\n30,70\n30,30\n")}, run({"-a", "f.bln"}),
         0, {"Faults info:", converged}, true},
        {"zero-length fault segments", {pts, file("f.bln", "4,1,F1\n50,20\n50,20\n50,80\n50,80\n")},
         run({"-a", "f.bln"}), 0, {"Faults info:", converged}, true},
        {"a self-crossing fault", {pts, file("f.bln", "4,1,F1\n20,20\n80,80\n80,20\n20,80\n")}, run({"-a", "f.bln"}),
         0, {"Faults info:", converged}, true},

        {"a missing fault file ends the run with the reader's message", {pts}, run({"-a", "f.bln"}), 1,
         {"Error: f.bln is not existed!"}, false},

        // The border document.
        {"a missing border document is ignored: the points' extent", {pts}, run({"-b", "b.bln"}), 0,
         {pointsExtent, converged}, true},
        {"a border document without a curve is ignored: the points' extent", {pts, file("b.bln", "# no curve\n")},
         run({"-b", "b.bln"}), 0, {pointsExtent, converged}, true},
        {"a border polygon far outside the points leaves no point in the area",
         {pts, file("b.bln", "5,1,B\n1000,1000\n1100,1000\n1100,1100\n1000,1100\n1000,1000\n")},
         run({"-b", "b.bln"}), 1, {"none of the 81 points of pts.csv lies in the area x 1000 to 1100, y 1000 to 1100"},
         false},

        // Options.
        {"-x 1: one column gives one row here, too few", {pts}, run({"-x", "1"}), 1,
         {"The sample points' y extent gives 1 grid rows for 1 x nodes; at least 2 are needed"}, false},
        {"-x -5 arrives as a huge count and is refused", {pts}, run({"-x", "-5"}), 1,
         {"Invalid x nodes count -5: it must be positive"}, false},
        {"-x 100000: the memory is refused before anything is allocated", {pts}, run({"-x", "100000"}), 1,
         {"The grid of 100000 x 100000 nodes needs about", "MiB of memory"}, false},
        {"-i 0 means the default 20000 passes", {pts}, run({"-i", "0"}), 0, {"max_iteration: 20000", converged}, true},
        {"-i 1: the pass limit ends the iteration before it settles; a failure, nothing written", {pts},
         run({"-i", "1"}), 1,
         {"Iteration: 1 times, interpolations Failed", "Result rejected: not settled after 1 passes (the pass limit)",
          "The interpolation did not settle; nothing is written to out.gpkg. A larger pass limit (-i) or residual "
          "(-r) lets it settle."},
         false},
        {"-r -1 could never be met", {pts}, run({"-r", "-1"}), 1,
         {"Invalid residual -1: it must be a finite number, 0 or above"}, false},
        {"-r nan would end the iteration at once as if converged", {pts}, run({"-r", "nan"}), 1,
         {"Invalid residual nan: it must be a finite number, 0 or above"}, false},
        {"-n 1e-9: the value looks like an option, so it is a bare word: the usage", {pts}, run({"-n", "1e-9"}), 0,
         {usage}, false},
        {"-n nan: likewise the usage", {pts}, run({"-n", "nan"}), 0, {usage}, false},
        {"-n NAN reaches the run and is refused", {pts}, run({"-n", "NAN"}), 1,
         {"Invalid contour step nan: it must be a finite number"}, false},
        {"-d inverted is ignored: the points' extent", {pts}, run({"-d", "90,90,10,10"}), 0, {pointsExtent, converged},
         true},

        // The output document.
        {"an output in a missing folder", {pts}, run({"-o", "nodir/out.gpkg"}), 1,
         {"Can't save map document nodir/out.gpkg: can't write into the folder nodir: No such file or directory"},
         false, "nodir/out.gpkg"},
        {"an output in a read-only folder", {pts, folder("ro", P::owner_read | P::owner_exec | P::group_read |
                                                               P::group_exec | P::others_read | P::others_exec)},
         run({"-o", "ro/out.gpkg"}), 1,
         {"Can't save map document ro/out.gpkg: can't write into the folder ro: Permission denied"}, false,
         "ro/out.gpkg", true},
        {"an unknown extension", {pts}, run({"-o", "out.xyzzy"}), 1,
         {"Can't save map document out.xyzzy: unknown extension \".xyzzy\""}, false, "out.xyzzy"},
        {"an output name that is a folder: the folder stays", {pts, folder("out.gpkg")}, run({}), 1,
         {"Can't save map document out.gpkg: a folder of that name is in the way"}, true},
        {"/dev/full: refused, the device is left as it is", {pts}, run({"-o", "/dev/full"}), 1,
         {"Can't save map document /dev/full: the name has no extension"}, true, "/dev/full"},
        {"a GeoPackage larger than the space left", {pts}, run({}), 1, {"Can't save map document out.gpkg: "}, false,
         "out.gpkg", false, 16384},
        {"a GeoJSON file larger than the space left", {pts}, run({"-o", "out.geojson"}), 1,
         {"Can't save map document out.geojson: can't write out.geojson: File too large"}, false, "out.geojson",
         false, 4096},
    };
}

void create(const TempDir& dir, const Entry& entry) {
    const std::filesystem::path path = dir.path() / entry.name;
    if (entry.kind == Kind::Folder) {
        std::filesystem::create_directory(path);
    } else {
        std::ofstream out(path, std::ios::binary);
        out << entry.text;
    }
    if (entry.perms != std::filesystem::perms::unknown) std::filesystem::permissions(path, entry.perms);
}

class HalvernBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(HalvernBadInput, FailsClearlyAndLeavesNothingHalfWritten) {
    const BadInput& c = GetParam();
    {
        std::string trace = c.why;
        for (const std::string& w : c.words) trace += " [" + w + "]";
        SCOPED_TRACE(trace);
        const TempDir dir;
        // The unprivileged child must enter the folder and write into it.
        if (c.unprivileged) std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        for (const Entry& e : c.entries) create(dir, e);
        ChildOptions options;
        options.workDir = dir.str();
        options.unprivileged = c.unprivileged;
        options.fileSizeLimit = c.fileSizeLimit;
        const ProcessResult r = runChild(c.words, options);
        const std::string said = r.out + r.err;

        EXPECT_EQ(r.exitCode, c.exitCode) << said.substr(0, 2000);
        for (const std::string& text : c.says) EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;

        const std::filesystem::path output =
            c.output.front() == '/' ? std::filesystem::path(c.output) : dir.path() / c.output;
        EXPECT_EQ(std::filesystem::exists(output), c.written);
#ifndef HALVERN_TSAN_BUILD
        // (Not under ThreadSanitizer: GDAL, which is not built with it, would
        // report its own driver registration in this process.)
        if (std::filesystem::is_regular_file(output)) {
            mapdoc::Document written;
            EXPECT_TRUE(written.read(output.string())) << "the document reads back";
        }
#endif
        EXPECT_FALSE(holdsStagingFolder(dir.path())) << "a staging folder was left behind";
        for (const Entry& e : c.entries) {
            if (e.kind == Kind::Folder) {
                EXPECT_TRUE(std::filesystem::is_directory(dir.path() / e.name)) << e.name;
            }
        }
        if (c.output == "/dev/full") {
            EXPECT_TRUE(std::filesystem::is_character_file(output)) << "still the device";
        }
        // Restored so that the folder can be removed.
        for (const Entry& e : c.entries) {
            if (e.perms != std::filesystem::perms::unknown) {
                std::filesystem::permissions(dir.path() / e.name, std::filesystem::perms::owner_all);
            }
        }
    }
}

// Each row runs as a test of its own, named after its description.
std::string rowName(const testing::TestParamInfo<BadInput>& info) {
    std::string name;
    for (const char* p = info.param.why; *p != '\0'; ++p) {
        const bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (plain) {
            name += *p;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HalvernBadInput, testing::ValuesIn(badInputs()), rowName);

// The rows that rely on permissions ran with them binding: as root the child
// is another user, otherwise the test's own user is bound already.
TEST(HalvernBadInputSetup, PermissionRowsRunWithoutPrivileges) {
    const TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    ChildOptions options;
    options.workDir = dir.str();
    options.unprivileged = true;
    const ProcessResult r = runChild({"-v"}, options);
    ASSERT_EQ(r.exitCode, 0) << "the program must run as " << halvern_test::kUnprivilegedId
                             << " for the permission rows: " << r.err;
    EXPECT_EQ(r.out, "1.0.0\n");
}

}  // namespace
