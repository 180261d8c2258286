#include "options.h"
#include "out_of_memory.h"
#include "qematrix.h"
#include "signals.h"

#include <malloc.h>

#include <cstdlib>
#include <iostream>
#include <new>

// The standard allocation, which also records the size of a request that
// fails, so that the run can say how much it asked for. Every form that
// takes memory from malloc is replaced, so that each delete matches its new
// (the aligned forms stay the library's, with their own pairs). Large
// requests are advised onto huge pages: each is mapped anew (see main), and
// its first touch would otherwise fault every 4 kB. Not under the
// sanitizers, whose own forms check that pairing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

void* allocate(std::size_t size) {
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) {
            qel::detail::advise_huge_pages(p, size);
            return p;
        }
        if (const std::new_handler handler = std::get_new_handler()) {
            handler();
            continue;
        }
        halvern::note_failed_allocation(size);
        throw std::bad_alloc();
    }
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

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
        // At once: a save the signal abandoned may still be writing on its
        // own thread, into files that no longer exist.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(halvern::interruptExitCode(sig));
    }
    return exitCode;
}
