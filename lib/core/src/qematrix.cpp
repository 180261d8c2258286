#include "qematrix.h"

#include "utils/qereport_priv.h"

#include <cstdint>
#include <iostream>
#include <ostream>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qel {

// Built by appending: GCC 12 gives a false -Wrestrict on "[" + std::string.
std::string Shape::str() const {
    std::string text = "[";
    text += std::to_string(rows);
    text += ", ";
    text += std::to_string(columns);
    text += "]\n";
    return text;
}

void Shape::print() const { std::cout << str(); }

std::ostream& operator<<(std::ostream& out, const Shape& shape) { return out << shape.str(); }

void Slice::make_positive_and_validate(std::size_t size) {
    if (!(start < size)) {
        throw std::invalid_argument("Invalid start value for array of size " + std::to_string(size) + ".");
    }
    if (stop > size) {
        throw std::invalid_argument("Invalid stop value for array of size " + std::to_string(size) + ".");
    }
    if (stop < start) {
        if (step > 0) {
            throw std::invalid_argument("Invalid slice values [" + std::to_string(start) + ", " +
                                        std::to_string(stop) + ", " + std::to_string(step) + "]");
        }
        std::swap(start, stop);
    }
}

std::size_t Slice::element_number(std::size_t size) {
    make_positive_and_validate(size);
    if (!(start < stop)) return 0;
    // Stepping by 0 would never leave the range.
    if (step == 0) {
        throw std::invalid_argument("Invalid slice values [" + std::to_string(start) + ", " + std::to_string(stop) +
                                    ", " + std::to_string(step) + "]");
    }
    // Indices start + k * step below stop, k = 0, 1, ...; counted in closed
    // form so that a step near the top of the range cannot wrap back into it.
    return (stop - start - 1) / step + 1;
}

std::string Slice::str() const {
    std::string text = "[";
    text += std::to_string(start);
    text += ":";
    text += std::to_string(stop);
    text += ":";
    text += std::to_string(step);
    text += "]\n";
    return text;
}

void Slice::print() const { std::cout << str(); }

std::ostream& operator<<(std::ostream& out, const Slice& slice) { return out << slice.str(); }

namespace detail {

void advise_huge_pages(void* buffer, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    // The whole huge pages inside the buffer; the advice is a hint, and its
    // failure (no such support) leaves ordinary pages.
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    if (bytes < 2 * huge) return;
    const auto first = (reinterpret_cast<std::uintptr_t>(buffer) + huge - 1) & ~(huge - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(huge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

void matrix_error(const char* file, const char* function, int line, const std::string& message) {
    throw_error<std::invalid_argument>(file, function, line, message);
}

}  // namespace detail

// The double instance is part of the library's interface; instancing it here
// also keeps every member of it compiled with the library.
template class Matrix<double>;

}  // namespace qel
