// Reading curves into a document: every vector format through OGR (the
// fixtures are converted from GeoJSON with ogr2ogr at test time), the fault
// formats through the gridding library's readers, and every way a file can
// fail to read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc::Document;
using mapdoc_test::curveTexts;
using mapdoc_test::shellQuoted;
using mapdoc_test::run;
using mapdoc_test::TempDir;

std::string fixture(const std::string& name) { return std::string(HALVERN_TEST_DATA) + "/mapdoc/" + name; }

// The curves of the three GeoJSON fixtures, written out from the fixture
// files by hand: line strings as they are, each part of a multi-geometry on
// its own, each polygon ring (exterior, then holes) as a closed curve, z
// kept; points and a feature without geometry give nothing. "{layer}"
// stands for the layer the format's reader puts them on.
struct Fixture {
    const char* name;
    std::vector<std::string> curves;  // name|x y z,...
};

const Fixture kFixtures[] = {
    {"lines", {"ridge|0 0 5,10 0 6,10 10 7", "pair|40 0 1,41 1 1", "pair|42 2 2,43 3 2"}},
    {"polygons",
     {"pond|20 0 3,20 10 3,30 10 3,30 0 3,20 0 3", "pond|22 2 3,24 2 3,24 4 3,22 2 3",
      "islands|50 0 1,51 2 1,52 0 1,50 0 1", "islands|60 0 2,61 2 2,62 0 2,60 0 2"}},
    {"points", {}},
};

struct ReadFormat {
    const char* driver;     // ogr2ogr -f; empty: the GeoJSON fixture itself
    const char* extension;
    bool keepsNames;        // DXF has no attribute fields
    const char* layer;      // empty: the OGR layer, named after the file
};

const ReadFormat kFormats[] = {
    {"", ".geojson", true, ""},
    {"ESRI Shapefile", ".shp", true, ""},
    {"GPKG", ".gpkg", true, ""},
    {"LIBKML", ".kml", true, ""},
    {"GML", ".gml", true, ""},
    // DXF: every entity is on a DXF layer, "0" by default, which the reader
    // takes as the document layer.
    {"DXF", ".dxf", false, "0"},
};

TEST(ReadFormats, EveryOgrFormatGivesTheFixtureCurves) {
    const TempDir dir;
    for (const ReadFormat& format : kFormats) {
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(f.name) + format.extension);
            std::string path = fixture(std::string(f.name) + ".geojson");
            if (*format.driver != '\0') {
                path = dir.path(std::string(f.name) + format.extension);
                // -skipfailures: DXF cannot hold the feature without geometry.
                ASSERT_EQ(run("ogr2ogr -skipfailures -f " + shellQuoted(format.driver) + " " + shellQuoted(path) + " " +
                              shellQuoted(fixture(std::string(f.name) + ".geojson")) + " 2>/dev/null")
                              .exitCode,
                          0);
            }
            Document doc;
            ASSERT_TRUE(doc.read(path));
            const std::string layer = *format.layer != '\0' ? format.layer : f.name;
            std::vector<std::string> expected;
            for (const std::string& c : f.curves) {
                const std::size_t bar = c.find('|');
                expected.push_back(layer + '|' + (format.keepsNames ? c.substr(0, bar) : "") + c.substr(bar));
            }
            EXPECT_EQ(curveTexts(doc, false), expected);
        }
    }
}

