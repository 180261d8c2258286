#pragma once
// The in-memory raster every grid output is copied from.

#include <gdal_priv.h>

#include "mapdoc/grid.h"

namespace mapdoc::detail {

// One band of the grid's nodes, row 0 at the largest y, blanks as
// kRasterBlank (also the band's no-data value), each node at the centre of
// its cell. yPixelSize: the cell height (the grid's dy unless a format needs
// square cells). Throws WriteFailure.
GDALDatasetUniquePtr memoryRaster(const Grid& grid, GDALDataType type, double yPixelSize);

}  // namespace mapdoc::detail
