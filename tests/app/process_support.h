#pragma once
// Runs the halvern program as a process and collects what it writes. The
// words go to execv unchanged, so blanks, line feeds, empty words and bytes
// that are not UTF-8 reach the program as they are. A test can also follow
// the child while it runs: read its standard output up to a marker, send it
// a signal, then collect the rest and its exit status. Optionally the child
// runs as an unprivileged user (when the test runs as root, so that file
// permissions bind it), under a file-size limit (writes beyond it fail, as
// on a full disk) or a memory limit, or with its standard output closed
// from the start (as by `halvern ... | head -1`).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace halvern_test {

inline const std::string kBinary = HALVERN_BINARY_DIR "/app/halvern";

struct ProcessResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // as waitpid reports it: -1 from main arrives as 255
};

// The user and group "nobody" on Debian.
inline constexpr uid_t kUnprivilegedId = 65534;

// The program for an unprivileged child: a copy in the system's temporary
// folder, which every user may enter, since the build may sit in a folder
// only the test's own user may enter (a checkout in a private temporary
// folder). Made once per test program and removed at its exit.
inline const std::string& unprivilegedBinary() {
    struct Copy {
        std::filesystem::path path;
        Copy() : path(std::filesystem::temp_directory_path() / ("halvern-unprivileged-" + std::to_string(getpid()))) {
            std::filesystem::copy_file(kBinary, path, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
        }
        ~Copy() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    static const Copy copy;
    static const std::string text = copy.path.string();
    return text;
}

struct ChildOptions {
    std::string programWord = "halvern";  // argv[0]
    std::string workDir;
    bool unprivileged = false;  // as root: the child drops to kUnprivilegedId
    long fileSizeLimit = -1;    // bytes; -1: none
    long memoryLimit = -1;      // bytes of address space; -1: none
    bool outputClosed = false;  // nobody reads standard output: writes to it fail with SIGPIPE or EPIPE
    std::vector<std::string> environment;  // NAME=value words added to the test's own environment
};

class Child {
public:
    Child(const std::vector<std::string>& words, const ChildOptions& options) {
        const bool dropPrivileges = options.unprivileged && geteuid() == 0;
        const std::string& binary = dropPrivileges ? unprivilegedBinary() : kBinary;
        int outPipe[2];
        int errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0) ADD_FAILURE() << "pipe failed";
        std::vector<std::string> all{options.programWord};
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (std::string& w : all) argv.push_back(w.data());
        argv.push_back(nullptr);
        // Made before the fork: the child of a threaded process may not allocate.
        std::vector<std::string> variables = options.environment;
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);

        pid_ = fork();
        if (pid_ == 0) {
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(errPipe[1], STDERR_FILENO);
            close(outPipe[0]);
            close(outPipe[1]);
            close(errPipe[0]);
            close(errPipe[1]);
            if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
            if (dropPrivileges) {
                if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)
                    _exit(125);
            }
            if (options.fileSizeLimit >= 0) {
                // Ignored signals stay ignored across exec: an oversized
                // write then fails with EFBIG instead of ending the process.
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
            }
            if (options.memoryLimit >= 0) {
                rlimit limit{};
                getrlimit(RLIMIT_AS, &limit);
                limit.rlim_cur = static_cast<rlim_t>(options.memoryLimit);
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(123);
            }
            // The program must cope with SIGPIPE itself, whatever the test's
            // own disposition.
            if (options.outputClosed) ::signal(SIGPIPE, SIG_DFL);
            execve(binary.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(outPipe[1]);
        close(errPipe[1]);
        fds_[0] = outPipe[0];
        fds_[1] = errPipe[0];
        if (options.outputClosed) {
            close(fds_[0]);
            fds_[0] = -1;
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }

    // Reads both pipes until standard output holds the marker; false when
    // the child closed its output first.
    bool readOutputUntil(const std::string& marker) {
        while (result_.out.find(marker) == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }

    // Reads both pipes, a little at a time, until the condition holds; false
    // when the child closed its output first and the condition still fails.
    template <typename Condition>
    bool waitUntil(Condition condition) {
        while (!condition()) {
            if (!readSome(1)) return condition();
        }
        return true;
    }

    void signal(int sig) const { kill(pid_, sig); }
    pid_t pid() const { return pid_; }

    // Reads the rest of both pipes and waits for the child's end.
    ProcessResult wait() {
        while (readSome()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
        return result_;
    }

private:
    // One poll over the open pipes (waiting at most timeoutMs, -1: until
    // something arrives); false when both are closed.
    bool readSome(int timeoutMs = -1) {
        pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        if (poll(polled, 2, timeoutMs) < 0) return errno == EINTR;
        std::string* sinks[2] = {&result_.out, &result_.err};
        for (int k = 0; k < 2; ++k) {
            if (fds_[k] < 0 || polled[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds_[k], buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds_[k]);
                fds_[k] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    bool waited_ = false;
    ProcessResult result_;
};

inline ProcessResult runChild(const std::vector<std::string>& words, const ChildOptions& options) {
    Child child(words, options);
    return child.wait();
}

// Runs the program with argv = {program word, words...} in the folder
// workDir (the caller's folder when empty) and collects what it writes.
inline ProcessResult runHalvern(const std::string& programWord, const std::vector<std::string>& words,
                                const std::string& workDir = {}) {
    ChildOptions options;
    options.programWord = programWord;
    options.workDir = workDir;
    return runChild(words, options);
}


// Whether the save left its staging folder (or a file of it) anywhere under
// the folder.
inline bool holdsStagingFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.path().filename().string().rfind(".halvern-save-", 0) == 0) return true;
    return false;
}

// Standard output of a shell command; empty when it could not run.
inline std::string shell_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace halvern_test
