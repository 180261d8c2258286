// Saving the document's curves as line features, read back by ogrinfo (what
// other GIS software sees) and by this library's own reader (the exact
// document layers come back).

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc::Document;
using mapdoc_test::OgrFeature;
using mapdoc_test::shellQuoted;
using mapdoc_test::run;
using mapdoc_test::sampleCurves;
using mapdoc_test::TempDir;

// DXF forbids < > / \ " : ; ? * | = ' in layer names; they become '_'.
std::string dxfLayer(std::string name) {
    // Replaces each listed ASCII character in place, byte by byte; bytes of multi-byte UTF-8
    // characters never equal ASCII, so "Layer:\等值线\标注" becomes "Layer__等值线_标注" and "断层" stays as
    // it is.
    for (char& c : name)
        if (std::string_view("<>/\\\":;?*|='").find(c) != std::string_view::npos) c = '_';
    return name;
}

// One save target: fields false means only layer and geometry are compared, and layerField is the
// ogrinfo field key that holds the layer name, spelled "Layer" by DXF.
struct VectorCase {
    const char* file;
    bool fields;  // name, attribute, level (DXF carries only its layer)
    const char* layerField;
};

// The upper-case names check that the format is chosen from the extension regardless of case.
const VectorCase kVectors[] = {
    {"out.gpkg", true, "layer"}, {"out.shp", true, "layer"}, {"OUT.SHP", true, "layer"},
    {"out.geojson", true, "layer"}, {"OUT.GEOJSON", true, "layer"}, {"out.kml", true, "layer"},
    {"out.gml", true, "layer"}, {"out.dxf", false, "Layer"},
};

TEST(SaveVector, OgrinfoSeesEveryCurveWithItsFields) {
    const auto doc = mapdoc_test::sampleDocument();
    for (const VectorCase& c : kVectors) {
        SCOPED_TRACE(c.file);
        const TempDir dir;
        const std::string path = dir.path(c.file);
        ASSERT_NO_THROW(doc->save(path));
        const auto info = run("ogrinfo -ro -al " + shellQuoted(path));
        ASSERT_EQ(info.exitCode, 0);
        const std::vector<OgrFeature> features = mapdoc_test::parseOgrinfo(info.output);
        // The count must match exactly, so an extra or a missing feature fails before any curve is
        // looked up.
        ASSERT_EQ(features.size(), sampleCurves().size()) << info.output;
        for (const auto& sample : sampleCurves()) {
            // For DXF the expected layer goes through the same character replacement the driver
            // applies.
            const std::string layer = c.fields ? sample.layer : dxfLayer(sample.layer);
            const OgrFeature* found = nullptr;
            for (const OgrFeature& f : features)
                if (f.fields.count(c.layerField) && f.fields.at(c.layerField) == layer) found = &f;
            ASSERT_NE(found, nullptr) << layer << "\n" << info.output;
            // rfind at position 0 is a prefix test: every curve must come back as a line string
            // with z.
            EXPECT_EQ(found->geometry.rfind("LINESTRING Z (", 0), 0u) << found->geometry;
            EXPECT_EQ(mapdoc_test::wktVertices(found->geometry), sample.points) << found->geometry;
            if (!c.fields) continue;
            // KML keeps the name as the placemark's Name.
            const std::string nameKey = found->fields.count("Name") ? "Name" : "name";
            // An empty sample name is expected as "(null)", ogrinfo's text for an unset field; a
            // feature with no name field at all passes only when the sample name is empty.
            const std::string name = *sample.name ? sample.name : "(null)";
            if (found->fields.count(nameKey))
                EXPECT_EQ(found->fields.at(nameKey), name);
            else
                EXPECT_STREQ(sample.name, "") << "the name is missing";
            ASSERT_TRUE(found->fields.count("attribute"));
            EXPECT_EQ(std::stoi(found->fields.at("attribute")), sample.attribute);
            // A level counts only if the field exists and is set; it must be present exactly for
            // contour samples and equal the z of their first vertex.
            const bool hasLevel = found->fields.count("level") && found->fields.at("level") != "(null)";
            EXPECT_EQ(hasLevel, sample.contour);
            if (hasLevel) {
                EXPECT_DOUBLE_EQ(std::stod(found->fields.at("level")), sample.points[0][2]);
            }
        }
    }
}

