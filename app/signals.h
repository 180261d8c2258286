#pragma once
// SIGINT, SIGTERM and SIGHUP (a closed terminal) stop a run cleanly. The
// handler only records the signal; every stage of the run polls it, stops
// the interpolator's iteration, abandons the save before the written file
// would replace the output (no output file, no staging folder left), and the
// program exits with 128 + the signal's number, as a shell reports a program
// that a signal ended. A second signal ends the program at once, after it
// has removed the staging folder of a save under way (unless that save is
// just putting its files in place; the run then ends right after it).
// SIGPIPE is ignored: a report that cannot be printed (standard output
// closed early) does not cost the document.

#include <stdexcept>
#include <string>

namespace halvern {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE.
void installInterruptHandlers();

// The signal received since the handlers were installed; 0 when none.
int interruptSignal();

inline bool interrupted() { return interruptSignal() != 0; }

// The run stopped on a signal; the message names the signal, and the run
// adds that nothing was written to its output.
class RunInterrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws RunInterrupted when a signal asked the run to stop. Every stage
// calls it often enough to end the run within about a second.
void stop_if_interrupted();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal <n>".
std::string signalName(int sig);

// The program's exit code after the signal sig.
inline int interruptExitCode(int sig) { return 128 + sig; }

}  // namespace halvern
