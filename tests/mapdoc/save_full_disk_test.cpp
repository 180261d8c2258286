// A save onto a full disk: the process's file-size limit stands in for it
// (writes beyond it fail with EFBIG, as on a full disk with ENOSPC). Every
// format must report the failure and leave nothing under the name; the
// GeoJSON, KML and GML drivers used to leave a cut-off file and report
// success.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc_test::TempDir;

// Lowers the soft file-size limit for its lifetime; SIGXFSZ is ignored, so
// an oversized write fails instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// A 60 x 60 grid and 100 curves of 40 vertices: well beyond 4 KiB in every
// format.
std::unique_ptr<mapdoc::Document> largeDocument() {
    auto doc = std::make_unique<mapdoc::Document>();
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(60, 60, 0.0, 0.0, 1.0, 1.0);
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 60; ++i) grid->setValue(i, j, 0.37 * i + 0.11 * j);
    grid->zMin = 0.0;
    grid->zMax = 30.0;
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    for (int c = 0; c < 100; ++c) {
        auto curve = std::make_unique<mapdoc::Curve>();
        for (int k = 0; k < 40; ++k) curve->addPoint(0.5 + k * 1.25, 0.25 + c * 0.5, c * 0.1);
        curve->name = "curve " + std::to_string(c);
        curve->updateExtent();
        doc->setElementLayer(doc->addElement(std::move(curve)), "断层");
    }
    return doc;
}

TEST(SaveFullDisk, EveryFormatFailsAndLeavesNothing) {
    const auto doc = largeDocument();
    const char* const files[] = {"out.grd", "out.tif", "out.asc",     "out.nc",  "out.xyz", "out.gpkg",
                                 "out.shp", "out.geojson", "out.dxf", "out.kml", "out.gml"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const TempDir dir;
        const std::string path = dir.path(file);
        std::string message;
        {
            const FileSizeLimit limit(4096);
            try {
                doc->save(path);
            } catch (const mapdoc::SaveError& e) {
                message = e.what();
            }
        }
        EXPECT_EQ(message.rfind("Can't save map document " + path + ": ", 0), 0u) << message;
        EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "no file and no staging folder left";
        // Without the limit the same save completes: the failure above was the
        // full disk's.
        EXPECT_NO_THROW(doc->save(path));
    }
}

}  // namespace
