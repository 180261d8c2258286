#pragma once
// SIGINT and SIGTERM stop a run cleanly. The handler only records the
// signal; the run polls it, stops the interpolator's iteration, abandons the
// save before the written file would replace the output (no output file, no
// staging folder left), and the program exits with 128 + the signal's
// number, as a shell reports a program that a signal ended. The first signal
// puts the default action back, so a second one ends the program at once.

#include <string>

namespace halvern {

// Installs the handlers for SIGINT and SIGTERM.
void installInterruptHandlers();

// The signal received since the handlers were installed; 0 when none.
int interruptSignal();

inline bool interrupted() { return interruptSignal() != 0; }

// "SIGINT", "SIGTERM", or "signal <n>".
std::string signalName(int sig);

// The program's exit code after the signal sig.
inline int interruptExitCode(int sig) { return 128 + sig; }

}  // namespace halvern
