#pragma once
// Running out of memory, said plainly: which stage of the run it stopped
// and how much it asked for, instead of a bare std::bad_alloc.

#include <cstddef>
#include <string>

namespace halvern {

// Records the size of an allocation that failed; the program's operator new
// calls it before it throws std::bad_alloc.
void note_failed_allocation(std::size_t bytes) noexcept;

// "Out of memory while <stage>" and, when known, what the stage needed by
// the run's own estimate (neededBytes > 0) and the size of the request that
// failed.
std::string out_of_memory_message(const std::string& stage, double neededBytes = 0.0);

}  // namespace halvern
