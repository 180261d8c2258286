/*
 * Reads a fault file into a FaultDocument that holds each fault twice, as a qel::Fault and as a
 * mapdoc::Curve, at the same index. The lowercased extension picks the reader: vector formats go
 * through mapdoc::Document, and all other names go through qel::read_fault_file. Each reader
 * reports its dropped blocks or curves once on err, naming only the first, and throws when no
 * fault is left.
 */
#include "fault_document.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "mapdoc/curve.h"
#include "mapdoc/document.h"
#include "qediscontinuityfile.h"

namespace halvern {

namespace {

// Only the last path component counts, so a dot in a folder name is ignored, and a name whose only
// dot leads, such as ".json", has no extension. The result keeps its dot and is lowercased:
// "Faults.GeoJSON" gives ".geojson".
std::string lowerExtensionOf(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

void tellDropped(std::ostream& err, const std::string& fileName, std::size_t count, const char* what,
                 const std::string& first) {
    // A count of zero prints nothing; a count of 1 switches to the singular noun and "was".
    if (count == 0) return;
    err << "halvern: " << count << ' ' << what << (count == 1 ? "" : "s") << " of " << fileName
        << (count == 1 ? " was" : " were") << " dropped (first: " << first << ")\n";
    err.flush();
}

[[noreturn]] void noUsableFault(const std::string& fileName) {
    throw std::runtime_error("The fault file " + fileName +
                             " holds no usable fault; the run stops rather than grid without the faults it was given");
}

FaultDocument readWithFaultReaders(const std::string& fileName, std::ostream& err) {
    std::vector<qel::DroppedBlock> dropped;
    const qel::FaultFile file = qel::read_fault_file(fileName.c_str(), dropped);
    if (!dropped.empty()) {
        tellDropped(err, fileName, dropped.size(), "block",
                    "line " + std::to_string(dropped.front().line) + ": " + dropped.front().cause);
    }
    FaultDocument document;
    // Pushing the curve and the fault together keeps curves[i] and faults[i] the same polyline.
    for (const auto& [name, fault] : file.faults) {
        auto curve = std::make_unique<mapdoc::Curve>();
        for (const qel::Point2D& p : fault.points) curve->addPoint(p.x, p.y);
        curve->name = name;
        curve->updateExtent();
        document.curves.push_back(std::move(curve));
        document.faults.push_back(fault);
    }
    // A file whose blocks were all dropped stops here, just as an empty one does.
    if (document.faults.empty()) noUsableFault(fileName);
    return document;
}

FaultDocument readVectorDocument(const std::string& fileName, std::ostream& err) {
    mapdoc::Document source;
    if (!mapdoc::fileExists(fileName)) throw std::runtime_error("The fault file " + fileName + " does not exist");
    if (!source.read(fileName)) {
        throw std::runtime_error("The fault file " + fileName + " does not read as a vector document");
    }
    FaultDocument document;
    std::size_t droppedCount = 0;
    std::string firstDropped;
    std::size_t index = 0;
    for (const auto& element : source.elements()) {
        if (element->type() != mapdoc::ElementType::Curve) continue;
        // index counts only curve elements, starting from 1, so the report names a curve by its
        // place among the curves.
        ++index;
        const mapdoc::Curve& curve = *element->curve();
        std::vector<qel::Point2D> points;
        // One NaN or infinite coordinate, or no vertex at all, drops the whole curve, not just
        // that vertex.
        bool finite = curve.size() > 0;
        for (std::size_t i = 0; i < curve.size(); ++i) {
            const mapdoc::Point p = curve.point(i);
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
            points.emplace_back(p.x, p.y);
        }
        if (!finite) {
            // Only the first dropped curve is described; droppedCount still counts all of them.
            if (droppedCount++ == 0) {
                firstDropped = "curve " + std::to_string(index) + (curve.name.empty() ? "" : " " + curve.name) +
                               (curve.size() == 0 ? ": no vertex" : ": a vertex that is not a finite x,y pair");
            }
            continue;
        }
        // A curve without a name gets a generated one, as an unnamed block
        // of a fault file does.
        document.faults.push_back(curve.name.empty() ? qel::Fault(std::move(points))
                                                     : qel::Fault(curve.name.c_str(), std::move(points)));
        // The curve is copied because source, which owns it, is destroyed when this function
        // returns.
        auto copy = std::make_unique<mapdoc::Curve>(curve);
        copy->updateExtent();
        document.curves.push_back(std::move(copy));
    }
    tellDropped(err, fileName, droppedCount, "curve", firstDropped);
    if (document.faults.empty()) noUsableFault(fileName);
    return document;
}

}  // namespace

// The match is exact on the lowercased last extension: "a.JSON" counts, "a.json.bak" does not.
bool isVectorFaultDocument(const std::string& fileName) {
    static constexpr std::array<const char*, 7> vectorExtensions{".geojson", ".json", ".shp", ".gpkg",
                                                                 ".kml",     ".gml",  ".dxf"};
    const std::string extension = lowerExtensionOf(fileName);
    return std::find(vectorExtensions.begin(), vectorExtensions.end(), extension) != vectorExtensions.end();
}

FaultDocument readFaultDocument(const std::string& fileName, std::ostream& err) {
    return isVectorFaultDocument(fileName) ? readVectorDocument(fileName, err) : readWithFaultReaders(fileName, err);
}

}  // namespace halvern
