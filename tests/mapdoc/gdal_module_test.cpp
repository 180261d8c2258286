// The formats that go through the GDAL module, and the library without the
// module: what needs no GDAL still reads and saves, the rest fails through
// the usual errors, naming the module and why it did not load.

#include <gtest/gtest.h>

#include <string>

#include "gdal_module_priv.h"
#include "mapdoc/format_test_support.h"

namespace {

using mapdoc::Document;
using mapdoc_test::TempDir;

TEST(GdalModule, WhichNamesNeedGdal) {
    const struct {
        const char* name;
        bool read;
        bool save;
    } cases[] = {
        // The fault readers' formats; saving them names no format.
        {"f.bln", false, false}, {"f.zvd", false, false}, {"F.DAT", false, false},
        // Our own Surfer text grid writer; OGR would read one.
        {"g.grd", true, false}, {"G.GRD", true, false},
        // Pictures are drawn with cairo.
        {"p.png", true, false}, {"p.svg", true, false}, {"p.pdf", true, false},
        {"g.tif", true, true}, {"g.tiff", true, true}, {"g.asc", true, true}, {"g.nc", true, true},
        {"g.xyz", true, true}, {"d.gpkg", true, true}, {"l.shp", true, true}, {"l.geojson", true, true},
        {"l.dxf", true, true}, {"l.kml", true, true}, {"l.gml", true, true},
        {"dir.bln/l.GeoJSON", true, true},
        // No format: the save fails before it would need GDAL.
        {"out", true, false}, {"out.foo", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapdoc::readNeedsGdal(c.name), c.read);
        EXPECT_EQ(mapdoc::saveNeedsGdal(c.name), c.save);
    }
}

TEST(GdalModule, WithoutItOnlyGdalsFormatsFail) {
    const TempDir dir;
    const std::string module = dir.path(mapdoc::detail::kGdalModuleFile);
    const mapdoc::detail::ScopedGdalModuleFolder nowhere(dir.str());
    const auto doc = mapdoc_test::sampleDocument();

    for (const char* file : {"out.tif", "out.gpkg", "out.geojson"}) {
        SCOPED_TRACE(file);
        const std::string path = dir.path(file);
        try {
            doc->save(path);
            ADD_FAILURE() << "saved without GDAL";
        } catch (const mapdoc::SaveError& e) {
            const std::string expected = "Can't save map document " + path + ": GDAL is not available, its module " +
                                         mapdoc::detail::kGdalModuleFile + " did not load (" + module +
                                         ": cannot open shared object file";
            EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "nothing left behind";

    doc->save(dir.path("out.grd"));
    EXPECT_TRUE(dir.exists("out.grd"));
    Document faults;
    EXPECT_TRUE(faults.read(std::string(HALVERN_TEST_DATA) + "/faults/basic.zvd"));
    EXPECT_FALSE(faults.elements().empty());

    const std::string lines = std::string(HALVERN_TEST_DATA) + "/mapdoc/lines.geojson";
    Document curves;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(curves.read(lines));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(curves.elements().empty());
    EXPECT_EQ(said.rfind("Can't read " + lines + ": GDAL is not available", 0), 0u) << said;
}

TEST(GdalModule, LoadsAgainAfterTheOverride) {
    {
        const TempDir dir;
        const mapdoc::detail::ScopedGdalModuleFolder nowhere(dir.str());
        EXPECT_THROW(mapdoc::detail::gdalOperations(), mapdoc::detail::WriteFailure);
    }
    const TempDir dir;
    {
        // The preload on its thread and the save on this one share one load.
        const mapdoc::GdalPreload preload;
        mapdoc_test::sampleDocument()->save(dir.path("out.tif"));
    }
    EXPECT_TRUE(dir.exists("out.tif"));
}

}  // namespace
