// Saving the grid as a raster, read back by GDAL's own tools: gdalinfo for
// the driver, size, placement and statistics, gdal_translate -of XYZ for the
// value at every node's coordinates.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc_test::shellQuoted;
using mapdoc_test::run;
using mapdoc_test::sampleBlank;
using mapdoc_test::sampleValue;
using mapdoc_test::TempDir;
using mapdoc_test::valueAfter;

// Surfer's blank value, which every raster takes for blank nodes.
constexpr double kSurferBlank = 1.70141e38;

bool isSurferBlank(double v) { return std::fabs(v / kSurferBlank - 1.0) < 1e-6; }

struct RasterCase {
    const char* file;
    const char* driver;  // as gdalinfo names it
    bool declaresNoData;  // XYZ text has no way to say which value is blank
};

const RasterCase kRasters[] = {
    {"out.grd", "GSAG", true},
    {"OUT.GRD", "GSAG", true},  // the extension is case-insensitive
    {"out.tif", "GTiff", true},
    {"out.tiff", "GTiff", true},
    {"out.asc", "AAIGrid", true},
    {"out.nc", "netCDF", true},
    {"out.xyz", "XYZ", false},
    {"out.gpkg", "GPKG", true},  // the raster table of the whole document
};

TEST(SaveRaster, GdalReadsTheGridBack) {
    const auto doc = mapdoc_test::sampleDocument();
    const mapdoc::Grid& grid = *doc->at(0).mesh()->grid();
    // The true range of the values that are not blank, from the grid itself.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int j = 0; j < grid.yCount(); ++j)
        for (int i = 0; i < grid.xCount(); ++i)
            if (!sampleBlank(i, j)) {
                lo = std::fmin(lo, sampleValue(i, j));
                hi = std::fmax(hi, sampleValue(i, j));
            }

    for (const RasterCase& c : kRasters) {
        SCOPED_TRACE(c.file);
        if (!mapdoc_test::gdalHasDriver(c.driver)) {
            std::cout << "GDAL has no " << c.driver << " driver; " << c.file << " not checked\n";
            continue;
        }
        const TempDir dir;
        const std::string path = dir.path(c.file);
        ASSERT_NO_THROW(doc->save(path));

        const std::string info = run("gdalinfo -stats " + shellQuoted(path)).output;
        EXPECT_NE(info.find("Driver: " + std::string(c.driver) + "/"), std::string::npos) << info;
        EXPECT_NE(info.find("Size is 4, 3"), std::string::npos) << info;
        // Nodes are cell centres: the raster starts half a spacing before
        // the first node and ends half a spacing after the last.
        EXPECT_NE(info.find("Origin = (95.000000000000000,225.000000000000000)"), std::string::npos) << info;
        EXPECT_NE(info.find("Pixel Size = (10.000000000000000,-10.000000000000000)"), std::string::npos) << info;
        if (c.declaresNoData) {
            EXPECT_DOUBLE_EQ(std::stod(valueAfter(info, "Minimum=")), lo) << info;
            EXPECT_DOUBLE_EQ(std::stod(valueAfter(info, "Maximum=")), hi) << info;
            EXPECT_TRUE(isSurferBlank(std::stod(valueAfter(info, "NoData Value=")))) << info;
        }

        const auto rows = mapdoc_test::xyzRows(run("gdal_translate -q -of XYZ " + shellQuoted(path) + " /vsistdout/").output);
        ASSERT_EQ(rows.size(), 12u);
        for (int j = 0; j < grid.yCount(); ++j)
            for (int i = 0; i < grid.xCount(); ++i) {
                const auto at = rows.find({grid.x(i), grid.y(j)});
                ASSERT_NE(at, rows.end()) << "node " << i << "," << j;
                if (sampleBlank(i, j))
                    EXPECT_TRUE(isSurferBlank(at->second)) << at->second;
                else
                    EXPECT_DOUBLE_EQ(at->second, sampleValue(i, j)) << "node " << i << "," << j;
            }
    }
}

TEST(SaveRaster, SurferGridTextHoldsBlanksAndTheRange) {
    const TempDir dir;
    const auto doc = mapdoc_test::sampleDocument();
    doc->save(dir.path("out.grd"));
    std::istringstream text(mapdoc_test::readFile(dir.path("out.grd")));
    // Surfer 6 text grid: DSAA, node counts, x range, y range, z range of the
    // values that are not blank, then the rows from the smallest y.
    std::string tag;
    int nx = 0, ny = 0;
    double x0, x1, y0, y1, z0, z1;
    text >> tag >> nx >> ny >> x0 >> x1 >> y0 >> y1 >> z0 >> z1;
    EXPECT_EQ(tag, "DSAA");
    EXPECT_EQ(nx, 4);
    EXPECT_EQ(ny, 3);
    EXPECT_EQ(x0, 100.0);
    EXPECT_EQ(x1, 130.0);
    EXPECT_EQ(y0, 200.0);
    EXPECT_EQ(y1, 220.0);
    EXPECT_EQ(z0, 0.5);
    EXPECT_EQ(z1, 23.5);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            double v = 0;
            text >> v;
            if (sampleBlank(i, j))
                EXPECT_TRUE(isSurferBlank(v)) << v;
            else
                EXPECT_EQ(v, sampleValue(i, j));
        }
}

