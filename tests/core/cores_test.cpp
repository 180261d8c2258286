// The usable core count: quota texts of both cgroup versions, the affinity
// mask of the calling thread, and the thread count sized from the work.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

#include "utils/qecores_priv.h"

namespace {

using namespace qel::detail;

// Each text is a quota and a period in one string, and the expected count is the quota over the
// period, rounded up. For example, 150000 / 100000 = 1.5 gives 2. Zero stands for "max" and for
// every text that is malformed, empty, negative or has a zero period.
TEST(UsableCores, CpuMaxTexts) {
    struct Case {
        const char* text;
        unsigned cores;
        const char* why;
    } cases[] = {
        {"max 100000\n", 0, "unlimited"},
        {"200000 100000\n", 2, "two whole cores"},
        {"150000 100000", 2, "a part core rounds up"},
        {"50000 100000", 1, "half a core is one thread"},
        {"100000", 0, "no period"},
        {"", 0, "empty file"},
        {"abc 100000", 0, "not a number"},
        {"-1 100000", 0, "negative quota"},
        {"100000 0", 0, "zero period"},
        {"100000 100000 7", 0, "trailing field"},
    };
    // The case's why is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(cores_from_cpu_max(c.text), c.cores) << c.why;
}

// Here the quota and the period come as two separate texts. A quota of -1 reads as unlimited (0),
// 250000 / 100000 = 2.5 rounds up to 3, and an empty text for either one gives 0.
TEST(UsableCores, CfsTexts) {
    struct Case {
        const char* quota;
        const char* period;
        unsigned cores;
        const char* why;
    } cases[] = {
        {"-1\n", "100000\n", 0, "unlimited"},
        {"400000\n", "100000\n", 4, "four cores"},
        {"250000", "100000", 3, "a part core rounds up"},
        {"", "100000", 0, "no quota file"},
        {"300000", "", 0, "no period file"},
        {"x", "100000", 0, "not a number"},
    };
    for (const Case& c : cases) EXPECT_EQ(cores_from_cfs(c.quota, c.period), c.cores) << c.why;
}

// A thread pinned to one and then two of the process's CPUs counts just
// those; pinning a helper thread leaves the other tests' threads alone.
TEST(UsableCores, FollowTheAffinityMask) {
    cpu_set_t all;
    CPU_ZERO(&all);
    // Passing pid 0 reads the calling thread's own mask, and the CPUs set in it are the reference
    // list.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(affinity_cores(), cpus.size());
    // A quota can lower the usable count below the mask, but it must never raise it above.
    EXPECT_LE(usable_cores(), cpus.size());

    for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        // On a one-CPU machine the two-CPU round is skipped.
        if (count > cpus.size()) continue;
        SCOPED_TRACE(count);
        unsigned seen = 0, usable = 0;
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t k = 0; k < count; ++k) CPU_SET(cpus[k], &set);
            // If pinning fails, seen stays 0 and the check on seen below reports it.
            if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return;
            seen = affinity_cores();
            usable = usable_cores();
        });
        // Joining first makes the lambda's writes to seen and usable visible here.
        pinned.join();
        EXPECT_EQ(seen, count);
        EXPECT_GE(usable, 1u);
        EXPECT_LE(usable, count);
    }
}

// The cases fit work divided by per_thread, kept between one and threads. For example, 90601 /
// 40000 gives 2, 10201 / 40000 gives 1, and 1002001 / 40000 is capped at 8.
TEST(UsableCores, ThreadsForWork) {
    struct Case {
        std::size_t threads, work, per_thread, expected;
        const char* why;
    } cases[] = {
        {8, 101 * 101, 40000, 1, "a 101 x 101 sweep is not worth a second thread"},
        {8, 301 * 301, 40000, 2, "two full shares"},
        {8, 1001 * 1001, 40000, 8, "large grids use every core"},
        {3, 1001 * 1001, 40000, 3, "never more than the cores"},
        {8, 0, 40000, 1, "no work still runs on one thread"},
        {0, 1001 * 1001, 40000, 1, "no core count reads as one"},
        {4, 100, 0, 4, "no threshold keeps the count"},
    };
    for (const Case& c : cases) EXPECT_EQ(threads_for_work(c.threads, c.work, c.per_thread), c.expected) << c.why;
}

}  // namespace
