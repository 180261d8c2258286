/*
 * Elements and layers are owned by the document through unique_ptr, so the raw pointers and
 * references handed out stay fixed while the vectors grow. A Position is an index into elements_,
 * given out in the order elements are added. An Element holds either a Curve or a Mesh, and the
 * accessor for the other kind returns null. Layers are matched by exact path with a linear scan,
 * and setting an element's layer by path creates the layer on first use.
 */
#include "mapdoc/document.h"

#include <stdexcept>
#include <sys/stat.h>

namespace mapdoc {

Curve* Element::curve() const {
    auto* p = std::get_if<std::unique_ptr<Curve>>(&value_);
    return p ? p->get() : nullptr;
}

Mesh* Element::mesh() const {
    auto* p = std::get_if<std::unique_ptr<Mesh>>(&value_);
    return p ? p->get() : nullptr;
}

std::vector<Position> Document::elementsOnLayer(std::string_view path) const {
    std::vector<Position> positions;
    // Positions come out in ascending order, and elements with no layer are skipped.
    for (Position i = 0; i < elements_.size(); ++i) {
        const Layer* layer = elements_[i]->layer();
        if (layer != nullptr && layer->path() == path) positions.push_back(i);
    }
    return positions;
}

Layer* Document::findLayer(std::string_view path) const {
    for (const auto& layer : layers_)
        if (layer->path() == path) return layer.get();
    return nullptr;
}

Layer& Document::findAddLayer(std::string_view path) {
    if (Layer* layer = findLayer(path)) return *layer;
    // Only reached when no layer has this path, so each path names at most one layer.
    layers_.push_back(std::make_unique<Layer>(std::string(path)));
    return *layers_.back();
}

Position Document::addElement(std::unique_ptr<Curve> curve) {
    if (!curve) throw std::invalid_argument("A document element needs a curve");
    elements_.push_back(std::make_unique<Element>(std::move(curve)));
    // The new element is last, so its position is the old size, for example 0 for the first
    // element.
    return elements_.size() - 1;
}

Position Document::addElement(std::unique_ptr<Mesh> mesh) {
    if (!mesh) throw std::invalid_argument("A document element needs a mesh");
    elements_.push_back(std::make_unique<Element>(std::move(mesh)));
    return elements_.size() - 1;
}

void Document::setElementLayer(Position position, Layer& layer) {
    bool ours = false;
    // Ownership is checked by address against every owned layer, so a layer from another document
    // with the same path is still refused.
    for (const auto& own : layers_) ours = ours || own.get() == &layer;
    if (!ours) throw std::invalid_argument("The layer \"" + layer.path() + "\" belongs to another document");
    // at() throws std::out_of_range for a position past the last element.
    elements_.at(position)->setLayer(&layer);
}

void Document::setElementLayer(Position position, std::string_view path) {
    elements_.at(position)->setLayer(&findAddLayer(path));
}

bool fileExists(const std::string& path) {
    struct stat info {};
    // Succeeds for anything stat finds, folders included; isRegularFile in formats.cpp is the
    // stricter test.
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace mapdoc
