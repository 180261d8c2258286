#include "signals.h"

#include <signal.h>

#include <atomic>

namespace halvern {

namespace {

// Written by the handler on whatever thread the signal lands, read by the
// run's thread: a lock-free atomic is safe for both.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordSignal(int sig) { receivedSignal.store(sig); }

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: reads and writes in progress go on instead of failing with
    // EINTR; SA_RESETHAND: a second signal takes its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return receivedSignal.load(); }

std::string signalName(int sig) {
    if (sig == SIGINT) return "SIGINT";
    if (sig == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(sig);
}

}  // namespace halvern
