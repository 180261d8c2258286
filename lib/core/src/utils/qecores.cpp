/*
 * Estimates how many cores the process may use by combining the scheduler affinity mask with
 * cgroup CPU quotas read from /proc and /sys. quota_cores walks each cgroup directory up to its
 * mount and turns cpu.max (v2) or the cfs quota and period files (v1) into whole cores.
 * usable_cores caps the affinity count by that quota and never returns less than 1. Any read or
 * parse failure becomes 0, meaning no limit is known.
 */
#include "utils/qecores_priv.h"
#include "utils/qecores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qel::detail {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// A whole decimal integer, nothing else; false otherwise.
bool read_integer(std::string_view s, std::int64_t& value) {
    s = trim(s);
    // An empty string or a word such as max fails here, and the callers turn that failure into 0,
    // meaning no limit.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// Rounds up, so a partial core counts as a whole one: quota 150000 and period 100000 give 1 + 1 =
// 2. Non-positive values, such as the v1 quota -1, give 0. The result is capped at 2^20.
unsigned quota_to_cores(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return 0;
    const std::int64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<std::int64_t>(cores, 1 << 20));
}

// A missing or unreadable file yields an empty text, which the parsers read as 0.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The smallest non-zero value of `cores(dir)` from `start` up to `root`:
// a parent's quota limits every group below it.
template <typename Cores>
unsigned tightest_up_to(const std::filesystem::path& root, const std::filesystem::path& start, Cores cores) {
    unsigned best = 0;
    // For example, root /sys/fs/cgroup and start /sys/fs/cgroup/a/b check b, then a, then the root
    // itself. The walk then stops, because that path is no longer than root's; the second test
    // stops at the filesystem root.
    for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
        const unsigned c = cores(dir);
        if (c != 0 && (best == 0 || c < best)) best = c;
        if (dir.native().size() <= root.native().size() || dir == dir.parent_path()) break;
    }
    return best;
}

}  // namespace

unsigned cores_from_cpu_max(std::string_view text) {
    text = trim(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return 0;
    std::int64_t quota = 0, period = 0;
    if (!read_integer(text.substr(0, space), quota) || !read_integer(text.substr(space + 1), period)) return 0;
    return quota_to_cores(quota, period);
}

unsigned cores_from_cfs(std::string_view quota, std::string_view period) {
    std::int64_t q = 0, p = 0;
    if (!read_integer(quota, q) || !read_integer(period, p)) return 0;
    return quota_to_cores(q, p);
}

unsigned affinity_cores() {
    // Masks beyond CPU_SETSIZE need a larger set; grow until it fits.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
        // The set is sized for cpus CPUs, from 1024 doubling up to 65536. EINVAL from
        // sched_getaffinity means the set is too small, so the loop retries; any other error gives
        // 0.
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return static_cast<unsigned>(count);
        if (errno != EINVAL) return 0;
    }
    return 0;
}

unsigned quota_cores() {
    // Lines of /proc/self/cgroup: "0::/path" (v2) or "N:cpu,cpuacct:/path" (v1).
    std::istringstream lines(read_text("/proc/self/cgroup"));
    unsigned best = 0;
    const auto keep = [&best](unsigned c) {
        if (c != 0 && (best == 0 || c < best)) best = c;
    };
    for (std::string line; std::getline(lines, line);) {
        const std::size_t a = line.find(':');
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        // The cgroup path is absolute. relative_path drops its leading slash, because joining an
        // absolute path onto the mount would replace the mount instead of extending it.
        const std::filesystem::path relative = std::filesystem::path(path).relative_path();
        // Empty controllers mark a v2 line, and both the plain and the unified mount are tried. On
        // v1 lines, the commas around the controllers make cpu match only as a whole name:
        // cpu,cpuacct matches and cpuset does not.
        if (controllers.empty()) {
            for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
                keep(tightest_up_to(mount, std::filesystem::path(mount) / relative,
                                    [](const std::filesystem::path& d) {
                                        return cores_from_cpu_max(read_text(d / "cpu.max"));
                                    }));
            }
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                keep(tightest_up_to(mount, std::filesystem::path(mount) / relative,
                                    [](const std::filesystem::path& d) {
                                        return cores_from_cfs(read_text(d / "cpu.cfs_quota_us"),
                                                              read_text(d / "cpu.cfs_period_us"));
                                    }));
            }
        }
    }
    return best;
}

unsigned usable_cores() {
    unsigned cores = affinity_cores();
    if (cores == 0) cores = std::thread::hardware_concurrency();
    const unsigned quota = quota_cores();
    // The quota caps the count. If neither the affinity mask nor hardware_concurrency gave a
    // number, the quota alone is used.
    if (quota != 0) cores = cores == 0 ? quota : std::min(cores, quota);
    return cores == 0 ? 1 : cores;
}

std::size_t threads_for_work(std::size_t threads, std::size_t work, std::size_t min_work_per_thread) {
    // For example, threads 8, work 1000 and a minimum of 300 give worth 3, and so 3 threads. Work
    // below the minimum gives 1, a minimum of 0 gives all threads, and threads 0 still gives 1.
    const std::size_t worth = min_work_per_thread == 0 ? threads : work / min_work_per_thread;
    return std::clamp<std::size_t>(std::min(threads, worth), 1, std::max<std::size_t>(threads, 1));
}

}  // namespace qel::detail

namespace qel {

unsigned usable_cores() { return detail::usable_cores(); }

}  // namespace qel
