// The task count and the row ranges of the set-up stages' fan-out.

#include "qefanout_priv.h"

namespace qel {

std::size_t task_count(unsigned hardwareThreads) {
    const auto tasks = static_cast<std::size_t>(static_cast<double>(hardwareThreads) * 1.5);
    return tasks == 0 ? 1 : tasks;
}

std::pair<std::size_t, std::size_t> task_range(std::size_t n, std::size_t tasks, std::size_t i) {
    const std::size_t size = n / tasks;
    const std::size_t first = i * size;
    return {first, i + 1 == tasks ? n : first + size};
}

}  // namespace qel
