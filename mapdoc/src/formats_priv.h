#pragma once
// The readers and writers behind Document::read and Document::save.
// Writers write into a staged path (staged_save_priv.h) and throw WriteFailure
// with the cause alone; Document::save names the file. The ones that need
// GDAL run in its module (gdal_module_priv.h) and throw WriteFailure too
// when it cannot be loaded.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mapdoc/curve.h"
#include "mapdoc/document.h"
#include "mapdoc/grid.h"

namespace mapdoc::detail {

// The value blank grid nodes take in every raster written: Surfer's blank,
// 1.70141e38, as the nearest float, which GDAL's Surfer grid driver also
// uses; it survives the 32-bit GeoPackage coverage unchanged.
inline constexpr double kRasterBlank = static_cast<double>(1.70141e38f);

class WriteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Can't save map document <target>: <cause>".
SaveError saveError(const std::string& target, const std::string& cause);

// The extension of the path's file name, with its dot, lower case (ASCII);
// empty when the name has none.
std::string lowerExtension(const std::string& path);

// One curve read from a file and the path name of the layer it goes on.
struct ReadCurve {
    std::unique_ptr<Curve> curve;
    std::string layer;
};

// BLN, ZVD and DAT files through the gridding library's fault readers.
// False when the reader rejects the file, or takes nothing from a file that
// is not blank.
bool readFaultFile(const std::string& path, std::vector<ReadCurve>& curves);
// Any vector file OGR opens. False when OGR cannot open it or reports an
// error while reading it, or when GDAL cannot be loaded (said on standard
// error).
bool readOgrFile(const std::string& path, std::vector<ReadCurve>& curves);

// The grid of the document's first mesh that has one; null when none has.
const Grid* documentGrid(const Document& document);

enum class RasterFormat { SurferText, GeoTiff, ArcAscii, NetCdf, Xyz };
// The grid alone, one raster band, blanks as kRasterBlank (declared as
// no-data where the format can say so).
void writeRaster(const Grid& grid, RasterFormat format, const std::string& path);
// The same through GDAL's own driver for every format; writeRaster writes
// the Surfer text grid itself, to the same characters.
void writeRasterWithGdal(const Grid& grid, RasterFormat format, const std::string& path);
// The Surfer text grid of writeRaster, its rows formatted on `threads`
// threads (0 or 1: this one); the characters do not depend on it.
void writeSurferText(const Grid& grid, const std::string& path, unsigned threads);

enum class VectorFormat { Shapefile, GeoJson, Dxf, Kml, Gml };
// The document's curves as line features of one layer, with the fields
// layer, name, attribute and level (DXF: the DXF layer only). scratch: a
// folder for helper files. Curves of fewer than two vertices are left out
// and counted in the report.
void writeVector(const Document& document, VectorFormat format, const std::string& path, const std::string& scratch,
                 SaveReport& report);

// The whole document: the grid as a 32-bit float coverage (when there is
// one) and a table of line features per curve layer; short curves as for
// writeVector.
void writeGeoPackage(const Document& document, const std::string& path, SaveReport& report);

// A curve element's layer path, "" when it is on none.
inline std::string layerPathOf(const Element& element) {
    return element.layer() != nullptr ? element.layer()->path() : std::string();
}

}  // namespace mapdoc::detail
