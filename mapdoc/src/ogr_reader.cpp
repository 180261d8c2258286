// Curves from every vector format OGR opens.

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <exception>
#include <iterator>

#include "formats_priv.h"
#include "gdal_module_priv.h"
#include "gdal_support_priv.h"

namespace mapdoc::detail {

namespace {

void addVertices(const OGRSimpleCurve& line, bool close, Curve& curve) {
    const int n = line.getNumPoints();
    for (int i = 0; i < n; ++i) curve.addPoint(line.getX(i), line.getY(i), line.getZ(i));
    // Rings are closed by repeating the first vertex, the one mark of a
    // closed curve.
    if (close && n > 0 && !curve.isClosed()) curve.addPoint(line.getX(0), line.getY(0), line.getZ(0));
}

// Appends one curve per line string and per polygon ring of the geometry,
// each part of a collection on its own; points give none.
void collectCurves(const OGRGeometry& geometry, std::vector<std::unique_ptr<Curve>>& out) {
    if (geometry.IsEmpty()) return;
    if (geometry.hasCurveGeometry()) {
        // Arcs become line strings at GDAL's default step.
        std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
        if (linear && !linear->hasCurveGeometry()) collectCurves(*linear, out);
        return;
    }
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbLineString || type == wkbLinearRing) {
        auto curve = std::make_unique<Curve>();
        addVertices(*geometry.toSimpleCurve(), type == wkbLinearRing, *curve);
        out.push_back(std::move(curve));
    } else if (type == wkbPolygon || type == wkbTriangle) {
        for (const OGRLinearRing* ring : *geometry.toPolygon()) {
            auto curve = std::make_unique<Curve>();
            addVertices(*ring, true, *curve);
            if (curve->size() > 0) out.push_back(std::move(curve));
        }
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
        for (const OGRGeometry* part : *geometry.toGeometryCollection())
            if (part != nullptr) collectCurves(*part, out);
    } else if (OGR_GT_IsSubClassOf(type, wkbPolyhedralSurface)) {
        for (const OGRPolygon* part : *geometry.toPolyhedralSurface())
            if (part != nullptr) collectCurves(*part, out);
    }
}

// The field a feature's curve name comes from: "name" in the spellings
// files use, else any capitalisation of it; -1 when there is none.
int nameField(const OGRFeatureDefn& definition) {
    for (const char* spelling : {"name", "NAME", "Name"})
        for (int i = 0; i < definition.GetFieldCount(); ++i)
            if (std::string(definition.GetFieldDefn(i)->GetNameRef()) == spelling) return i;
    return definition.GetFieldIndex("name");
}

std::string stringField(const OGRFeature& feature, int index) {
    if (index < 0 || !feature.IsFieldSetAndNotNull(index)) return {};
    return feature.GetFieldAsString(index);
}

}  // namespace

bool gdal::readOgrFile(const std::string& path, std::vector<ReadCurve>& curves) {
    GdalErrorTrap trap;
    // A GML file may name a remote schema; reading stays off the network.
    ScopedGdalConfig noSchemaDownload("GML_DOWNLOAD_WFS_SCHEMA", "NO");
    try {
        // A relative name such as "PG:db" or "WFS:..." would be taken as a
        // connection string; "./" keeps it a file name.
        const std::string local = !path.empty() && path.front() == '/' ? path : "./" + path;
        // Reading a GML file without a schema would leave a .gfs file
        // beside it; reading has no side effects.
        CPLStringList openOptions;
        GDALDriverH driver = GDALIdentifyDriverEx(local.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
        if (driver != nullptr && std::string(GDALGetDriverShortName(driver)) == "GML")
            openOptions.SetNameValue("WRITE_GFS", "NO");
        GDALDatasetUniquePtr dataset(GDALDataset::Open(local.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                                       openOptions.List(), nullptr));
        if (!dataset || trap.failed()) return false;

        std::vector<ReadCurve> read;
        for (OGRLayer* layer : dataset->GetLayers()) {
            if (layer == nullptr) continue;
            const OGRFeatureDefn& definition = *layer->GetLayerDefn();
            const int layerIndex = definition.GetFieldIndex("layer");
            const int nameIndex = nameField(definition);
            const int attributeIndex = definition.GetFieldIndex("attribute");
            const std::string ownLayer = layer->GetName();
            layer->ResetReading();
            while (auto feature = OGRFeatureUniquePtr(layer->GetNextFeature())) {
                const OGRGeometry* geometry = feature->GetGeometryRef();
                if (geometry == nullptr) continue;
                std::vector<std::unique_ptr<Curve>> parts;
                collectCurves(*geometry, parts);
                // Our own files carry the document layer's exact path name
                // in the field "layer" (DXF: its layer); other files put their
                // curves on a layer named after theirs.
                std::string target = stringField(*feature, layerIndex);
                if (target.empty()) target = ownLayer;
                const std::string name = stringField(*feature, nameIndex);
                const bool hasAttribute = attributeIndex >= 0 && feature->IsFieldSetAndNotNull(attributeIndex);
                const int attribute = hasAttribute ? feature->GetFieldAsInteger(attributeIndex) : 0;
                for (auto& curve : parts) {
                    curve->name = name;
                    curve->attribute = attribute;
                    curve->updateExtent();
                    read.push_back({std::move(curve), target});
                }
            }
            if (trap.failed()) return false;
        }
        curves.insert(curves.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace mapdoc::detail
