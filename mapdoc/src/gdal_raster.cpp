// The grid as a raster through GDAL's drivers: GeoTIFF, ESRI ASCII grid,
// netCDF, gridded XYZ text, and the Surfer text grid for comparison with our
// own writer. Each is a copy of one in-memory raster, so every format places
// and blanks the nodes the same way.

#include <cpl_string.h>
#include <gdal_priv.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "formats_priv.h"
#include "gdal_module_priv.h"
#include "gdal_support_priv.h"
#include "raster_support_priv.h"

namespace mapdoc::detail {

GDALDatasetUniquePtr memoryRaster(const Grid& grid, GDALDataType type, double yPixelSize) {
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    if (memory == nullptr) throw WriteFailure("GDAL has no in-memory raster driver");
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    GDALDatasetUniquePtr raster(memory->Create("", nx, ny, 1, type, nullptr));
    if (!raster) throw WriteFailure("can't hold a grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " nodes");

    // GDAL's cells are areas: the cell of node (i, j) is centred on the
    // node, so the raster reaches half a spacing beyond the outer nodes and
    // every reader puts each value back at x(i), y(j). Row 0 is the top row.
    double transform[6] = {grid.xMin() - 0.5 * grid.dx(), grid.dx(), 0.0,
                           grid.yMax() + 0.5 * yPixelSize, 0.0, -yPixelSize};
    raster->SetGeoTransform(transform);
    GDALRasterBand* band = raster->GetRasterBand(1);
    band->SetNoDataValue(kRasterBlank);

    std::vector<double> row(static_cast<std::size_t>(nx));
    for (int r = 0; r < ny; ++r) {
        const int j = ny - 1 - r;
        for (int i = 0; i < nx; ++i) {
            const double v = grid.value(i, j);
            row[static_cast<std::size_t>(i)] = Grid::isBlank(v) ? kRasterBlank : v;
        }
        if (band->RasterIO(GF_Write, 0, r, nx, 1, row.data(), nx, 1, GDT_Float64, 0, 0, nullptr) != CE_None)
            throw WriteFailure("can't fill the in-memory raster");
    }
    return raster;
}

namespace {

struct RasterDriver {
    const char* name;
    const char* description;
};

RasterDriver driverFor(RasterFormat format) {
    switch (format) {
        case RasterFormat::SurferText: return {"GSAG", "Surfer text grid"};
        case RasterFormat::GeoTiff: return {"GTiff", "GeoTIFF"};
        case RasterFormat::ArcAscii: return {"AAIGrid", "ESRI ASCII grid"};
        case RasterFormat::NetCdf: return {"netCDF", "netCDF"};
        case RasterFormat::Xyz: return {"XYZ", "XYZ text"};
    }
    return {"", ""};
}

}  // namespace

void gdal::writeRaster(const Grid& grid, RasterFormat format, const std::string& path) {
    const RasterDriver wanted = driverFor(format);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(wanted.name);
    if (driver == nullptr) throw WriteFailure(std::string("this GDAL has no ") + wanted.description + " driver");

    double yPixel = grid.dy();
    CPLStringList options;
    if (format == RasterFormat::ArcAscii) {
        // Cells square to rounding get the format's one cell size. Others
        // get GDAL's separate dx and dy lines, unless GDAL would take them
        // as square anyway (it writes one size when they differ by less
        // than 1e-7) and so place the rows wrongly.
        const double dx = grid.dx();
        const double dy = grid.dy();
        if (std::fabs(dx - dy) <= 1e-9 * std::fmax(dx, dy)) {
            yPixel = dx;
            options.SetNameValue("FORCE_CELLSIZE", "YES");
        } else if (std::fabs(dx - dy) < 1e-7) {
            std::ostringstream cause;
            cause.precision(17);
            cause << "an ESRI ASCII grid cannot hold cells of " << dx << " by " << dy
                  << " (save as .grd or .tif instead)";
            throw WriteFailure(cause.str());
        }
    }
    if (format == RasterFormat::NetCdf) {
        // GDAL's history names the staged file and the time of the save; the
        // file is the same for the same document without it.
        options.SetNameValue("WRITE_GDAL_HISTORY", "NO");
    }
    GdalErrorTrap trap;
    GDALDatasetUniquePtr source = memoryRaster(grid, GDT_Float64, yPixel);
    GDALDatasetUniquePtr written(driver->CreateCopy(path.c_str(), source.get(), FALSE, options.List(), nullptr, nullptr));
    if (!written) throw WriteFailure(trap.message(std::string("GDAL could not write the ") + wanted.description));
    // Closing flushes; errors raised then count as well.
    written.reset();
    if (trap.failed()) throw WriteFailure(trap.message(""));
}

}  // namespace mapdoc::detail
