// What the library and its GDAL module both take from the document model
// beyond its classes: names from paths, and the document's grid.

#include "formats_priv.h"
#include "staged_save_priv.h"

namespace mapdoc::detail {

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

const Grid* documentGrid(const Document& document) {
    for (const auto& element : document.elements())
        if (const Mesh* mesh = element->mesh(); mesh != nullptr && mesh->grid() != nullptr) return mesh->grid();
    return nullptr;
}

}  // namespace mapdoc::detail
