// The DAT reader through the discontinuity files (see discontinuity_fuzz.h).
#include "discontinuity_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return halvern_fuzz::fuzzDiscontinuityFile(data, size, ".dat");
}
