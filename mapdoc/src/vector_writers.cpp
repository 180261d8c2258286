// The document's curves as line features through OGR: one layer for
// Shapefile, GeoJSON, DXF, KML and GML; the whole document, grid included,
// for GeoPackage.

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "formats_priv.h"
#include "gdal_module_priv.h"
#include "gdal_support_priv.h"
#include "raster_support_priv.h"
#include "staged_save_priv.h"

namespace mapdoc::detail {

namespace {

// A curve of a layer that has a curve display (the contour layers) and
// whose vertices all lie at one z is a contour line at that level.
bool contourLevel(const Element& element, double& level) {
    const Curve* curve = element.curve();
    if (curve == nullptr || curve->size() == 0 || element.layer() == nullptr ||
        element.layer()->curveDisplay() == nullptr)
        return false;
    const double z = curve->z[0];
    if (!std::isfinite(z)) return false;
    for (double v : curve->z)
        if (v != z) return false;
    level = z;
    return true;
}

OGRLineString lineOf(const Curve& curve) {
    OGRLineString line;
    line.setNumPoints(static_cast<int>(curve.size()), FALSE);
    for (std::size_t i = 0; i < curve.size(); ++i) line.setPoint(static_cast<int>(i), curve.x[i], curve.y[i], curve.z[i]);
    return line;
}

void createField(OGRLayer& layer, const char* name, OGRFieldType type, int width = 0) {
    OGRFieldDefn field(name, type);
    if (width > 0) field.SetWidth(width);
    if (layer.CreateField(&field) != OGRERR_NONE)
        throw WriteFailure(std::string("can't create the field \"") + name + "\"");
}

// The curve fields every format but DXF carries. Shapefile strings are at
// most 254 bytes.
void createCurveFields(OGRLayer& layer) {
    createField(layer, "layer", OFTString, 254);
    createField(layer, "name", OFTString, 254);
    createField(layer, "attribute", OFTInteger);
    createField(layer, "level", OFTReal);
}

// Writes one feature per curve element of at least two vertices; shorter
// ones are no line (GeoJSON forbids a line string of one position, and
// other readers reject it) and are counted in the report. layerName turns
// a document layer path into the value of the field "layer".
template <typename LayerName>
void writeCurves(OGRLayer& layer, const std::vector<const Element*>& elements, bool withFields,
                 LayerName layerName, SaveReport& report) {
    for (const Element* element : elements) {
        const Curve& curve = *element->curve();
        if (curve.size() < 2) {
            if (report.skippedCurves++ == 0) {
                report.firstSkippedLayer = layerPathOf(*element);
                report.firstSkippedName = curve.name;
            }
            continue;
        }
        OGRFeature feature(layer.GetLayerDefn());
        feature.SetField("layer", layerName(layerPathOf(*element)).c_str());
        if (withFields) {
            if (!curve.name.empty()) feature.SetField("name", curve.name.c_str());
            feature.SetField("attribute", curve.attribute);
            double level = 0.0;
            if (contourLevel(*element, level))
                feature.SetField("level", level);
            else
                feature.SetFieldNull(feature.GetFieldIndex("level"));
        }
        OGRLineString line = lineOf(curve);
        feature.SetGeometry(&line);
        if (layer.CreateFeature(&feature) != OGRERR_NONE) throw WriteFailure("can't write a curve");
    }
}

std::vector<const Element*> curveElements(const Document& document) {
    std::vector<const Element*> curves;
    for (const auto& element : document.elements())
        if (element->curve() != nullptr) curves.push_back(element.get());
    return curves;
}

// DXF (up to AutoCAD 2004, which GDAL writes) names its text's code page in
// the header; GDAL's stock header says Western European. Our layer names are
// mostly Chinese, so the header says code page 936 and the names are written
// in it; GDAL's DXF reader and CAD programs decode them from there.
std::string chineseDxfHeader(const std::string& scratch) {
    const char* stock = CPLFindFile("gdal", "header.dxf");
    if (stock == nullptr) return {};
    std::ifstream in(stock, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string header = text.str();
    const std::string from = "$DWGCODEPAGE";
    const std::size_t at = header.find(from);
    const std::size_t page = at == std::string::npos ? at : header.find("ANSI_1252", at);
    if (page == std::string::npos) return {};
    header.replace(page, 9, "ANSI_936");
    const std::string path = scratch + "/header.dxf";
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.close();
    return out ? path : std::string();
}

// A DXF layer name: the characters DXF forbids in names become '_' (GDAL
// would do the same, but byte-wise, after the recoding below), and the text
// is recoded to code page 936 when the header says so.
std::string dxfLayerName(const std::string& path, bool codePage936) {
    std::string name = path.empty() ? std::string("0") : path;
    for (char& c : name)
        if (std::string_view("<>/\\\":;?*|='").find(c) != std::string_view::npos) c = '_';
    if (!codePage936) return name;
    char* recoded = CPLRecode(name.c_str(), CPL_ENC_UTF8, "CP936");
    std::string result = recoded != nullptr ? recoded : name;
    CPLFree(recoded);
    return result;
}

GDALDriver* vectorDriver(const char* name) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(name);
    if (driver == nullptr) throw WriteFailure(std::string("this GDAL has no ") + name + " driver");
    return driver;
}

void closeChecked(GDALDatasetUniquePtr& dataset, const GdalErrorTrap& trap) {
    // Closing flushes; errors raised then count as well.
    dataset.reset();
    if (trap.failed()) throw WriteFailure(trap.message(""));
}

// GDAL's GeoJSON, KML and GML drivers ignore failed writes: on a full disk
// they leave a cut-off file that passes for complete. So every vector file
// is built in a folder in memory and copied out here, every write checked.
class MemoryFolder {
public:
    MemoryFolder() {
        static std::atomic<unsigned long> next{0};
        path_ = "/vsimem/halvern-save-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
    }
    ~MemoryFolder() { VSIRmdirRecursive(path_.c_str()); }
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes every file of the memory folder into the folder on disk.
    void copyTo(const std::string& folder) const {
        CPLStringList names(VSIReadDir(path_.c_str()));
        for (int i = 0; i < names.size(); ++i) {
            const std::string name = names[i];
            if (name == "." || name == "..") continue;
            vsi_l_offset size = 0;
            const GByte* data = VSIGetMemFileBuffer((path_ + "/" + name).c_str(), &size, FALSE);
            if (data == nullptr) continue;  // a sub-folder: no driver here writes one
            const std::string target = folder + "/" + name;
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) throw WriteFailure("can't write " + name + ": " + std::strerror(errno));
            std::size_t written = 0;
            while (written < size) {
                const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size) - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    const std::string cause = n < 0 ? std::strerror(errno) : "nothing written";
                    ::close(fd);
                    throw WriteFailure("can't write " + name + ": " + cause);
                }
                written += static_cast<std::size_t>(n);
            }
            if (::close(fd) != 0) throw WriteFailure("can't write " + name + ": " + std::strerror(errno));
        }
    }

