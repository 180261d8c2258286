#pragma once
// The library's small text services. They are not exported from the shared
// library: the library's own code and the tool, which links the static
// library, call them (the option scanner lower-cases and reads integers as
// the block headers do).

#include <string>
#include <vector>

namespace qel {

// Non-empty pieces of `text` between occurrences of `delimiter`.
std::vector<std::string> str_split(const std::string& text, const std::string& delimiter);

// Reads like atoi (leading white space, an optional sign, the decimal digits
// up to the first other character; 0 without digits) but saturates at the
// limits of int instead of overflowing. A null text reads as 0.
int str_to_int(const char* text);

// Lower-cases A-Z (classic locale); every other byte is unchanged.
std::string str_to_lower(const std::string& text);

// Local time through std::put_time; null or empty format means "%F %X".
// Safe on any thread.
std::string current_time_text(const char* format = "%F %X");

// A random version-4 UUID in lower-case hexadecimal (36 characters).
std::string generate_uuid();

}  // namespace qel
