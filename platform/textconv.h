#pragma once
// Conversions between the narrow text of this platform (UTF-8 bytes, which is
// also how file names travel) and std::wstring.
//
// The narrow bytes are the source of truth. A byte that is not part of a
// valid UTF-8 sequence becomes the wide character U+DC00 + byte (U+DC80 to
// U+DCFF, lone low surrogates that valid UTF-8 never yields) and turns back
// into that byte, so toNarrowString(toWString(s)) == s for every byte string s.

#include <string>

namespace halvern::platform {

// Wide text to UTF-8. The escapes U+DC80..U+DCFF become their original bytes;
// any other character that UTF-8 cannot carry (another surrogate, a value
// above U+10FFFF) becomes "?", as an unmappable character does in a code-page
// conversion.
std::string toNarrowString(const std::wstring& text);

// UTF-8 to wide text; never fails, invalid bytes are escaped as above.
std::wstring toWString(const std::string& text);

}  // namespace halvern::platform
