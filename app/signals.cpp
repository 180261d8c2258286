#include "signals.h"

#include <signal.h>

#include <atomic>

#include "mapdoc/staging.h"

namespace halvern {

namespace {

// Written by the handler on whatever thread the signal lands, read by the
// run's thread: a lock-free atomic is safe for both.
std::atomic<int> receivedSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void recordSignal(int sig) {
    int none = 0;
    if (receivedSignal.compare_exchange_strong(none, sig)) return;
    // The second signal: end now, but leave no staging folder behind. A save
    // that is making its folder or putting its files in place finishes
    // first (the run then ends on the first signal, moments later).
    if (mapdoc::abandon_staged_saves() == mapdoc::SaveStop::busy) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // Delivered once the handler returns, with the default action.
    raise(sig);
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // The handler runs with all three blocked, so two signals at once still
    // count as a first and a second.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    // SA_RESTART: reads and writes in progress go on instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A write to a closed pipe then fails with EPIPE, which only standard
    // output's stream notices.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

int interruptSignal() { return receivedSignal.load(); }

void stop_if_interrupted() {
    if (const int sig = interruptSignal()) throw RunInterrupted("Interrupted by " + signalName(sig) + ": the run stopped");
}

std::string signalName(int sig) {
    if (sig == SIGINT) return "SIGINT";
    if (sig == SIGTERM) return "SIGTERM";
    if (sig == SIGHUP) return "SIGHUP";
    return "signal " + std::to_string(sig);
}

}  // namespace halvern
