// The task count, the row ranges and the threads of the set-up stages'
// fan-out.

#include "qefanout_priv.h"

#include "utils/qecores_priv.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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

namespace {

// Threads started as fan-outs first ask for them and kept for every later
// one: a run sets up some ten grids with several fan-outs each, and a new
// thread per task (a stack to map, fault in and unmap) cost more than the
// work of a small grid's stage. With the caller, no more run than the
// process has cores: a kept thread's stack, thread-local storage and
// allocation arena stay with the process. Fan-outs of several callers
// share the threads; each caller takes tasks of its own fan-out too, so it
// ends even while every thread serves another.
class FanOutThreads {
public:
    void run(std::size_t count, const std::function<void(std::size_t)>& task) {
        if (count == 0) return;
        Batch batch{&task, count, 0, count, {}};
        {
            std::lock_guard<std::mutex> lock(mutex);
            grow(std::min(count, cores) - 1);
            open.push_back(&batch);
        }
        wake.notify_all();
        std::unique_lock<std::mutex> lock(mutex);
        while (batch.next < batch.count) {
            const std::size_t k = take(batch);
            lock.unlock();
            task(k);
            lock.lock();
            --batch.unfinished;
        }
        batch.done.wait(lock, [&batch] { return batch.unfinished == 0; });
    }

private:
    struct Batch {
        const std::function<void(std::size_t)>* task;
        std::size_t count;
        std::size_t next;        // the first task not yet taken
        std::size_t unfinished;  // tasks not yet ended
        std::condition_variable done;
    };

    // The next task of `batch`, under `mutex`; a batch leaves the queue once
    // its last task is taken.
    std::size_t take(Batch& batch) {
        const std::size_t k = batch.next++;
        if (batch.next == batch.count) open.erase(std::find(open.begin(), open.end(), &batch));
        return k;
    }

    // At least `wanted` threads, under `mutex`. The threads are never
    // joined: they wait for work until the process ends, when a fan-out of
    // another thread may still be running. Where no more can start, the
    // callers run the remaining tasks.
    void grow(std::size_t wanted) {
        while (threads < wanted) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                return;
            }
            ++threads;
        }
    }

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !open.empty(); });
            Batch& batch = *open.front();
            const std::size_t k = take(batch);
            lock.unlock();
            (*batch.task)(k);
            lock.lock();
            // The batch lives until its caller has seen this.
            if (--batch.unfinished == 0) batch.done.notify_one();
        }
    }

    const std::size_t cores = detail::usable_cores();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Batch*> open;  // fan-outs with tasks not yet taken, oldest first
    std::size_t threads = 0;
};

}  // namespace

namespace detail {

void run_fanned(std::size_t count, const std::function<void(std::size_t)>& task) {
    // Never destroyed, as its threads are never joined.
    static FanOutThreads* const threads = new FanOutThreads;
    threads->run(count, task);
}

}  // namespace detail

}  // namespace qel