// gdallocationinfo prints 15 significant digits, which bounds what this can
// tell apart.
TEST(SaveRaster, ValuesKeepTheirPrecision) {
    const struct {
        const char* file;
        double tolerance;  // relative
        const char* reading;  // gdallocationinfo options
        const char* why;
    } cases[] = {
        {"p.grd", 1e-12, "", "Surfer text: GDAL writes 14 significant digits"},
        {"p.tif", 1e-14, "", "GeoTIFF Float64"},
        // GDAL reads ESRI ASCII grids with decimals as 32-bit floats unless
        // told otherwise; the file holds every digit.
        {"p.asc", 1e-14, "--config AAIGRID_DATATYPE Float64", "ESRI ASCII text"},
        {"p.nc", 1e-14, "", "netCDF double"},
        {"p.gpkg", 1e-7, "", "the GeoPackage coverage is 32-bit float"},
        {"p.xyz", 1e-7, "", "GDAL's XYZ writer writes 32-bit floats"},
    };
    auto doc = std::make_unique<mapdoc::Document>();
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(2, 2, 0.0, 0.0, 1.0, 1.0);
    const double expected[4] = {1.0 / 3.0, -1234.56789012345, 2e-7, 98765.4321};
    for (int k = 0; k < 4; ++k) grid->setValue(k % 2, k / 2, expected[k]);
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        doc->save(dir.path(c.file));
        // One coordinate pair per line on standard input, one value per line
        // out.
        const auto values = run("printf '0 0\\n1 0\\n0 1\\n1 1\\n' | gdallocationinfo " + std::string(c.reading) +
                                " -valonly -geoloc " + shellQuoted(dir.path(c.file)));
        ASSERT_EQ(values.exitCode, 0);
        std::istringstream out(values.output);
        for (int k = 0; k < 4; ++k) {
            double v = 0;
            ASSERT_TRUE(out >> v) << values.output;
            EXPECT_NEAR(v, expected[k], c.tolerance * std::fabs(expected[k])) << "node " << k;
        }
    }
}

// The sample grid's values on cells of dx by dy, node (0, 0) at (100, 200).
std::unique_ptr<mapdoc::Document> gridDocument(double dx, double dy) {
    auto doc = std::make_unique<mapdoc::Document>();
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(4, 3, 100.0, 200.0, dx, dy);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) grid->setValue(i, j, sampleBlank(i, j) ? mapdoc::Grid::kBlank : sampleValue(i, j));
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    return doc;
}

// The tool's cells are rarely exactly square (the row count rounds the
// height): an ESRI ASCII grid then gets separate dx and dy lines, as GDAL
// writes them, and GDAL reads every node back in place.
TEST(SaveRaster, AsciiGridWritesTheCellsItIsGiven) {
    const struct {
        const char* why;
        double dx;
        double dy;
        const char* header;  // the cell size lines; null: refused
    } cases[] = {
        {"square cells", 10.0, 10.0, "cellsize     10.000000000000\n"},
        {"square to rounding: one cell size", 10.0, 10.0 * (1 + 1e-12), "cellsize     10.000000000000\n"},
        {"the sample run's cells", 9.9856, 9.9735, "dx           9.985600000000\ndy           9.973500000000\n"},
        {"cells taller than wide", 0.5, 0.50062578222778475, "dx           0.500000000000\ndy           0.500625782228\n"},
        {"a difference GDAL would write as one size", 1e-5, 1e-5 + 5e-8, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::string path = dir.path("out.asc");
        const auto doc = gridDocument(c.dx, c.dy);
        if (c.header == nullptr) {
            EXPECT_THROW(
                {
                    try {
                        doc->save(path);
                    } catch (const mapdoc::SaveError& e) {
                        EXPECT_NE(std::string(e.what()).find("cannot hold cells of"), std::string::npos) << e.what();
                        throw;
                    }
                },
                mapdoc::SaveError);
            EXPECT_TRUE(dir.names().empty());
            continue;
        }
        ASSERT_NO_THROW(doc->save(path));
        const std::string text = mapdoc_test::readFile(path);
        EXPECT_NE(text.find(c.header), std::string::npos) << text;

        const mapdoc::Grid& grid = *doc->at(0).mesh()->grid();
        std::vector<std::pair<int, int>> nodes;
        for (int j = 0; j < grid.yCount(); ++j)
            for (int i = 0; i < grid.xCount(); ++i) nodes.emplace_back(i, j);
        const std::vector<double> values = mapdoc_test::valuesAtNodes(path, grid, nodes);
        ASSERT_EQ(values.size(), nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const auto [i, j] = nodes[k];
            const double v = values[k];
            if (sampleBlank(i, j))
                EXPECT_TRUE(isSurferBlank(v)) << v;
            else
                EXPECT_DOUBLE_EQ(v, sampleValue(i, j)) << "node " << i << "," << j;
        }
    }
}

// netCDF: GDAL's history attribute would hold the time of the save and the
// staging folder's path; without it, saves of one document are the same
// bytes wherever and whenever they are made.
TEST(SaveRaster, NetCdfIsTheSameForTheSameDocument) {
    if (!mapdoc_test::gdalHasDriver("netCDF")) GTEST_SKIP() << "GDAL has no netCDF driver";
    const auto doc = mapdoc_test::sampleDocument();
    const TempDir first;
    const TempDir second;
    doc->save(first.path("a.nc"));
    doc->save(second.path("b.nc"));
    const std::string bytes = mapdoc_test::readFile(first.path("a.nc"));
    EXPECT_EQ(bytes, mapdoc_test::readFile(second.path("b.nc")));
    EXPECT_EQ(bytes.find(".halvern-save-"), std::string::npos);
    const std::string info = run("gdalinfo " + shellQuoted(first.path("a.nc"))).output;
    EXPECT_NE(info.find("Driver: netCDF/"), std::string::npos) << info;
    EXPECT_EQ(info.find("history"), std::string::npos) << info;
}

}  // namespace
