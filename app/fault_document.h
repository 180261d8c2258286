#pragma once
// The fault document, read once by its format: the same polylines cut the
// interpolated surface, guide the smoothing and the contours, and are drawn
// on the fault layer.

#include <iosfwd>
#include <string>
#include <vector>

#include "output.h"
#include "qediscontinuity.h"

namespace halvern {

struct FaultDocument {
    std::vector<qel::Fault> faults;  // for the interpolator
    CurveList curves;                // the same polylines, in the same order, for the map
};

// Whether the name's extension is a vector format read through the map
// document reader (GeoJSON, Shapefile, GeoPackage, KML, GML, DXF); every
// other name goes to the fault readers (BLN, ZVD, and DAT for the rest).
bool isVectorFaultDocument(const std::string& fileName);

// Reads the fault document. Says on err how many blocks or curves were
// dropped, the first one's place and why. Throws std::runtime_error when
// no fault at all is usable (the run must not grid without the faults it
// was given), and the fault readers' exceptions (a missing file, a vertex
// that is no number) as they are.
FaultDocument readFaultDocument(const std::string& fileName, std::ostream& err);

}  // namespace halvern
