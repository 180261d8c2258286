#pragma once
// Internal to the library: the one error reporter and the small text
// services. Nothing here is exported.

#include <stdexcept>
#include <string>
#include <vector>

namespace qel {

// Composes "File: <file>\n\tFunction: <function>\n\tLine: <line>\n\tError: <message>",
// writes it to standard error (one write, no line end) and throws E with the
// same text.
template <typename E = std::invalid_argument>
[[noreturn]] void throw_error(const std::string& file, const std::string& function, int line,
                              const std::string& message);

std::string compose_error_text(const std::string& file, const std::string& function, int line,
                               const std::string& message);
void write_error_text(const std::string& text);

template <typename E>
[[noreturn]] void throw_error(const std::string& file, const std::string& function, int line,
                              const std::string& message) {
    const std::string errMsg = compose_error_text(file, function, line, message);
    write_error_text(errMsg);
    throw E(errMsg);
}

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

// Raises through the reporter with this statement's file, function and line.
#define QEL_THROW(message) ::qel::throw_error<>(__FILE__, __func__, __LINE__, (message))
#define QEL_THROW_AS(kind, message) ::qel::throw_error<kind>(__FILE__, __func__, __LINE__, (message))
