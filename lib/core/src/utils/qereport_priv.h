#pragma once
// Internal to the library: the one error reporter. Nothing here is exported.

#include <stdexcept>
#include <string>

#include "utils/qetext.h"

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

}  // namespace qel

// The one way the library raises: QEL_THROW(message) reports this
// statement's file, line and enclosing function with std::invalid_argument.
// Where an error reports another function (an operator or a worker lambda
// named as its text gives it) or another exception type, the call is
// throw_error<Kind>(__FILE__, "function", __LINE__, message).
#define QEL_THROW(message) ::qel::throw_error<std::invalid_argument>(__FILE__, __func__, __LINE__, (message))
