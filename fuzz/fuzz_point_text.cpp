// The point text constructors: whatever the text, Point2D may only throw the
// number conversion's std::invalid_argument or std::out_of_range, Point3D
// only std::out_of_range; any other exception escapes and is a finding.
// A NUL byte ends the text, as it does for every caller.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "utils/qepoint.h"

using halvern_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* const c = text.c_str();
    const bool hasComma = std::string(c).find(',') != std::string::npos;

    try {
        const qel::Point2D p(c);
        // Without a comma there is at most one field: (0, 0) or (NaN, NaN).
        if (!hasComma) check((p.x == 0.0 && p.y == 0.0) || p.isNan(), "Point2D without comma gave two values");
        (void)p.str();
        (void)p.hash();
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }

    try {
        const qel::Point3D p(c);
        // A value counts only when a comma follows a first one.
        if (!hasComma) {
            check(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z), "Point3D without comma is not all NaN");
        }
        (void)p.str();
        (void)p.hash();
        (void)p.hash2D();
    } catch (const std::out_of_range&) {
    }
    return 0;
}
