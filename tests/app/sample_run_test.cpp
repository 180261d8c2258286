// The shipped sample from end to end: halvern grids examples/ into a
// GeoPackage, and GDAL's own tools read the document back: its raster (the
// mesh layer's grid) and one vector table per curve layer, each carrying the
// document layer's exact name.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "app/process_support.h"

namespace {

// Standard output of a shell command; empty when it could not run.
std::string capture(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

TEST(SampleRun, DocumentLayersReadBackByGdal) {
    if (!haveTool("ogrinfo") || !haveTool("gdalinfo") || !haveTool("gdallocationinfo")) {
        GTEST_SKIP() << "GDAL's command-line tools are not installed";
    }
    const halvern_test::TempDir dir;
    const std::string examples = HALVERN_SOURCE_DIR "/examples/";
    const auto run = halvern_test::runHalvern(
        "halvern",
        {"-s", examples + "sample_points.csv", "-a", examples + "sample_faults.bln", "-b",
         examples + "sample_border.geojson", "-x", "21", "-o", "map.gpkg"},
        dir.str());
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_TRUE(dir.exists("map.gpkg"));
    const std::string file = (dir.path() / "map.gpkg").string();

    // Each vector table names its document layer in its IDENTIFIER.
    const std::string vectors = capture("ogrinfo -so -al '" + file + "'");
    std::map<std::string, int> features;
    const std::regex table(R"(IDENTIFIER=([^\n]*)\n(?:[^\n]*\n)*?Feature Count: (\d+))");
    for (std::sregex_iterator m(vectors.begin(), vectors.end(), table), end; m != end; ++m) {
        features[(*m)[1]] = std::stoi((*m)[2]);
    }
    EXPECT_EQ(features.count("边界11"), 1u) << vectors;
    EXPECT_EQ(features["边界11"], 1) << "the border document holds one polygon";
    EXPECT_EQ(features["断层"], 1) << "the fault file holds one fault";
    EXPECT_EQ(features.count("Layer:\\等值线\\标注"), 1u) << vectors;
    EXPECT_EQ(features.count("Layer:\\等值线\\无标注"), 1u) << vectors;

    // Contours every 5 (the default step), every 5th multiple labelled: the
    // labelled table holds the multiples of 25, the plain one the others.
    EXPECT_GT(features["Layer:\\等值线\\标注"], 0);
    EXPECT_GT(features["Layer:\\等值线\\无标注"], 0);
    const std::string curves = capture("ogrinfo -al -q '" + file + "'");
    const std::regex contour(R"(layer \(String\) = (Layer:\\[^\n]*)\n(?:[^\n]*\n)*?  level \(Real\) = ([-0-9.e+]+))");
    int contours = 0;
    for (std::sregex_iterator m(curves.begin(), curves.end(), contour), end; m != end; ++m, ++contours) {
        const double level = std::stod((*m)[2]);
        const bool labelled = (*m)[1] == "Layer:\\等值线\\标注";
        EXPECT_EQ(std::fmod(level, labelled ? 25.0 : 5.0), 0.0) << (*m)[1] << " " << level;
        if (!labelled) {
            EXPECT_NE(std::fmod(level, 25.0), 0.0) << level;
        }
        EXPECT_GE(level, 1100.0);
        EXPECT_LE(level, 1400.0);
    }
    EXPECT_EQ(contours, features["Layer:\\等值线\\标注"] + features["Layer:\\等值线\\无标注"]);

    // The grid: 21 columns and ceil(797.88 / (998.56 / 21)) = 17 rows (the
    // sample points' aspect) over the border's extent 0..1000 x 0..800.
    const std::string raster = capture("gdalinfo '" + file + "'");
    EXPECT_NE(raster.find("IDENTIFIER=背景"), std::string::npos) << raster;
    EXPECT_NE(raster.find("Size is 21, 17"), std::string::npos) << raster;
    EXPECT_NE(raster.find("Pixel Size = (50.000000000000000,-50.000000000000000)"), std::string::npos) << raster;

    // The border cuts the corner at (0, 0) off: blank there; the centre has a
    // value within the samples' depths.
    const double corner = std::stod(capture("gdallocationinfo -valonly -geoloc '" + file + "' 0 0"));
    EXPECT_GT(corner, 1e38) << "blank nodes are written as the no-data value";
    const double centre = std::stod(capture("gdallocationinfo -valonly -geoloc '" + file + "' 500 400"));
    EXPECT_GT(centre, 1100.0);
    EXPECT_LT(centre, 1400.0);
}

}  // namespace
