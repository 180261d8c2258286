#pragma once
// Internal to the library: how many cores this process may actually use, for
// sizing thread pools and fan-outs. The hardware thread count overstates it
// under an affinity mask (taskset, cpusets) or a container's CPU quota, and
// more threads than cores only add switching.

#include <cstddef>
#include <string_view>

namespace qel::detail {

// Cores allowed by a cgroup v2 "cpu.max" text ("<quota> <period>" or
// "max <period>"): quota / period rounded up; 0 when unlimited or unreadable.
unsigned cores_from_cpu_max(std::string_view text);
// Cores allowed by the cgroup v1 pair cpu.cfs_quota_us / cpu.cfs_period_us
// (quota -1 = unlimited); 0 when unlimited or unreadable.
unsigned cores_from_cfs(std::string_view quota, std::string_view period);

// Cores in the calling thread's affinity mask; 0 when it cannot be read.
unsigned affinity_cores();
// The tightest CPU quota of the process's cgroup and its parents, in cores;
// 0 when there is none or it cannot be read.
unsigned quota_cores();

// The cores the process may run on: the affinity mask (or the hardware
// thread count when it cannot be read), capped by the CPU quota; at least 1.
unsigned usable_cores();

// Threads worth starting for `work` units when each thread should get at
// least `min_work_per_thread` of them: between 1 and `threads`.
std::size_t threads_for_work(std::size_t threads, std::size_t work, std::size_t min_work_per_thread);

}  // namespace qel::detail
