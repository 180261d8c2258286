// The GDAL module's entry point: the table of its operations. The loader
// calls prepare before any other, so the operations find the drivers
// registered.

#include "gdal_module_priv.h"
#include "gdal_support_priv.h"

namespace mapdoc::detail {

namespace {

// Writers put everything a reader needs into the file itself; GDAL's side
// files (.aux.xml) are not written.
void rasterEntry(const Grid& grid, RasterFormat format, const std::string& path) {
    const ScopedGdalConfig noSideFiles("GDAL_PAM_ENABLED", "NO");
    gdal::writeRaster(grid, format, path);
}

void vectorEntry(const Document& document, VectorFormat format, const std::string& path, const std::string& scratch,
                 SaveReport& report) {
    const ScopedGdalConfig noSideFiles("GDAL_PAM_ENABLED", "NO");
    gdal::writeVector(document, format, path, scratch, report);
}

void geoPackageEntry(const Document& document, const std::string& path, SaveReport& report) {
    const ScopedGdalConfig noSideFiles("GDAL_PAM_ENABLED", "NO");
    gdal::writeGeoPackage(document, path, report);
}

constexpr GdalOperations kOperations{ensureGdal, gdal::readOgrFile, rasterEntry, vectorEntry, geoPackageEntry};

}  // namespace

}  // namespace mapdoc::detail

extern "C" __attribute__((visibility("default"))) const mapdoc::detail::GdalOperations*
halvern_mapdoc_gdal_operations() {
    return &mapdoc::detail::kOperations;
}
