// The shipped sample from end to end: halvern grids examples/ into a
// GeoPackage, and GDAL's own tools read the document back: its raster (the
// mesh layer's grid) and one vector table per curve layer, each carrying the
// document layer's exact name.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/process_support.h"

namespace {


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
    const std::string vectors = halvern_test::shell_output("ogrinfo -so -al '" + file + "'");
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
    const std::string curves = halvern_test::shell_output("ogrinfo -al -q '" + file + "'");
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
    const std::string raster = halvern_test::shell_output("gdalinfo '" + file + "'");
    EXPECT_NE(raster.find("IDENTIFIER=背景"), std::string::npos) << raster;
    EXPECT_NE(raster.find("Size is 21, 17"), std::string::npos) << raster;
    EXPECT_NE(raster.find("Pixel Size = (50.000000000000000,-50.000000000000000)"), std::string::npos) << raster;

    // The border cuts the corner at (0, 0) off: blank there; the centre has a
    // value within the samples' depths.
    const double corner = std::stod(halvern_test::shell_output("gdallocationinfo -valonly -geoloc '" + file + "' 0 0"));
    EXPECT_GT(corner, 1e38) << "blank nodes are written as the no-data value";
    const double centre = std::stod(halvern_test::shell_output("gdallocationinfo -valonly -geoloc '" + file + "' 500 400"));
    EXPECT_GT(centre, 1100.0);
    EXPECT_LT(centre, 1400.0);
}

// The sample data agree with their fault, and the grid keeps the step the
// data make across it. At probes along the fault, each side's samples within
// 100 m of a point 15 m off the fault lie on one plane (a side that carried
// the other side's values would not), and the step between the two sides'
// planes there is the step between the grid's values at the same points
// (bilinear; 15 m is more than a cell's diagonal, so neither reads a node
// across the fault).
TEST(SampleRun, GridStepAcrossTheFaultIsTheDatas) {
    const halvern_test::TempDir dir;
    const std::string examples = HALVERN_SOURCE_DIR "/examples/";
    const auto run = halvern_test::runHalvern(
        "halvern",
        {"-s", examples + "sample_points.csv", "-a", examples + "sample_faults.bln", "-b",
         examples + "sample_border.geojson", "-o", "map.grd"},
        dir.str());
    ASSERT_EQ(run.exitCode, 0) << run.out;

    // The DSAA grid: counts, x range, y range, z range, then rows from the
    // lowest y up.
    std::ifstream grd(dir.path() / "map.grd");
    std::string tag;
    int nx = 0, ny = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    grd >> tag >> nx >> ny >> x0 >> x1 >> y0 >> y1 >> z0 >> z1;
    ASSERT_EQ(tag, "DSAA");
    ASSERT_GT(nx, 1);
    ASSERT_GT(ny, 1);
    std::vector<double> nodes(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    for (double& v : nodes) grd >> v;
    ASSERT_TRUE(grd) << "the grid reads whole";
    const double dx = (x1 - x0) / (nx - 1), dy = (y1 - y0) / (ny - 1);
    const auto grid = [&](double x, double y) {
        const double u = (x - x0) / dx, w = (y - y0) / dy;
        const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(w));
        const double s = u - i, t = w - j;
        const auto at = [&](int a, int b) { return nodes[static_cast<std::size_t>(b) * nx + a]; };
        return (1 - s) * (1 - t) * at(i, j) + s * (1 - t) * at(i + 1, j) + (1 - s) * t * at(i, j + 1) +
               s * t * at(i + 1, j + 1);
    };

    std::ifstream csv(examples + "sample_points.csv");
    std::vector<std::array<double, 3>> samples;
    for (std::string line; std::getline(csv, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::array<double, 3> p{};
        char comma = 0;
        std::istringstream in(line);
        if (in >> p[0] >> comma >> p[1] >> comma >> p[2]) samples.push_back(p);
    }
    ASSERT_EQ(samples.size(), 600u);

    // The fault of sample_faults.bln, from (460, 100) to (340, 700); east of
    // it is to its right.
    const double ax = 460, ay = 100, bx = 340, by = 700;
    const double len = std::hypot(bx - ax, by - ay);
    const double ex = (by - ay) / len, ey = -(bx - ax) / len;  // unit normal to the east
    const auto east = [&](double x, double y) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0; };
    // The plane through one side's samples near (px, py), by least squares;
    // its value there and the samples' rms distance from it.
    const auto sidePlane = [&](double px, double py, bool eastSide, double& rms) {
        double n = 0, sx = 0, sy = 0, sz = 0, sxx = 0, sxy = 0, syy = 0, sxz = 0, syz = 0;
        std::vector<std::array<double, 3>> near;
        for (const auto& p : samples) {
            if (east(p[0], p[1]) != eastSide || std::hypot(p[0] - px, p[1] - py) > 100) continue;
            near.push_back({p[0] - px, p[1] - py, p[2]});
        }
        for (const auto& [x, y, z] : near) {
            n += 1, sx += x, sy += y, sz += z, sxx += x * x, sxy += x * y, syy += y * y, sxz += x * z, syz += y * z;
        }
        EXPECT_GE(n, 6) << "samples near (" << px << ", " << py << ")";
        // Normal equations of z = a + b x + c y, solved by Cramer's rule.
        const double m[3][3] = {{n, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
        const double r[3] = {sz, sxz, syz};
        const auto det = [](const double (&q)[3][3]) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) - q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        double abc[3];
        for (int k = 0; k < 3; ++k) {
            double q[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) q[a][b] = b == k ? r[a] : m[a][b];
            abc[k] = det(q) / det(m);
        }
        double sum = 0;
        for (const auto& [x, y, z] : near) sum += std::pow(z - (abc[0] + abc[1] * x + abc[2] * y), 2);
        rms = std::sqrt(sum / std::max(n, 1.0));
        return abc[0];
    };

    for (double s : {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}) {
        const double fx = ax + s * (bx - ax), fy = ay + s * (by - ay);
        const double wx = fx - 15 * ex, wy = fy - 15 * ey, qx = fx + 15 * ex, qy = fy + 15 * ey;
        double westRms = 0, eastRms = 0;
        const double dataStep = sidePlane(qx, qy, true, eastRms) - sidePlane(wx, wy, false, westRms);
        const double gridStep = grid(qx, qy) - grid(wx, wy);
        EXPECT_LT(westRms, 3.0) << "west samples near (" << wx << ", " << wy << ") lie on one surface";
        EXPECT_LT(eastRms, 3.0) << "east samples near (" << qx << ", " << qy << ") lie on one surface";
        EXPECT_GT(dataStep, 15.0) << "the east side lies deeper at (" << fx << ", " << fy << ")";
        EXPECT_NEAR(gridStep, dataStep, 3.0) << "at (" << fx << ", " << fy << ")";
    }
}

}  // namespace
