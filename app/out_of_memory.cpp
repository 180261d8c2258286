/*
 * Keeps the size of the last failed allocation in an atomic so that the error text can report it.
 * out_of_memory_message reads and clears that size, so a later message does not repeat a stale
 * one.
 */
#include "out_of_memory.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace halvern {

namespace {

std::atomic<std::size_t> failedAllocation{0};

std::string mebibytes(double bytes) {
    constexpr double mib = 1024.0 * 1024.0;
    // Rounds up, so a single byte reports as 1 MiB.
    return std::to_string(static_cast<std::uint64_t>(std::ceil(bytes / mib))) + " MiB";
}

}  // namespace

void note_failed_allocation(std::size_t bytes) noexcept { failedAllocation.store(bytes); }

std::string out_of_memory_message(const std::string& stage, double neededBytes) {
    std::string message = "Out of memory while " + stage;
    if (neededBytes > 0.0) message += ", which needs about " + mebibytes(neededBytes);
    if (const std::size_t failed = failedAllocation.exchange(0); failed > 0) {
        message += (neededBytes > 0.0 ? "; " : ": ") + std::string("a request for ") +
                   mebibytes(static_cast<double>(failed)) + " more failed";
    }
    return message;
}

}  // namespace halvern
