#pragma once
// Internal to the library: the line tests of the discontinuity readers.
//
// They are written by hand, not with std::regex, whose matcher recurses per
// character and runs out of stack on long lines. Each gives the result of an
// ECMAScript pattern on a line that holds no line feed; "." of that grammar
// matches any byte but a line feed or a carriage return.

#include <optional>
#include <string_view>

namespace qel {

// The whole line matches "^([\d]+),([\d]?)(.*?)$": digits, a comma, then
// anything without a carriage return.
bool is_bln_header(std::string_view line);

// "([\d\-\.]+)" is found in the line: it holds a digit, "-" or ".".
bool has_vertex_text(std::string_view line);

// "^pline(.*)", letter case ignored, is found in the line: the line begins
// with "pline" in any case. Gives the capture, which runs up to the first
// carriage return or the end of the line; nothing when the line is no header.
std::optional<std::string_view> zvd_header_capture(std::string_view line);

}  // namespace qel
