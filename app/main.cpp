#include "options.h"
#include "signals.h"

#include <malloc.h>

#include <iostream>

int main(int argc, char* argv[]) {
    // The run's grid-sized matrices (8 MB and more on 1001 x 1001 nodes) come
    // and go stage by stage. glibc would raise its mmap threshold after the
    // first is freed and serve the later ones from the heap, which keeps
    // their pages after they are freed; a fixed threshold maps and unmaps
    // each, so the peak memory is what the stages hold at once.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    halvern::installInterruptHandlers();
    const int exitCode = halvern::runProgram(argc, argv, std::cout, std::cerr);
    // A signal that came too late to stop anything (the output was already
    // in place) leaves the run's own result.
    if (const int sig = halvern::interruptSignal(); sig != 0 && exitCode != halvern::kExitSuccess) {
        return halvern::interruptExitCode(sig);
    }
    return exitCode;
}
