#pragma once
// The fan-out of the set-up stages: a range of work split into launch-async
// tasks, hardware threads * 1.5 of them.

#include <cstddef>
#include <exception>
#include <future>
#include <utility>
#include <vector>

namespace qel {

// Task count of a stage's fan-out: hardware threads * 1.5, truncated, at least 1.
std::size_t task_count(unsigned hardwareThreads);
// Range [first, end) of task i of `tasks` over [0, n); the last takes the rest.
std::pair<std::size_t, std::size_t> task_range(std::size_t n, std::size_t tasks, std::size_t i);

// Runs body(task, first, end) over the `tasks` ranges of [0, n), one
// launch-async task each, waits for all of them in start order and returns
// the sum of their results; the first exception leaves once every task has
// finished.
template <typename Body>
std::size_t fan_out(std::size_t n, std::size_t tasks, Body body) {
    std::vector<std::future<std::size_t>> futures;
    futures.reserve(tasks);
    for (std::size_t t = 0; t < tasks; ++t) {
        const auto [first, end] = task_range(n, tasks, t);
        futures.push_back(std::async(std::launch::async, [&body, t, first = first, end = end] {
            return static_cast<std::size_t>(body(t, first, end));
        }));
    }
    std::size_t total = 0;
    std::exception_ptr error;
    for (auto& f : futures) {
        try {
            total += f.get();
        } catch (...) {
            if (!error) error = std::current_exception();
        }
    }
    if (error) std::rethrow_exception(error);
    return total;
}

}  // namespace qel
