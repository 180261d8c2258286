#pragma once
// Helpers of the format tests: a scratch folder per test, GDAL's command-line
// tools run as processes (they are the oracles: what they read is what other
// GIS software reads), and a sample document.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#include "mapdoc/document.h"
#include "mapdoc/grid.h"

namespace mapdoc_test {

using halvern_test::TempDir;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs a shell command line; its standard error goes to the test's.
inline CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The values GDAL reads at the nodes (i, j) of the grid, located by their
// coordinates; fewer than the nodes when gdallocationinfo fails.
inline std::vector<double> valuesAtNodes(const std::string& path, const mapdoc::Grid& grid,
                                         const std::vector<std::pair<int, int>>& nodes) {
    std::string coordinates;
    for (const auto& [i, j] : nodes) {
        std::ostringstream line;
        line.precision(17);
        line << grid.x(i) << ' ' << grid.y(j) << "\\n";
        coordinates += line.str();
    }
    const CommandResult values = run("printf '" + coordinates + "' | gdallocationinfo -valonly -geoloc " + shellQuoted(path));
    std::vector<double> result;
    if (values.exitCode != 0) return result;
    std::istringstream out(values.output);
    for (double v = 0; result.size() < nodes.size() && out >> v;) result.push_back(v);
    return result;
}

// Whether GDAL's tools know the driver (gdalinfo --formats lists it).
inline bool gdalHasDriver(const std::string& name) {
    static const std::string formats = run("gdalinfo --formats").output;
    return formats.find("  " + name + " -") != std::string::npos;
}

// One feature as `ogrinfo -al` prints it: its fields (name -> text) and its
// geometry as WKT.
struct OgrFeature {
    std::string layer;
    std::map<std::string, std::string> fields;
    std::string geometry;
};

// Parses `ogrinfo -ro -al` output: "OGRFeature(layer):n" opens a feature,
// "  name (Type) = value" are its fields, the indented WKT line its geometry.
inline std::vector<OgrFeature> parseOgrinfo(const std::string& text) {
    std::vector<OgrFeature> features;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            OgrFeature f;
            f.layer = line.substr(11, line.rfind(')') - 11);
            features.push_back(f);
            continue;
        }
        if (features.empty() || line.size() < 3 || line.rfind("  ", 0) != 0) continue;
        const std::string body = line.substr(2);
        const std::size_t open = body.find(" (");
        const std::size_t equals = body.find(") = ");
        if (open != std::string::npos && equals != std::string::npos && open < equals) {
            features.back().fields[body.substr(0, open)] = body.substr(equals + 4);
        } else if (body.find('(') != std::string::npos && std::isupper(static_cast<unsigned char>(body[0])) &&
                   body.rfind("Style = ", 0) != 0) {
            features.back().geometry = body;
        }
    }
    return features;
}

// The vertices of a WKT line string ("LINESTRING Z (x y z,x y z)").
inline std::vector<std::array<double, 3>> wktVertices(const std::string& wkt) {
    std::vector<std::array<double, 3>> vertices;
    const std::size_t open = wkt.find('(');
    const std::size_t close = wkt.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return vertices;
    std::istringstream in(wkt.substr(open + 1, close - open - 1));
    std::string vertex;
    while (std::getline(in, vertex, ',')) {
        std::istringstream v(vertex);
        std::array<double, 3> p{0, 0, 0};
        v >> p[0] >> p[1] >> p[2];
        vertices.push_back(p);
    }
    return vertices;
}

// The value after "key=" (or "key = ") on the first line that has it.
inline std::string valueAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    std::size_t start = at + key.size();
    const std::size_t end = text.find_first_of(",\n", start);
    return text.substr(start, end - start);
}

// x y z rows of `gdal_translate -of XYZ`, keyed by "x y".
inline std::map<std::pair<double, double>, double> xyzRows(const std::string& text) {
    std::map<std::pair<double, double>, double> rows;
    std::istringstream in(text);
    double x = 0, y = 0, z = 0;
    while (in >> x >> y >> z) rows[{x, y}] = z;
    return rows;
}

// The sample document: a 4 x 3 grid (x 100..130, y 200..220, spacing 10)
// with node (i, j) = i + 10 j + 0.5 and node (1, 1) blank, shown by a mesh
// on "背景"; a closed border on "边界11"; a named fault on "断层"; a
// labelled contour at 10 and a plain one at 5 on the two contour layers,
// which carry a curve display as the tool's output document gives them.
struct SampleCurve {
    const char* layer;
    const char* name;
    int attribute;
    std::vector<std::array<double, 3>> points;
    bool contour;
};

inline const std::vector<SampleCurve>& sampleCurves() {
    static const std::vector<SampleCurve> curves{
        {"边界11", "", 0, {{100, 200, 0}, {130, 200, 0}, {130, 220, 0}, {100, 220, 0}, {100, 200, 0}}, false},
        {"断层", "F1", 0, {{105, 205, 0}, {125, 215, 0}}, false},
        {"Layer:\\等值线\\标注", "10", 1, {{100, 209, 10}, {115, 210, 10}, {130, 211, 10}}, true},
        {"Layer:\\等值线\\无标注", "5", 0, {{100, 204.5, 5}, {130, 204.5, 5}}, true},
    };
    return curves;
}

inline double sampleValue(int i, int j) { return i + 10.0 * j + 0.5; }
inline bool sampleBlank(int i, int j) { return i == 1 && j == 1; }

inline std::unique_ptr<mapdoc::Document> sampleDocument(double dy = 10.0) {
    auto doc = std::make_unique<mapdoc::Document>();
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(4, 3, 100.0, 200.0, 10.0, dy);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) grid->setValue(i, j, sampleBlank(i, j) ? mapdoc::Grid::kBlank : sampleValue(i, j));
    grid->zMin = 0.5;
    grid->zMax = 23.5;
    auto mesh = std::make_unique<mapdoc::Mesh>();
    mesh->setGrid(std::move(grid));
    doc->setElementLayer(doc->addElement(std::move(mesh)), "背景");
    for (const SampleCurve& c : sampleCurves()) {
        mapdoc::Layer& layer = doc->findAddLayer(c.layer);
        if (c.contour && layer.curveDisplay() == nullptr) layer.setCurveDisplay(std::make_unique<mapdoc::CurveDisplay>());
        auto curve = std::make_unique<mapdoc::Curve>();
        for (const auto& p : c.points) curve->addPoint(p[0], p[1], p[2]);
        curve->name = c.name;
        curve->attribute = c.attribute;
        curve->updateExtent();
        doc->setElementLayer(doc->addElement(std::move(curve)), layer);
    }
    return doc;
}

// A coordinate as the curve texts below write it.
inline std::string number(double v) {
    std::ostringstream t;
    t << v;
    return t.str();
}

// The curves of a document as "layer|name|attribute|x y z,x y z,..." texts,
// in document order.
inline std::vector<std::string> curveTexts(const mapdoc::Document& doc, bool withAttribute = true) {
    std::vector<std::string> texts;
    for (const auto& element : doc.elements()) {
        const mapdoc::Curve* c = element->curve();
        if (c == nullptr) continue;
        std::ostringstream t;
        t << (element->layer() ? element->layer()->path() : std::string("?")) << '|' << c->name;
        if (withAttribute) t << '|' << c->attribute;
        t << '|';
        for (std::size_t i = 0; i < c->size(); ++i) t << (i ? "," : "") << c->x[i] << ' ' << c->y[i] << ' ' << c->z[i];
        texts.push_back(t.str());
    }
    return texts;
}

}  // namespace mapdoc_test
