#pragma once

// The library is built with hidden visibility; only names marked QEL_EXPORT
// are part of the shared library's interface.
#if defined(__GNUC__)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif
