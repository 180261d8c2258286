// Placeholder until the picture writer lands.
#include "mapdoc/picture.h"

namespace mapdoc {

void writePicture(const Document& /*document*/, const std::string& path, std::string_view /*extension*/) {
    throw SaveError("Can't save map document " + path + ": pictures are not supported in this build");
}

}  // namespace mapdoc
