#include "options.h"
#include "signals.h"

#include <iostream>

int main(int argc, char* argv[]) {
    halvern::installInterruptHandlers();
    const int exitCode = halvern::runProgram(argc, argv, std::cout, std::cerr);
    // A signal that came too late to stop anything (the output was already
    // in place) leaves the run's own result.
    if (const int sig = halvern::interruptSignal(); sig != 0 && exitCode != halvern::kExitSuccess) {
        return halvern::interruptExitCode(sig);
    }
    return exitCode;
}
