#pragma once
// The output document: the interpolated grid as a mesh, the border and fault
// curves, optional fault-aware smoothing, the contour lines and the colour
// ruler, saved in the format the output name's extension names.

#include <memory>
#include <string>
#include <vector>

#include "layer_names.h"
#include "mapdoc/document.h"
#include "qegridinterpolator.h"
#include "qematrix.h"

namespace halvern {

// A file name that stands for "no file".
inline bool isNoFile(const std::string& name) { return name.empty() || name == "NULL"; }

// Contours are traced only for steps at least this large in magnitude.
inline constexpr double kMinContourStep = 1e-5;

using CurveList = std::vector<std::unique_ptr<mapdoc::Curve>>;

// What the document is built from besides the grid and the border.
struct DocumentSettings {
    // The fault document's curves, read once with the faults the
    // interpolator got; null when no fault document was given.
    const CurveList* faultCurves = nullptr;
    double contourStep = 5.0;
    int contourMarkStep = 5;
    int insertTimes = 1;
    int smoothTimes = 0;
};

// Builds the document from the interpolator's result and saves it under
// outputFile. Returns true when the document was saved; a failed save
// throws mapdoc::SaveError.
bool writeOutput(qel::GridInterpolator& gi, double fillValue, const CurveList* faultCurves,
                 const std::string& borderFile, const std::string& outputFile, double contourStep,
                 int contourMarkStep, int insertTimes, int smoothTimes, double zMin, double zMax);

// Copies of the curves of the border document, in document order; empty when
// the file does not exist, its trimmed name is empty or "NULL", or it does
// not read.
CurveList readBorderCurves(const std::string& borderFile);

// The grid object over the result matrix: node (i, j) takes row j, column i.
// A value that is not finite, lies outside [zMin, zMax] (the bounds kept) or,
// when there are border curves, lies outside all of them, is blank.
std::unique_ptr<mapdoc::Grid> createGrid(double xMin, double yMin, const std::shared_ptr<qel::Matrix<double>>& matrix,
                                         int xCount, int yCount, double dx, double dy, double zMin, double zMax,
                                         const CurveList& borderCurves);

// Whether (x, y) lies inside at least one of the curves.
bool isInsideAnyCurve(const CurveList& curves, double x, double y);

// The whole document in memory: the mesh of the grid on its layer, the
// border and fault layers, the smoothing passes, the contours and the ruler.
std::shared_ptr<mapdoc::Document> buildDocument(const DocumentSettings& settings, std::unique_ptr<mapdoc::Grid> grid,
                                                CurveList borderCurves);

// buildDocument, then the save. Returns true when saved; throws
// mapdoc::SaveError when the save fails.
bool writeDocument(const std::string& outputFile, const DocumentSettings& settings,
                   std::unique_ptr<mapdoc::Grid> grid, CurveList borderCurves);

// The border layer, also when there is no curve, holding the curves in order.
void addBorderLayer(mapdoc::Document& document, CurveList borderCurves);

// With fault curves: copies of them on the fault layer, each also handed to
// the grid as a fault. False without (null).
bool addFaults(const CurveList* faultCurves, mapdoc::Document& document, mapdoc::Grid& grid);

// The two contour layers and their curves, unless the step is below
// kMinContourStep in magnitude.
void addContours(mapdoc::Document& document, const mapdoc::Mesh& mesh, const mapdoc::Grid& grid, double contourStep,
                 int contourMarkStep);

// Copies of the traced curves, each on the layer named at the same index;
// null curves are skipped.
void addContourCurves(mapdoc::Document& document, const CurveList& curves, const std::vector<std::string>& layerNames);

}  // namespace halvern