private:
    std::string path_;
};

}  // namespace

void gdal::writeVector(const Document& document, VectorFormat format, const std::string& path,
                       const std::string& scratch, SaveReport& report) {
    const char* driverName = "";
    CPLStringList datasetOptions;
    CPLStringList layerOptions;
    bool codePage936 = false;
    switch (format) {
        case VectorFormat::Shapefile:
            driverName = "ESRI Shapefile";
            layerOptions.SetNameValue("ENCODING", "UTF-8");
            break;
        case VectorFormat::GeoJson: driverName = "GeoJSON"; break;
        case VectorFormat::Kml:
            // The plain KML driver refuses coordinates outside longitude and
            // latitude ranges; ours are the samples' own.
            driverName = GetGDALDriverManager()->GetDriverByName("LIBKML") != nullptr ? "LIBKML" : "KML";
            break;
        case VectorFormat::Gml: driverName = "GML"; break;
        case VectorFormat::Dxf: {
            driverName = "DXF";
            const std::string header = chineseDxfHeader(scratch);
            codePage936 = !header.empty();
            if (codePage936) datasetOptions.SetNameValue("HEADER", header.c_str());
            break;
        }
    }
    GDALDriver* driver = vectorDriver(driverName);
    GdalErrorTrap trap;
    const MemoryFolder memory;
    const std::string memoryPath = memory.path() + "/" + fileNameOf(path);
    GDALDatasetUniquePtr dataset(driver->Create(memoryPath.c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List()));
    if (!dataset) throw WriteFailure(trap.message(std::string("GDAL could not create the ") + driverName + " file"));
    OGRLayer* layer = dataset->CreateLayer(stemOf(path).c_str(), nullptr, wkbLineString25D, layerOptions.List());
    if (layer == nullptr) throw WriteFailure(trap.message("GDAL could not create the curve layer"));

    const bool withFields = format != VectorFormat::Dxf;
    if (withFields) createCurveFields(*layer);
    const auto curves = curveElements(document);
    if (format == VectorFormat::Dxf)
        writeCurves(
            *layer, curves, false, [&](const std::string& p) { return dxfLayerName(p, codePage936); }, report);
    else
        writeCurves(*layer, curves, true, [](const std::string& p) { return p; }, report);
    closeChecked(dataset, trap);
    const std::size_t slash = path.find_last_of('/');
    memory.copyTo(slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

void gdal::writeGeoPackage(const Document& document, const std::string& path, SaveReport& report) {
    GDALDriver* driver = vectorDriver("GPKG");
    GdalErrorTrap trap;

    // Mesh layers hold the grid; the other layers (empty ones too, so that
    // their names survive) become one table each.
    std::string meshLayer;
    for (const auto& element : document.elements())
        if (element->mesh() != nullptr && element->mesh()->grid() != nullptr) {
            meshLayer = layerPathOf(*element);
            break;
        }

    GDALDatasetUniquePtr dataset;
    if (const Grid* grid = documentGrid(document)) {
        GDALDatasetUniquePtr source = memoryRaster(*grid, GDT_Float32, grid->dy());
        CPLStringList options;
        options.SetNameValue("RASTER_TABLE", "grid");
        if (!meshLayer.empty()) options.SetNameValue("RASTER_IDENTIFIER", meshLayer.c_str());
        options.SetNameValue("TILE_FORMAT", "TIFF");
        dataset.reset(driver->CreateCopy(path.c_str(), source.get(), FALSE, options.List(), nullptr, nullptr));
        // The driver writes the tiles inside a transaction of its own, which
        // it commits only when its cache is flushed; once a full row of tiles
        // (256 rows of nodes) has been written that transaction is still open,
        // and the tables' transactions below could not start.
        if (dataset) {
            dataset->FlushCache(false);
            if (trap.failed()) throw WriteFailure(trap.message(""));
        }
    } else {
        dataset.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    }
    if (!dataset) throw WriteFailure(trap.message("GDAL could not create the GeoPackage"));

    // Table names are SQL-plain (curves_1, curves_2, ... in layer order); the
    // exact layer path is the table's identifier and every feature's "layer".
    std::vector<std::pair<std::string, std::vector<const Element*>>> tables;
    for (const auto& layer : document.layers()) {
        std::vector<const Element*> curves;
        bool meshOnly = false;
        for (Position p : document.elementsOnLayer(layer->path())) {
            const Element& element = document.at(p);
            if (element.curve() != nullptr) curves.push_back(&element);
            else meshOnly = true;
        }
        if (meshOnly && curves.empty()) continue;
        tables.emplace_back(layer->path(), std::move(curves));
    }
    std::vector<const Element*> unlayered;
    for (const auto& element : document.elements())
        if (element->curve() != nullptr && element->layer() == nullptr) unlayered.push_back(element.get());

    int index = 0;
    auto writeTable = [&](const std::string& tableName, const std::string* identifier,
                          const std::vector<const Element*>& curves) {
        CPLStringList options;
        // Identifiers are unique in a GeoPackage; the grid may have taken it.
        if (identifier != nullptr && *identifier != meshLayer) options.SetNameValue("IDENTIFIER", identifier->c_str());
        OGRLayer* table = dataset->CreateLayer(tableName.c_str(), nullptr, wkbLineString25D, options.List());
        if (table == nullptr) throw WriteFailure(trap.message("GDAL could not create the table " + tableName));
        createCurveFields(*table);
        if (dataset->StartTransaction() != OGRERR_NONE) throw WriteFailure(trap.message("can't start writing"));
        writeCurves(*table, curves, true, [](const std::string& p) { return p; }, report);
        if (dataset->CommitTransaction() != OGRERR_NONE)
            throw WriteFailure(trap.message("can't complete the table " + tableName));
    };
    for (const auto& [layerPath, curves] : tables) writeTable("curves_" + std::to_string(++index), &layerPath, curves);
    if (!unlayered.empty()) writeTable("curves_without_layer", nullptr, unlayered);
    closeChecked(dataset, trap);
}

}  // namespace mapdoc::detail