TEST(SaveVector, OurReaderRestoresTheDocumentLayers) {
    const auto doc = mapdoc_test::sampleDocument();
    for (const VectorCase& c : kVectors) {
        SCOPED_TRACE(c.file);
        const TempDir dir;
        const std::string path = dir.path(c.file);
        doc->save(path);
        Document back;
        ASSERT_TRUE(back.read(path));
        // For DXF each expected text keeps its layer part, passed through dxfLayer, and empties
        // the part between the first two bars, e.g. "a:b|F1|rest" becomes "a_b||rest".
        std::vector<std::string> expected = mapdoc_test::curveTexts(*doc, c.fields);
        if (!c.fields) {
            // DXF: no names, layer names as DXF allows them.
            for (std::string& t : expected) {
                const std::size_t bar = t.find('|');
                t = dxfLayer(t.substr(0, bar)) + "||" + t.substr(t.find('|', bar + 1) + 1);
            }
        }
        EXPECT_EQ(mapdoc_test::curveTexts(back, c.fields), expected);
    }
}

TEST(SaveVector, MultiFileFormatsWriteAllTheirParts) {
    // Each part list is in byte order, so "OUT.SHP" comes before "OUT.cpg" because upper-case
    // letters sort first; the comparison is exact, so any extra file, such as a .prj, fails it.
    const struct {
        const char* file;
        std::vector<std::string> parts;
        const char* why;
    } cases[] = {
        {"out.shp", {"out.cpg", "out.dbf", "out.shp", "out.shx"},
         "the Shapefile's parts and the code page file that makes readers take the names as UTF-8; no CRS, no .prj"},
        {"OUT.SHP", {"OUT.SHP", "OUT.cpg", "OUT.dbf", "OUT.shx"},
         "GDAL names the companions in lower case; the main file keeps the name asked for"},
        {"out.gml", {"out.gml", "out.xsd"}, "the GML file and the schema it names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        mapdoc_test::sampleDocument()->save(dir.path(c.file));
        EXPECT_EQ(dir.names(), c.parts);
    }
    const TempDir dir;
    mapdoc_test::sampleDocument()->save(dir.path("out.shp"));
    // Only the first five bytes are compared, so a line ending or further text after "UTF-8" still
    // passes.
    EXPECT_EQ(mapdoc_test::readFile(dir.path("out.cpg")).substr(0, 5), "UTF-8");
}

TEST(SaveVector, GeoPackageHoldsTheWholeDocument) {
    const TempDir dir;
    const std::string path = dir.path("out.gpkg");
    mapdoc_test::sampleDocument()->save(path);
    // One row per table: the grid as a gridded coverage, one feature table
    // per curve layer, each identified by the exact layer path.
    const auto contents = mapdoc_test::parseOgrinfo(
        run("ogrinfo -ro " + shellQuoted(path) +
            " -sql 'SELECT table_name, data_type, identifier FROM gpkg_contents ORDER BY table_name'")
            .output);
    // ORDER BY table_name fixes the row order, which is why "grid" comes after every "curves_N".
    std::vector<std::string> tables;
    for (const OgrFeature& f : contents)
        tables.push_back(f.fields.at("table_name") + " " + f.fields.at("data_type") + " " + f.fields.at("identifier"));
    EXPECT_EQ(tables, (std::vector<std::string>{
                          "curves_1 features 边界11",
                          "curves_2 features 断层",
                          "curves_3 features Layer:\\等值线\\标注",
                          "curves_4 features Layer:\\等值线\\无标注",
                          "grid 2d-gridded-coverage 背景",
                      }));
    const std::string info = run("gdalinfo " + shellQuoted(path)).output;
    // The coverage must be stored as Float32, the 32-bit type noted in the raster precision
    // checks.
    EXPECT_NE(info.find("Type=Float32"), std::string::npos) << info;
}

TEST(SaveVector, EmptyLayersAndDocumentsStillSave) {
    const struct {
        const char* why;
        const char* file;
        bool withLayer;
    } cases[] = {
        {"an empty layer keeps its table in a GeoPackage", "e.gpkg", true},
        {"a document without curves gives an empty collection", "e.geojson", false},
        {"... and an empty Shapefile", "e.shp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        Document doc;
        // Only the first case creates a layer, and it has no curves; the others save a document
        // with no elements at all.
        if (c.withLayer) doc.findAddLayer("边界11");
        ASSERT_NO_THROW(doc.save(dir.path(c.file)));
        const auto info = run("ogrinfo -ro -al -so " + shellQuoted(dir.path(c.file)));
        EXPECT_EQ(info.exitCode, 0);
        // Every case still needs at least one layer that ogrinfo reports with zero features.
        EXPECT_NE(info.output.find("Feature Count: 0"), std::string::npos) << info.output;
        Document back;
        EXPECT_TRUE(back.read(dir.path(c.file)));
        // An empty layer read back gives no elements.
        EXPECT_TRUE(back.elements().empty());
    }
}

}  // namespace

// A line needs two positions (GeoJSON forbids fewer, other readers reject
// them): a curve of one vertex, or of none, is left out of every line format
// and counted, with the first one's layer and name, for the caller to tell.
TEST(SaveVector, CurvesOfFewerThanTwoVerticesAreLeftOutAndCounted) {
    const auto doc = mapdoc_test::sampleDocument();
    // The one-vertex curve is added before the empty one so that it is the first skipped, and the
    // report's first layer and name are "断层" and "F2".
    auto point = std::make_unique<mapdoc::Curve>();
    point->addPoint(110, 210, 0);
    point->name = "F2";
    point->updateExtent();
    doc->setElementLayer(doc->addElement(std::move(point)), "断层");
    // The second curve has no vertices and no name, the other case a line cannot hold.
    doc->setElementLayer(doc->addElement(std::make_unique<mapdoc::Curve>()), "断层");
    for (const VectorCase& c : kVectors) {
        SCOPED_TRACE(c.file);
        const TempDir dir;
        const std::string path = dir.path(c.file);
        mapdoc::SaveReport report;
        // The report is assigned inside the assertion so that a throw fails the test instead of
        // leaving the report unset.
        ASSERT_NO_THROW(report = doc->save(path));
        EXPECT_EQ(report.skippedCurves, 2u);
        EXPECT_EQ(report.firstSkippedLayer, "断层");
        EXPECT_EQ(report.firstSkippedName, "F2");
        const auto info = run("ogrinfo -ro -al " + shellQuoted(path));
        ASSERT_EQ(info.exitCode, 0);
        const std::vector<OgrFeature> features = mapdoc_test::parseOgrinfo(info.output);
        // The feature count equals the sample count, so the two short curves add nothing to any
        // format.
        EXPECT_EQ(features.size(), sampleCurves().size()) << info.output;
        for (const OgrFeature& f : features) EXPECT_GE(mapdoc_test::wktVertices(f.geometry).size(), 2u) << f.geometry;
    }
    // Formats without lines leave nothing out.
    const TempDir dir;
    // The same document, still holding both short curves, reports none skipped when saved as a
    // raster.
    EXPECT_EQ(doc->save(dir.path("out.tif")).skippedCurves, 0u);
}

// DXF entities as GDAL writes them: a curve at one z is an LWPOLYLINE with
// that elevation, one whose z varies a 3D POLYLINE of vertices; both read
// back with their z.
TEST(SaveVector, DxfWritesLevelCurvesAsElevatedLwpolylines) {
    Document doc;
    // The first curve keeps z at 7.5 throughout and should become an LWPOLYLINE; the second rises
    // from 1 to 3 and should become a 3D POLYLINE.
    const std::vector<std::vector<std::array<double, 3>>> lines{{{0, 0, 7.5}, {10, 5, 7.5}, {20, 0, 7.5}},
                                                                {{0, 10, 1}, {10, 15, 2}, {20, 10, 3}}};
    for (const auto& points : lines) {
        auto curve = std::make_unique<mapdoc::Curve>();
        for (const auto& p : points) curve->addPoint(p[0], p[1], p[2]);
        curve->updateExtent();
        doc.setElementLayer(doc.addElement(std::move(curve)), "断层");
    }
    const TempDir dir;
    const std::string path = dir.path("out.dxf");
    doc.save(path);
    // DXF is pairs of lines: a group code, then its value; code 0 starts an
    // entity, code 38 is an LWPOLYLINE's elevation.
    std::istringstream text(mapdoc_test::readFile(path));
    std::vector<std::string> entities;
    std::string code, value, entity;
    bool lwElevation = false;
    // Strips a trailing carriage return left by CRLF line ends, and any leading spaces before a
    // group code or value, so that "  0" compares equal to "0".
    const auto trimmed = [](std::string s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
        return s.erase(0, s.find_first_not_of(' '));
    };
    // Reads the file two lines at a time; a trailing line without a partner ends the loop.
    while (std::getline(text, code) && std::getline(text, value)) {
        code = trimmed(code);
        value = trimmed(value);
        if (code == "0") {
            entity = value;
            // entity holds the last code-0 value, so a later group 38 is tied to the entity it
            // belongs to; only polyline entity names are recorded, in file order.
            if (entity == "LWPOLYLINE" || entity == "POLYLINE") entities.push_back(entity);
        }
        // Holds the result for the last group 38 found inside an LWPOLYLINE.
        if (entity == "LWPOLYLINE" && code == "38") lwElevation = std::stod(value) == 7.5;
    }
    EXPECT_EQ(entities, (std::vector<std::string>{"LWPOLYLINE", "POLYLINE"}));
    EXPECT_TRUE(lwElevation) << "the LWPOLYLINE's elevation (group 38) is its z";
    // Features are compared by position, so the level curve must come back first and the rising
    // one second, in the order they were added.
    const auto features = mapdoc_test::parseOgrinfo(run("ogrinfo -ro -al " + shellQuoted(path)).output);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(mapdoc_test::wktVertices(features[0].geometry), lines[0]);
    EXPECT_EQ(mapdoc_test::wktVertices(features[1].geometry), lines[1]);
}
