#pragma once
// The boundary between the map document library and its GDAL module,
// libhalvern_mapdoc_gdal.so, which alone links GDAL. The dynamic loader
// takes some 70 ms to map and relocate GDAL and the hundred-odd libraries
// it needs, a tenth of a large run and most of a small one, while most runs
// write the Surfer text grid and read BLN files without it. So the library
// loads the module on the first read or save that needs it, or earlier on a
// thread of its own (GdalPreload).

#include <string>
#include <vector>

#include "formats_priv.h"

namespace mapdoc::detail {

// What the module does; the library's readOgrFile, writeRasterWithGdal,
// writeVector and writeGeoPackage call these. The loader calls prepare on
// loading, before any other; the writers write no GDAL side files (.aux.xml).
struct GdalOperations {
    // Registers GDAL's drivers (once per process).
    void (*prepare)();
    bool (*readOgrFile)(const std::string& path, std::vector<ReadCurve>& curves);
    void (*writeRaster)(const Grid& grid, RasterFormat format, const std::string& path);
    void (*writeVector)(const Document& document, VectorFormat format, const std::string& path,
                        const std::string& scratch, SaveReport& report);
    void (*writeGeoPackage)(const Document& document, const std::string& path, SaveReport& report);
};

inline constexpr const char* kGdalModuleFile = "libhalvern_mapdoc_gdal.so";
// The module's one exported name: extern "C" const GdalOperations* ().
inline constexpr const char* kGdalModuleEntry = "halvern_mapdoc_gdal_operations";

// The module's operations, loaded and prepared on the first call (later
// calls, from any thread, wait for it). The module is looked for beside the
// running program, then in the build tree's folder of it. Throws
// WriteFailure naming each file tried and why it did not load; the failure
// is kept and thrown again by every later call.
const GdalOperations& gdalOperations();

// For tests: while it lives, the module is looked for in folder alone, and
// gdalOperations loads it anew (then again once the override has ended).
class ScopedGdalModuleFolder {
public:
    explicit ScopedGdalModuleFolder(const std::string& folder);
    ~ScopedGdalModuleFolder();
    ScopedGdalModuleFolder(const ScopedGdalModuleFolder&) = delete;
    ScopedGdalModuleFolder& operator=(const ScopedGdalModuleFolder&) = delete;
};

// The module's own implementations, as formats_priv.h describes them.
namespace gdal {
bool readOgrFile(const std::string& path, std::vector<ReadCurve>& curves);
void writeRaster(const Grid& grid, RasterFormat format, const std::string& path);
void writeVector(const Document& document, VectorFormat format, const std::string& path, const std::string& scratch,
                 SaveReport& report);
void writeGeoPackage(const Document& document, const std::string& path, SaveReport& report);
}  // namespace gdal

}  // namespace mapdoc::detail
