#pragma once
// Pictures of a map document (SVG, PDF, PNG), drawn by one routine.

#include <string>
#include <string_view>

#include "mapdoc/document.h"

namespace mapdoc {

// Draws the document into the file at path, in the format that extension
// (lower case, with its dot: ".svg", ".pdf", ".png") names. Throws SaveError.
void writePicture(const Document& document, const std::string& path, std::string_view extension);

}  // namespace mapdoc
