// Saving documents of the tool's real sizes (1001 and 2001 columns) as the
// GeoPackage and every raster format, read back by GDAL's tools: the grid's
// size, its value range, values at nodes on the drivers' tile and strip
// edges, and (GeoPackage) every curve layer with its feature count. Small
// documents miss what only shows past a driver's block size, such as the
// GeoPackage tiles of 256 rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mapdoc/format_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define HALVERN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALVERN_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using mapdoc_test::run;
using mapdoc_test::shellQuoted;
using mapdoc_test::TempDir;

// Nodes near the corner (i + j < 10) are blank; the others hold multiples
// of 1/8, exact in the 32-bit GeoPackage coverage and in every text format.
bool largeBlank(int i, int j) { return i + j < 10; }
double largeValue(int i, int j) { return 1000.0 + 0.25 * i + 0.125 * j; }

// Curve counts of the document's curve layers, in layer order.
const std::vector<std::pair<const char*, int>> large_layers{
    {"边界11", 1}, {"断层", 3}, {"Layer:\\等值线\\标注", 40}, {"Layer:\\等值线\\无标注", 160}};

// A document as the tool makes it: the grid on "背景" with the cells the run
// gives (dy = height / (rows - 1), not exactly dx), and curve layers.
std::unique_ptr<mapdoc::Document> realSizeDocument(int nx, int ny) {
    auto doc = std::make_unique<mapdoc::Document>();
    auto grid = std::make_unique<mapdoc::Grid>();
    const double dx = 1000.0 / (nx - 1);
    grid->create(nx, ny, 0.0, 0.0, dx, 799.0 / (ny - 1));
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) grid->setValue(i, j, largeBlank(i, j) ? mapdoc::Grid::kBlank : largeValue(i, j));
    grid->zMin = 1000.0;
    grid->zMax = largeValue(nx - 1, ny - 1);
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    int k = 0;
    for (const auto& [path, count] : large_layers) {
        mapdoc::Layer& layer = doc->findAddLayer(path);
        for (int c = 0; c < count; ++c, ++k) {
            auto curve = std::make_unique<mapdoc::Curve>();
            for (int p = 0; p < 50; ++p) curve->addPoint(p * 20.0, 5.0 * k + 0.1 * p, 1000.0 + k);
            curve->updateExtent();
            doc->setElementLayer(doc->addElement(std::move(curve)), layer);
        }
    }
    return doc;
}

// "Layer name: ..." -> its "Feature Count: ..." in `ogrinfo -so -al`.
std::map<std::string, int> featureCounts(const std::string& info) {
    std::map<std::string, int> counts;
    std::istringstream in(info);
    std::string line, layer;
    while (std::getline(in, line)) {
        if (line.rfind("Layer name: ", 0) == 0) layer = line.substr(12);
        if (line.rfind("Feature Count: ", 0) == 0) counts[layer] = std::stoi(line.substr(15));
    }
    return counts;
}

struct LargeCase {
    int nx;
    int ny;
    const char* file;
};

void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.file << " at " << c.nx << " x " << c.ny; }

// 320 x 256: the smallest run whose GeoPackage failed (one full row of
// tiles); then the tool's sizes for 1001 and 2001 columns on a 1000 x 799
// area.
std::vector<LargeCase> largeCases() {
    std::vector<LargeCase> cases;
    for (const auto& [nx, ny] : {std::pair{320, 256}, {1001, 800}, {2001, 1600}})
        for (const char* file : {"big.gpkg", "big.grd", "big.tif", "big.asc", "big.nc", "big.xyz"}) cases.push_back({nx, ny, file});
    return cases;
}

class SaveLarge : public testing::TestWithParam<LargeCase> {};

TEST_P(SaveLarge, GdalReadsTheDocumentBack) {
    const LargeCase& c = GetParam();
#ifdef HALVERN_ADDRESS_SANITIZER
    // 137 MB of text written and read twice by GDAL's XYZ driver (12 s
    // under the sanitizers); our part, the in-memory raster, is the same for
    // every format and checked at this size by the others.
    if (c.nx == 2001 && std::string(c.file) == "big.xyz") GTEST_SKIP() << "the largest XYZ text in release builds only";
#endif
    const auto doc = realSizeDocument(c.nx, c.ny);
    const mapdoc::Grid& grid = *doc->at(0).mesh()->grid();
    const TempDir dir;
    const std::string path = dir.path(c.file);
    ASSERT_NO_THROW(doc->save(path));

    const auto info = run("gdalinfo -mm " + shellQuoted(path));
    ASSERT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find("Size is " + std::to_string(c.nx) + ", " + std::to_string(c.ny)), std::string::npos)
        << info.output;
    // "Computed Min/Max=1001.250,1699.875"
    const std::size_t at = info.output.find("Computed Min/Max=");
    ASSERT_NE(at, std::string::npos) << info.output;
    std::istringstream range(info.output.substr(at + 17));
    double lo = 0, hi = 0;
    char comma = 0;
    ASSERT_TRUE(range >> lo >> comma >> hi) << info.output;
    EXPECT_DOUBLE_EQ(lo, largeValue(0, 10));
    // XYZ text cannot say which value is blank.
    const bool declaresNoData = std::string(c.file) != "big.xyz";
    EXPECT_DOUBLE_EQ(hi, declaresNoData ? largeValue(c.nx - 1, c.ny - 1) : static_cast<double>(1.70141e38f));

    // Corners, and nodes on both sides of the 256-row and 256-column tile
    // edges (rows count from the largest y).
    std::vector<std::pair<int, int>> probes{{c.nx - 1, 0}, {0, c.ny - 1}, {c.nx - 1, c.ny - 1}};
    for (const int r : {255, 256})
        if (r < c.ny) probes.emplace_back(std::min(r, c.nx - 1), c.ny - 1 - r);
    const std::vector<double> values = mapdoc_test::valuesAtNodes(path, grid, probes);
    ASSERT_EQ(values.size(), probes.size());
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const auto [i, j] = probes[k];
        EXPECT_DOUBLE_EQ(values[k], largeValue(i, j)) << "node " << i << ", " << j;
    }

    if (std::string(c.file) != "big.gpkg") return;
    // Every curve layer's table (curves_1, ... in layer order) with all its
    // features.
    const auto layers = run("ogrinfo -ro -so -al " + shellQuoted(path));
    ASSERT_EQ(layers.exitCode, 0);
    std::map<std::string, int> expected;
    for (std::size_t k = 0; k < large_layers.size(); ++k)
        expected["curves_" + std::to_string(k + 1)] = large_layers[k].second;
    EXPECT_EQ(featureCounts(layers.output), expected) << layers.output;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaveLarge, testing::ValuesIn(largeCases()),
                         [](const testing::TestParamInfo<LargeCase>& info) {
                             std::string name = info.param.file;
                             return std::to_string(info.param.nx) + "x" + std::to_string(info.param.ny) + "_" +
                                    name.substr(name.find('.') + 1);
                         });

}  // namespace
