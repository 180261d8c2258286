#pragma once
// The fan-out of the set-up stages: a range of work split into tasks,
// hardware threads * 1.5 of them, run on threads kept for every fan-out.

#include <cstddef>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace qel {

// Task count of a stage's fan-out: hardware threads * 1.5, truncated, at least 1.
std::size_t task_count(unsigned hardwareThreads);
// Range [first, end) of task i of `tasks` over [0, n); the last takes the rest.
std::pair<std::size_t, std::size_t> task_range(std::size_t n, std::size_t tasks, std::size_t i);

namespace detail {
// Runs task(0), ..., task(count - 1) once each, as many at once as there are
// tasks and cores, on the fan-out's threads and the calling one, and returns
// once all have ended. `task` must not throw.
void run_fanned(std::size_t count, const std::function<void(std::size_t)>& task);
}  // namespace detail

// Runs body(task, first, end) over the `tasks` ranges of [0, n), up to one
// task a core at once, waits for all of them and returns the sum of their
// results; when tasks throw, the exception of the first in start order
// leaves once every task has finished.
template <typename Body>
std::size_t fan_out(std::size_t n, std::size_t tasks, Body body) {
    std::vector<std::size_t> results(tasks, 0);
    std::vector<std::exception_ptr> errors(tasks);
    detail::run_fanned(tasks, [&](std::size_t t) {
        const auto [first, end] = task_range(n, tasks, t);
        try {
            results[t] = static_cast<std::size_t>(body(t, first, end));
        } catch (...) {
            errors[t] = std::current_exception();
        }
    });
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
    std::size_t total = 0;
    for (const std::size_t r : results) total += r;
    return total;
}

}  // namespace qel
