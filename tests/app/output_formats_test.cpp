// The tool writes its map in every grid and line format, and GDAL's own tools
// read each file back: gdalinfo the grid's size and a value range within the
// samples', ogrinfo the same curves in every line format, with the border and
// the fault on their layers. (The pictures are read back by their renderers
// in the map document library's tests; the sizes the drivers' blocks matter
// at in its large-document tests.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "app/process_support.h"

namespace {


// Why a test of this file cannot run here; empty when it can.
std::string unavailable(const char* tool) {
#ifdef HALVERN_TSAN_BUILD
    // What the files hold does not depend on threads, and every process
    // start under ThreadSanitizer is slow.
    (void)tool;
    return "the format tests do not run under ThreadSanitizer";
#else
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
        return std::string(tool) + " is not on PATH";
    return {};
#endif
}

// The smallest and largest depth of the sample data set.
std::pair<double, double> sampleDepths() {
    std::ifstream in(HALVERN_SOURCE_DIR "/examples/sample_points.csv");
    double zMin = std::numeric_limits<double>::infinity(), zMax = -zMin;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const double z = std::stod(line.substr(line.rfind(',') + 1));
        zMin = std::min(zMin, z);
        zMax = std::max(zMax, z);
    }
    return {zMin, zMax};
}

// The sample run at 41 columns, with its border or without (the points'
// extent, whose cells are not square). The dynamic loader names on
// standard error every library it loads.
halvern_test::ProcessResult runSample(const halvern_test::TempDir& dir, const std::string& output, bool border) {
    const std::string examples = HALVERN_SOURCE_DIR "/examples/";
    std::vector<std::string> words{"-s", examples + "sample_points.csv", "-a", examples + "sample_faults.bln",
                                   "-x", "41", "-n", "10", "-u", "50", "-o", output};
    if (border) {
        words.push_back("-b");
        words.push_back(examples + "sample_border.geojson");
    }
    halvern_test::ChildOptions options;
    options.workDir = dir.str();
    options.environment = {"LD_DEBUG=files"};
    return halvern_test::runChild(words, options);
}

bool loadedGdal(const halvern_test::ProcessResult& run) { return run.err.find("libgdal.so") != std::string::npos; }

TEST(OutputFormats, EveryGridFormatReadsBackWithGdal) {
    if (const std::string why = unavailable("gdalinfo"); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* file;
        bool border;
        const char* size;  // or, from a line feed on, in the file's header
        bool gdal;         // whether the run loads GDAL: to read the border or write the file
    } cases[] = {
        {"map.grd", true, "Size is 41, 33", true},  {"map.tif", true, "Size is 41, 33", true},
        {"map.tiff", true, "Size is 41, 33", true}, {"map.asc", true, "Size is 41, 33", true},
        // The points' extent gives cells that are not square: dx and dy.
        {"map.asc", false, "\ndy ", true},
        {"map.nc", true, "Size is 41, 33", true},   {"map.xyz", true, "Size is 41, 33", true},
        {"map.gpkg", true, "Size is 41, 33", true},
        // The Surfer text grid is our own, the faults BLN: nothing loads GDAL.
        {"map.grd", false, "\n41 ", false},
        // GDAL loaded for the output alone.
        {"map.tif", false, "Size is 41, ", true},   {"map.gpkg", false, "Size is 41, ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.border ? " with the border" : " without a border"));
        const halvern_test::TempDir dir;
        const auto run = runSample(dir, c.file, c.border);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(loadedGdal(run), c.gdal);
        const std::string info = halvern_test::shell_output("gdalinfo -mm '" + (dir.path() / c.file).string() + "'");
        const bool header = c.size[0] == '\n';
        const std::string text = header ? halvern_test::read_text(dir.path() / c.file).substr(0, 400) : info;
        EXPECT_NE(text.find(c.size), std::string::npos) << text;
        std::smatch range;
        ASSERT_TRUE(std::regex_search(info, range, std::regex(R"(Computed Min/Max=([-0-9.e+]+),([-0-9.e+]+))")))
            << info;
        // Near the samples' depth range (minimum curvature may overshoot a
        // little); XYZ has no blank value, so its maximum is the blank.
        const auto [zMin, zMax] = sampleDepths();
        const double slack = 0.1 * (zMax - zMin);
        EXPECT_GT(std::stod(range[1]), zMin - slack);
        EXPECT_LT(std::stod(range[1]), zMin + slack);
        if (std::string(c.file) != "map.xyz") {
            EXPECT_GT(std::stod(range[2]), zMax - slack);
            EXPECT_LT(std::stod(range[2]), zMax + slack);
        }
    }
}

TEST(OutputFormats, EveryLineFormatHoldsTheSameCurves) {
    if (const std::string why = unavailable("ogrinfo"); !why.empty()) GTEST_SKIP() << why;
    // DXF names its layer field "Layer" and replaces the '\' of the contour
    // layers; the border and fault layers keep their names.
    const char* const files[] = {"map.gpkg", "map.shp", "map.geojson", "map.kml", "map.gml", "map.dxf"};
    std::map<std::string, int> reference;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const halvern_test::TempDir dir;
        const auto run = runSample(dir, file, true);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string info = halvern_test::shell_output("ogrinfo -ro -al -q '" + (dir.path() / file).string() + "'");
        std::map<std::string, int> perLayer;
        int lines = 0;
        std::istringstream in(info);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"(^  [Ll]ayer \(String\) = (.*)$)"))) ++perLayer[m[1]];
            if (line.rfind("  LINESTRING Z (", 0) == 0) ++lines;
        }
        EXPECT_EQ(perLayer["边界11"], 1) << info;
        EXPECT_EQ(perLayer["断层"], 1) << info;
        int total = 0;
        for (const auto& [layer, count] : perLayer) total += count;
        EXPECT_EQ(lines, total) << "every feature a 3D line string";
        EXPECT_GT(total, 20) << "the contour lines";
        if (reference.empty()) reference["total"] = total;
        EXPECT_EQ(total, reference["total"]);
    }
}

}  // namespace