// Features written inline, one small GeoJSON file each (its layer is
// "case", after the file name).
TEST(ReadFormats, FeatureRules) {
    struct Case {
        const char* why;
        const char* features;  // the FeatureCollection's features
        std::vector<std::string> curves;  // layer|name|attribute|x y z,...
    };
    const Case cases[] = {
        {"a lower-case name field", R"({"type":"Feature","properties":{"name":"a"},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case|a|0|0 0 0,1 1 0"}},
        {"an upper-case NAME field", R"({"type":"Feature","properties":{"NAME":"b"},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case|b|0|0 0 0,1 1 0"}},
        {"a capitalised Name field (KML's)", R"({"type":"Feature","properties":{"Name":"c"},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case|c|0|0 0 0,1 1 0"}},
        {"no name field: no name", R"({"type":"Feature","properties":{"label":"d"},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case||0|0 0 0,1 1 0"}},
        {"a null name: no name", R"({"type":"Feature","properties":{"name":null},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case||0|0 0 0,1 1 0"}},
        {"an open polygon ring is closed by its first vertex",
         R"({"type":"Feature","properties":{},
            "geometry":{"type":"Polygon","coordinates":[[[0,0,1],[4,0,1],[2,3,1]]]}})",
         {"case||0|0 0 1,4 0 1,2 3 1,0 0 1"}},
        {"an empty line string gives no curve", R"({"type":"Feature","properties":{},
            "geometry":{"type":"LineString","coordinates":[]}})",
         {}},
        {"a collection: its line gives a curve, its point none",
         R"({"type":"Feature","properties":{"name":"g"},"geometry":{"type":"GeometryCollection","geometries":[
            {"type":"Point","coordinates":[9,9]},{"type":"LineString","coordinates":[[1,2,3],[4,5,6]]}]}})",
         {"case|g|0|1 2 3,4 5 6"}},
        {"our own files: the layer field gives the document layer, the attribute field the attribute",
         R"({"type":"Feature","properties":{"layer":"Layer:\\等值线\\标注","name":"10","attribute":1,"level":10},
            "geometry":{"type":"LineString","coordinates":[[0,0,10],[1,0,10]]}})",
         {"Layer:\\等值线\\标注|10|1|0 0 10,1 0 10"}},
        {"an empty layer field: the file's layer", R"({"type":"Feature","properties":{"layer":""},
            "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}})",
         {"case||0|0 0 0,1 1 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::string path =
            dir.write("case.geojson", std::string(R"({"type":"FeatureCollection","features":[)") + c.features + "]}");
        Document doc;
        ASSERT_TRUE(doc.read(path));
        EXPECT_EQ(curveTexts(doc), c.curves);
    }
}

TEST(ReadFormats, ExtensionIsCaseInsensitive) {
    const TempDir dir;
    // The fault readers choose by the lower-cased extension too.
    std::filesystem::copy_file(std::string(HALVERN_TEST_DATA) + "/faults/basic.zvd", dir.path("UPPER.ZVD"));
    Document doc;
    ASSERT_TRUE(doc.read(dir.path("UPPER.ZVD")));
    EXPECT_EQ(curveTexts(doc, false),
              (std::vector<std::string>{"UPPER|F1|0 0 0,1 1 0,2 0 0", "UPPER|F2|5 5 0,6 6 0", "UPPER|F3|7 7 0"}));
}

// A relative name that GDAL would take as a connection string is read as the
// file it names.
TEST(ReadFormats, RelativeNamesAreFiles) {
    const TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("PG:dbname=halvern", R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
        "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}}]})");
    Document doc;
    const bool read = doc.read("PG:dbname=halvern");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(read);
    EXPECT_EQ(doc.elements().size(), 1u);
}

