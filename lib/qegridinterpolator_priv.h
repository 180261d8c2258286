#pragma once
// Internal helpers shared by the interpolator's stages.

#include <cstddef>
#include <utility>

namespace qel {

// Task count of a stage's fan-out: hardware threads * 1.5, truncated, at least 1.
std::size_t task_count(unsigned hardwareThreads);
// Range [first, end) of task i of `tasks` over [0, n); the last takes the rest.
std::pair<std::size_t, std::size_t> task_range(std::size_t n, std::size_t tasks, std::size_t i);

}  // namespace qel
