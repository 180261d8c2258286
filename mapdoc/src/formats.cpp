// Placeholder until the format readers and writers land.
#include "mapdoc/document.h"

namespace mapdoc {

bool Document::read(const std::string& /*path*/) { return false; }

void Document::save(const std::string& path) const {
    throw SaveError("Can't save map document " + path + ": no writer for this extension");
}

}  // namespace mapdoc
