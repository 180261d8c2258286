#pragma once
// A fixed group of threads that runs one share of work per thread together
// with the calling thread. It serves every pass of an iteration run (and
// the runs after it, qebandsweeper.cpp), so a pass costs two wake-ups of the
// group instead of a thread per task.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

class TaskPool {
public:
    // `threads` threads take part in every run, the caller included; 0 or 1
    // means the caller alone.
    explicit TaskPool(std::size_t threads) {
        const std::size_t helpers = threads > 1 ? threads - 1 : 0;
        workers.reserve(helpers);
        try {
            for (std::size_t n = 0; n < helpers; ++n) workers.emplace_back([this, n] { serve(n + 1); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~TaskPool() { stop(); }
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    std::size_t threads() const { return workers.size() + 1; }

    // Runs body(t) once on every thread t, the caller being thread 0, and
    // returns when all have ended: the same thread takes the same share on
    // every call, so a share's data stays in that thread's caches. If shares
    // throw, the exception of the lowest-numbered one is rethrown after every
    // share has ended.
    template <typename Body>
    void run_on_each(const Body& body) {
        const std::size_t count = threads();
        if (errors.size() < count) errors.resize(count);
        {
            std::lock_guard<std::mutex> lock(mutex);
            call = [](const void* job, std::size_t k) { (*static_cast<const Body*>(job))(k); };
            context = &body;
            busy = workers.size();
            ++generation;
        }
        wake.notify_all();
        drain(0);
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [this] { return busy == 0; });
        }
        for (std::size_t k = 0; k < count; ++k) {
            if (errors[k]) {
                std::exception_ptr error = errors[k];
                for (std::size_t n = k; n < count; ++n) errors[n] = nullptr;
                std::rethrow_exception(error);
            }
        }
    }

private:
    using Trampoline = void (*)(const void*, std::size_t);

    // Runs the thread's own share. Each share has one thread, so errors[t]
    // has one writer; the caller reads it after `done`.
    void drain(std::size_t self) {
        try {
            call(context, self);
        } catch (...) {
            errors[self] = std::current_exception();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers) worker.join();
    }

    void serve(std::size_t self) {
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping) return;
                seen = generation;
            }
            drain(self);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (--busy == 0) done.notify_one();
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> workers;
    // The job, published under `mutex` before the workers are woken.
    Trampoline call = nullptr;
    const void* context = nullptr;
    std::size_t generation = 0;
    std::size_t busy = 0;
    bool stopping = false;
    std::vector<std::exception_ptr> errors;
};

}  // namespace qel
