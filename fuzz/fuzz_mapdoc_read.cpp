// The map document reader for the system's own text formats: the first byte
// picks .bln, .zvd or .dat, the rest is the file. read reports a file it
// cannot take by returning false and throws nothing; what it adds must be
// well formed curves on named layers.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mapdoc/document.h"

using halvern_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const extensions[] = {".bln", ".zvd", ".dat", ".BLN"};
    const char* extension = extensions[data[0] % 4];
    const std::string path = halvern_fuzz::scratch().write(data + 1, size - 1, extension);

    mapdoc::Document document;
    const bool read = document.read(path);
    if (!read) check(document.elements().empty(), "a failed read added elements");
    for (const auto& element : document.elements()) {
        check(element->type() == mapdoc::ElementType::Curve, "a reader added something else than a curve");
        const mapdoc::Curve* curve = element->curve();
        check(curve != nullptr, "curve element without a curve");
        check(curve->x.size() == curve->y.size() && curve->y.size() == curve->z.size(), "ragged coordinates");
        check(curve->size() > 0, "curve without vertices");
        check(element->layer() != nullptr && !element->layer()->path().empty(), "curve on no layer");
        check(document.findLayer(element->layer()->path()) == element->layer(), "layer not in the document");
    }
    return 0;
}
