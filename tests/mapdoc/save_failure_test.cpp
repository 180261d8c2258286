// Saves that cannot complete: each throws SaveError naming the file and the
// cause, leaves no file of its own behind and leaves an existing file of
// that name as it was. And a completed save replaces every part of an
// existing file, stale companions included.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc::Document;
using mapdoc::SaveError;
using mapdoc_test::shellQuoted;
using mapdoc_test::readFile;
using mapdoc_test::run;
using mapdoc_test::TempDir;

// The message of the SaveError the save throws; empty when it throws none.
std::string saveFailure(const Document& doc, const std::string& path) {
    try {
        doc.save(path);
    } catch (const SaveError& e) {
        return e.what();
    }
    return {};
}

TEST(SaveFailure, ReportsTheFileAndTheCause) {
    const auto sample = mapdoc_test::sampleDocument();
    // Cells 10 by 10.00000005: too close for GDAL's separate dx and dy.
    const auto nearlySquare = mapdoc_test::sampleDocument(10.0 + 5e-8);
    Document curvesOnly;
    curvesOnly.setElementLayer(curvesOnly.addElement(std::make_unique<mapdoc::Curve>(2)), "断层");

    const struct {
        const char* why;
        const Document& doc;
        const char* file;    // in the test's folder
        const char* cause;   // part of the message after the name
    } cases[] = {
        {"an unknown extension names the supported ones", *sample, "out.foo",
         "unknown extension \".foo\"; supported: .grd .tif .tiff .asc .nc .xyz .gpkg .shp .geojson .dxf .kml .gml"},
        {"no extension", *sample, "out", "the name has no extension"},
        {"a raster format without a grid", curvesOnly, "out.grd", "the document has no grid to write as .grd"},
        {"... also under an upper-case extension", curvesOnly, "out.TIF", "the document has no grid to write as .tif"},
        {"ESRI ASCII grids with cells almost square", *nearlySquare, "out.asc",
         "an ESRI ASCII grid cannot hold cells of 10 by 10.00000005"},
        {"a folder where the file should go", *sample, "sub", "a folder of that name is in the way"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        std::filesystem::create_directories(dir.path() / "sub.gpkg");
        const std::string path = dir.path(std::string(c.file) == "sub" ? "sub.gpkg" : c.file);
        const auto before = dir.names();
        const std::string message = saveFailure(c.doc, path);
        EXPECT_EQ(message.rfind("Can't save map document " + path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        EXPECT_EQ(dir.names(), before) << "nothing left behind";
    }
}

TEST(SaveFailure, UnwritableFolders) {
    const TempDir dir;
    dir.write("plain", "a file, not a folder");
    const auto doc = mapdoc_test::sampleDocument();
    const struct {
        const char* why;
        std::string path;
    } cases[] = {
        {"a folder that does not exist", dir.path("missing/out.grd")},
        {"a file where a folder should be", dir.path("plain/out.shp")},
        {"a read-only file system, even for root", "/proc/halvern_out.gpkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string message = saveFailure(*doc, c.path);
        EXPECT_EQ(message.rfind("Can't save map document " + c.path + ": can't write into the folder ", 0), 0u)
            << message;
    }
    if (::geteuid() != 0) {
        // Permissions bind everybody but root.
        std::filesystem::create_directories(dir.path() / "locked");
        std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
        EXPECT_NE(saveFailure(*doc, dir.path("locked/out.grd")).find("can't write into the folder"), std::string::npos);
        std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);
    }
}

// A failed save leaves an existing file of that name as it was.
TEST(SaveFailure, ExistingFileSurvivesAFailedSave) {
    Document curvesOnly;
    curvesOnly.setElementLayer(curvesOnly.addElement(std::make_unique<mapdoc::Curve>(2)), "断层");
    const auto nearlySquare = mapdoc_test::sampleDocument(10.0 + 5e-8);
    const struct {
        const char* file;
        const Document& doc;
    } cases[] = {{"keep.grd", curvesOnly}, {"keep.asc", *nearlySquare}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TempDir dir;
        const std::string path = dir.write(c.file, "previous contents");
        EXPECT_FALSE(saveFailure(c.doc, path).empty());
        EXPECT_EQ(readFile(path), "previous contents");
        EXPECT_EQ(dir.names(), std::vector<std::string>{c.file});
    }
}

// All parts of a Shapefile or none: a part that cannot be put in place (a
// folder holds its name) undoes the parts already placed and brings back the
// previous ones.
TEST(SaveFailure, ShapefilePartsAllOrNone) {
    const TempDir dir;
    const std::string path = dir.write("out.shp", "previous shp");
    dir.write("out.shx", "previous shx");
    std::filesystem::create_directories(dir.path() / "out.dbf");
    const std::string message = saveFailure(*mapdoc_test::sampleDocument(), path);
    EXPECT_NE(message.find("can't write out.dbf: a folder of that name is in the way"), std::string::npos) << message;
    EXPECT_EQ(readFile(path), "previous shp");
    EXPECT_EQ(readFile(dir.path("out.shx")), "previous shx");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.dbf", "out.shp", "out.shx"})) << "no .cpg, no staging folder";
}

// A complete save replaces the previous file and the companions GDAL keeps
// beside it: stale statistics would make gdalinfo report the old range, a
// stale .prj would give the new Shapefile a coordinate system.
TEST(SaveFailure, CompletedSaveReplacesEveryPart) {
    const TempDir dir;
    auto doc = mapdoc_test::sampleDocument();
    const std::string grd = dir.path("out.grd");
    doc->save(grd);
    ASSERT_NE(run("gdalinfo -stats " + shellQuoted(grd)).output.find("Maximum=23.500"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(grd + ".aux.xml")) << "gdalinfo -stats keeps its statistics beside the file";
    doc->at(0).mesh()->grid()->setValue(3, 2, 99.0);
    doc->save(grd);
    EXPECT_NE(run("gdalinfo -stats " + shellQuoted(grd)).output.find("Maximum=99.000"), std::string::npos);

    const std::string shp = dir.path("out.shp");
    dir.write("out.prj", R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                         R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])");
    doc->save(shp);
    EXPECT_FALSE(std::filesystem::exists(dir.path("out.prj")));
    EXPECT_NE(run("ogrinfo -ro -so -al " + shellQuoted(shp)).output.find("Layer SRS WKT:\n(unknown)"), std::string::npos);
}

}  // namespace
