#pragma once
// A map document: elements (curves and meshes), each on one layer, layers
// found by their path names (UTF-8, e.g. "Layer:\等值线\标注"), and the
// display settings of a layer's curves. What is added to a document is owned
// by it. Reading and saving choose the file format by the name's extension.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mapdoc/curve.h"
#include "mapdoc/mesh.h"

namespace mapdoc {

enum class ElementType : int { Curve = 2, Mesh = 9 };

// One display item of a layer's curves.
class Embellishment {
public:
    virtual ~Embellishment() = default;
    int setting = 0;
};

// Labels written into the curves: the text size and the gap around the text,
// in map units.
class CurveLabels : public Embellishment {
public:
    double textSize = 0.0;
    double gap = 0.0;
};

// Plain curve properties.
class CurveProperties : public Embellishment {};

// How a layer's curves are shown: the source curve itself or not, and the
// embellishments, which the display owns.
class CurveDisplay {
public:
    void enableDrawSourceCurve(bool enable) { drawSourceCurve_ = enable; }
    bool drawSourceCurve() const { return drawSourceCurve_; }
    void add(std::unique_ptr<Embellishment> item) { items_.push_back(std::move(item)); }
    const std::vector<std::unique_ptr<Embellishment>>& embellishments() const { return items_; }

private:
    bool drawSourceCurve_ = true;
    std::vector<std::unique_ptr<Embellishment>> items_;
};

class Layer {
public:
    explicit Layer(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // The layer owns its curve display; null when none was set.
    void setCurveDisplay(std::unique_ptr<CurveDisplay> display) { display_ = std::move(display); }
    CurveDisplay* curveDisplay() const { return display_.get(); }

private:
    std::string path_;
    std::unique_ptr<CurveDisplay> display_;
};

class Element {
public:
    explicit Element(std::unique_ptr<Curve> curve) : value_(std::move(curve)) {}
    explicit Element(std::unique_ptr<Mesh> mesh) : value_(std::move(mesh)) {}

    ElementType type() const {
        return std::holds_alternative<std::unique_ptr<Curve>>(value_) ? ElementType::Curve : ElementType::Mesh;
    }
    // The curve of a curve element, the mesh of a mesh element; null otherwise.
    Curve* curve() const;
    Mesh* mesh() const;
    // The layer the element is on; null until it is put on one.
    Layer* layer() const { return layer_; }
    void setLayer(Layer* layer) { layer_ = layer; }

private:
    std::variant<std::unique_ptr<Curve>, std::unique_ptr<Mesh>> value_;
    Layer* layer_ = nullptr;
};

// Index of an element in document order; stays valid while the document lives
// (elements are only ever appended).
using Position = std::size_t;

// A save that did not complete: the message names the file and the cause.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a save left out of the file, for the caller to tell its user.
struct SaveReport {
    // Curves of fewer than two vertices, which the line formats (Shapefile,
    // GeoJSON, DXF, KML, GML, GeoPackage) cannot hold: a line needs two.
    std::size_t skippedCurves = 0;
    // The layer path and name of the first one written.
    std::string firstSkippedLayer;
    std::string firstSkippedName;
};

class Document {
public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Adds the curves of the file to the document; the format follows the
    // name's extension (case-insensitive). Returns false, with nothing added,
    // when the file does not exist, cannot be opened or no reader takes it.
    bool read(const std::string& path);

    // Writes the document; the format follows the name's extension. Never
    // leaves a half-written file under that name: the file is written beside
    // it under a temporary name and renamed when complete. Throws SaveError.
    // abandon, when given, is asked once the file is written, just before it
    // would replace the target: true abandons the save (SaveError), leaving
    // the target and its folder as they were (a program stopping on a
    // signal). Returns what the format could not hold and was left out.
    SaveReport save(const std::string& path, const std::function<bool()>& abandon = {}) const;

    // All elements in document order.
    const std::vector<std::unique_ptr<Element>>& elements() const { return elements_; }
    Element& at(Position position) const { return *elements_.at(position); }

    // The positions of the elements on the layer of that path name, in order.
    std::vector<Position> elementsOnLayer(std::string_view path) const;

    // The layer of that path name, or null.
    Layer* findLayer(std::string_view path) const;
    // The layer of that path name, created (last in layer order) when absent.
    Layer& findAddLayer(std::string_view path);
    const std::vector<std::unique_ptr<Layer>>& layers() const { return layers_; }

    // Hands the element to the document, on no layer until it is put on one;
    // returns its position.
    Position addElement(std::unique_ptr<Curve> curve);
    Position addElement(std::unique_ptr<Mesh> mesh);

    // Moves the element onto the layer (which must belong to this document),
    // or onto the layer of that path name, created when absent.
    void setElementLayer(Position position, Layer& layer);
    void setElementLayer(Position position, std::string_view path);

private:
    std::vector<std::unique_ptr<Element>> elements_;
    std::vector<std::unique_ptr<Layer>> layers_;
};

// Throws SaveError, with the texts save gives, when no document could be
// saved under the name: its extension names no format, it is no file name,
// a folder of that name is in the way, or its folder cannot be written
// into. A program can so refuse a name before the work it would save.
void checkSaveName(const std::string& path);

// Whether a file (or anything else) of that name exists.
bool fileExists(const std::string& path);

// Whether Document::read, or Document::save, of a file of that name goes
// through GDAL. Reading BLN, ZVD and DAT files, and saving the Surfer text
// grid (.grd) and pictures, does not; neither loads GDAL.
bool readNeedsGdal(const std::string& path);
bool saveNeedsGdal(const std::string& path);

// Loads GDAL and registers its drivers on a thread of its own, so that a
// program that will read or save through GDAL does not wait for it there
// (loading GDAL's libraries takes some 70 ms); the first read or save that
// needs GDAL waits for the load if it is still under way, and reports its
// failure if it failed. The destructor waits for the load's thread, so that
// the program does not end while GDAL is being set up.
class GdalPreload {
public:
    GdalPreload();
    ~GdalPreload();
    GdalPreload(const GdalPreload&) = delete;
    GdalPreload& operator=(const GdalPreload&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace mapdoc
