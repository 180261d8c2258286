#pragma once
// Helpers shared by the fuzz targets: the readers under test take file names,
// so each input is written to one scratch file per process (libFuzzer's
// workers are processes), and a broken invariant must stop the run loudly.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvern_fuzz {

// Reports a broken invariant and aborts, which libFuzzer records as a crash
// with its input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "halvern fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

// A private folder under TMPDIR (or /tmp), removed when the process ends
// normally; the file in it is rewritten for every input.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/halvern-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot create a scratch folder");
        folder_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Writes the bytes to "input" + extension in the folder; returns its path.
    std::string write(const std::uint8_t* data, std::size_t size, std::string_view extension) {
        std::string path = folder_ + "/input";
        path += extension;
        // Plain descriptors: a stream would allocate its buffer for every input.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot open the scratch file");
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = ::write(fd, data + written, size - written);
            if (n <= 0) fail("cannot write the scratch file");
            written += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) fail("cannot close the scratch file");
        return path;
    }

private:
    std::string folder_;
};

inline ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

}  // namespace halvern_fuzz