// The fault fixtures of the gridding library's reader tests; the expected
// curves are the fixture files' polylines as those readers take them (the
// ZVD reader stores a curve at the blank line that ends it, so the last one,
// F3, is not taken), on a layer named after the file. The readers keep
// their curves in name order, and a generated name (written "*" here) may
// sort anywhere, so the lists are compared sorted.
TEST(ReadFormats, FaultFilesThroughTheFaultReaders) {
    struct Case {
        const char* file;
        std::vector<std::string> curves;  // layer|name|x y z,...
    };
    const Case cases[] = {
        {"basic.bln", {"basic|*|5 5 0,6 6 0", "basic|F1|0 0 0,1 1 0,2 0 0"}},
        {"basic.zvd", {"basic|F1|0 0 0,1 1 0,2 0 0", "basic|F2|5 5 0,6 6 0", "basic|F3|7 7 0"}},
        {"basic.dat", {"basic|F1|100.5 200.25 0,101 201 0,102 202 0", "basic|F2|10 20 0,11 21 0"}},
        {"basic_crlf.bln", {"basic_crlf|*|5 5 0,6 6 0", "basic_crlf|F1|0 0 0,1 1 0,2 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Document doc;
        ASSERT_TRUE(doc.read(std::string(HALVERN_TEST_DATA) + "/faults/" + c.file));
        std::vector<std::string> got;
        for (const auto& element : doc.elements()) {
            const mapdoc::Curve& curve = *element->curve();
            // A version-4 UUID: 36 characters, the 15th a '4'.
            const bool generated = curve.name.size() == 36 && curve.name[14] == '4' && curve.name[8] == '-';
            std::string text = element->layer()->path() + '|' + (generated ? "*" : curve.name) + '|';
            for (std::size_t i = 0; i < curve.size(); ++i) {
                if (i > 0) text += ',';
                text += mapdoc_test::number(curve.x[i]);
                text += ' ';
                text += mapdoc_test::number(curve.y[i]);
                text += ' ';
                text += mapdoc_test::number(curve.z[i]);
            }
            got.push_back(text);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.curves);
    }
}

TEST(ReadFormats, FilesWithoutCurvesReadAsEmpty) {
    const struct {
        const char* why;
        const char* name;
        const char* contents;
    } cases[] = {
        {"an empty fault file is an empty document", "empty.bln", ""},
        {"a fault file of blank lines", "blank.zvd", "\n  \n"},
        {"a GeoJSON collection without features", "none.geojson", R"({"type":"FeatureCollection","features":[]})"},
        {"only points", "dots.geojson",
         R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},
             "geometry":{"type":"MultiPoint","coordinates":[[1,1],[2,2]]}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        Document doc;
        EXPECT_TRUE(doc.read(dir.write(c.name, c.contents)));
        EXPECT_TRUE(doc.elements().empty());
    }
}

// Every failure reads as false and adds nothing, also to a document that
// already holds a curve.
TEST(ReadFormats, FailuresAddNothing) {
    const TempDir dir;
    ASSERT_EQ(run("ogr2ogr -f GPKG " + shellQuoted(dir.path("whole.gpkg")) + " " + shellQuoted(fixture("lines.geojson"))).exitCode,
              0);
    ASSERT_EQ(run("ogr2ogr -f 'ESRI Shapefile' " + shellQuoted(dir.path("cut.shp")) + " " + shellQuoted(fixture("lines.geojson")))
                  .exitCode,
              0);
    const std::string whole = mapdoc_test::readFile(dir.path("whole.gpkg"));
    const std::string shape = mapdoc_test::readFile(dir.path("cut.shp"));
    mapdoc_test::sampleDocument()->save(dir.path("grid.grd"));
    mapdoc_test::sampleDocument()->save(dir.path("grid.tif"));
    std::filesystem::create_directories(dir.path() / "folder");
    std::filesystem::copy_file(dir.path("cut.shp"), dir.path() / "folder" / "inside.shp");
    std::filesystem::copy_file(dir.path("cut.shx"), dir.path() / "folder" / "inside.shx");
    std::filesystem::copy_file(dir.path("cut.dbf"), dir.path() / "folder" / "inside.dbf");

    const struct {
        const char* why;
        std::string path;
    } cases[] = {
        {"no such file", dir.path("missing.geojson")},
        {"no such fault file", dir.path("missing.bln")},
        {"a folder, even one of Shapefiles (GDAL would open it)", dir.path("folder")},
        {"an empty GeoJSON file", dir.write("empty.geojson", "")},
        {"a GeoJSON text cut short", dir.write("cut.geojson", R"({"type": "FeatureCollection", "features": [)")},
        {"a text no driver takes", dir.write("prose.txt", "hello world\n")},
        {"bytes that are no Shapefile", dir.write("noise.shp", std::string(300, '\x7f'))},
        {"a GeoPackage cut short", dir.write("cut.gpkg", whole.substr(0, 2048))},
        {"a Shapefile whose records are cut short (its index is whole)", dir.write("cut.shp", shape.substr(0, 150))},
        {"a Surfer grid: GDAL opens it as a raster only", dir.path("grid.grd")},
        {"a GeoTIFF: a raster only", dir.path("grid.tif")},
        {"BLN: a vertex that is no number, after a good block", dir.write("bad.bln", "1,1,A\n0,0\n\n1,1,B\nx,1\n")},
        {"BLN: a value beyond the range of double", dir.write("big.bln", "1,1,C\n1e999,1\n")},
        {"BLN: text the reader takes nothing from", dir.write("words.bln", "not a fault file\n")},
        {"ZVD: a first field that is no number", dir.write("style.zvd", "Pline.S\n0,0\nStyle 2,3\n\n")},
        {"DAT: a value beyond the range of double", dir.write("big.dat", "0 0 6 A\n1 1 8 A\n1e999 0 6 B\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Document doc;
        doc.setElementLayer(doc.addElement(std::make_unique<mapdoc::Curve>(2)), "kept");
        EXPECT_FALSE(doc.read(c.path));
        EXPECT_EQ(curveTexts(doc), (std::vector<std::string>{"kept||0|0 0 0,0 0 0"}));
        EXPECT_EQ(doc.layers().size(), 1u);
    }
}

// Reading has no side effects: OGR's GML reader would otherwise leave a .gfs
// file beside a GML file that has no schema.
TEST(ReadFormats, ReadingLeavesNoFilesBehind) {
    const struct {
        const char* driver;
        const char* file;
        const char* options;
    } cases[] = {
        {"GML", "lines.gml", "-dsco XSISCHEMA=OFF"},
        {"GML", "with_schema.gml", ""},
        {"ESRI Shapefile", "lines.shp", ""},
        {"GPKG", "lines.gpkg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TempDir dir;
        ASSERT_EQ(run("ogr2ogr -f " + shellQuoted(c.driver) + " " + c.options + " " + shellQuoted(dir.path(c.file)) + " " +
                      shellQuoted(fixture("lines.geojson")))
                      .exitCode,
                  0);
        const auto before = dir.names();
        Document doc;
        EXPECT_TRUE(doc.read(dir.path(c.file)));
        EXPECT_EQ(doc.elements().size(), 3u) << "the three curves of lines.geojson";
        EXPECT_EQ(dir.names(), before);
    }
}

// Damaged copies of files every reader takes: each read ends (under the
// sanitizers: without a memory error), and a failed one adds nothing.
TEST(ReadFormats, DamagedFilesNeverCrash) {
    const TempDir dir;
    const struct {
        const char* driver;  // empty: a fault file as it is
        const char* file;
    } sources[] = {
        {"GeoJSON", "lines.geojson"}, {"ESRI Shapefile", "lines.shp"}, {"GPKG", "lines.gpkg"},
        {"LIBKML", "lines.kml"},      {"GML", "lines.gml"},            {"DXF", "lines.dxf"},
        {"", "basic.bln"},            {"", "basic.zvd"},               {"", "basic.dat"},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.file);
        const std::string original = dir.path(std::string("original_") + source.file);
        if (*source.driver != '\0') {
            ASSERT_EQ(run("ogr2ogr -f " + shellQuoted(source.driver) + " " + shellQuoted(original) + " " +
                          shellQuoted(fixture("lines.geojson")) + " 2>/dev/null")
                          .exitCode,
                      0);
        } else {
            std::filesystem::copy_file(std::string(HALVERN_TEST_DATA) + "/faults/" + source.file, original);
        }
        const std::string bytes = mapdoc_test::readFile(original);
        const std::string extension = std::filesystem::path(source.file).extension().string();
        std::vector<std::string> damaged;
        // Cut short at eight places, and with single bytes overwritten at
        // eight others (a digit, a quote, a line end, a zero byte).
        for (int k = 1; k <= 8; ++k) damaged.push_back(bytes.substr(0, bytes.size() * static_cast<std::size_t>(k) / 9));
        const char replacements[] = {'9', '"', '\n', '\0'};
        for (int k = 1; k <= 8; ++k) {
            std::string copy = bytes;
            copy[copy.size() * static_cast<std::size_t>(k) / 9] = replacements[k % 4];
            damaged.push_back(copy);
        }
        for (std::size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE("damaged copy " + std::to_string(k));
            // A Shapefile's other parts stay whole; the .shp is damaged.
            const std::string stem = "damaged_" + std::to_string(k);
            if (extension == ".shp")
                for (const char* part : {".shx", ".dbf"})
                    std::filesystem::copy_file(dir.path("original_lines") + part, dir.path(stem + part),
                                               std::filesystem::copy_options::overwrite_existing);
            Document doc;
            doc.addElement(std::make_unique<mapdoc::Curve>(2));
            if (!doc.read(dir.write(stem + extension, damaged[k]))) {
                EXPECT_EQ(doc.elements().size(), 1u);
            }
        }
    }
}

}  // namespace
