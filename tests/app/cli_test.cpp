// The halvern program run as a process: exact standard output and exit code
// for each argument vector. The words go to execv unchanged, so blanks, line
// feeds, empty words and bytes that are not UTF-8 reach the program as they are.

#include "app/usage_text.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

const std::string kBinary = HALVERN_BINARY_DIR "/app/halvern";

struct ProcessResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // as waitpid reports it: -1 from main arrives as 255
};

// Runs the program with argv = {program word, words...}; reads both pipes
// together so that neither can fill up and stall the child.
ProcessResult runHalvern(const std::string& programWord, const std::vector<std::string>& words) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) ADD_FAILURE() << "pipe failed";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programWord.c_str()));
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        execv(kBinary.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    return result;
}

struct CliCase {
    const char* why;
    std::vector<std::string> words;
    std::string out;
    int exitCode;
};

TEST(HalvernProcess, BinaryExists) { ASSERT_EQ(access(kBinary.c_str(), X_OK), 0) << kBinary; }

TEST(HalvernProcess, EveryExitPathPrintsItsTextAndCode) {
    const std::string usage = halvern_test::expectedUsage("halvern");
    const std::string version = "1.0.0\n";
    const std::string& faultEdge = halvern_test::kFaultEdgeMessage;
    const std::string& noRun = halvern_test::kRunUnavailable;
    const CliCase cases[] = {
        {"no option: the run would start", {}, noRun, 1},
        {"-v", {"-v"}, version, 0},
        {"--version", {"--version"}, version, 0},
        {"-h", {"-h"}, usage, 0},
        {"-?", {"-?"}, usage, 0},
        {"--help", {"--help"}, usage, 0},
        {"lone dash", {"-"}, usage, 0},
        {"dash and blank", {"- "}, usage, 0},
        {"dash and line feed", {"-\n"}, usage, 0},
        {"bare word", {"points.csv"}, usage, 0},
        {"empty word where an option belongs", {""}, usage, 0},
        {"-n 1e-3: 1e-3 is scanned as a bare word", {"-n", "1e-3"}, usage, 0},
        {"unknown option: its value is a bare word", {"-q", "5"}, usage, 0},
        {"-l 5", {"-l", "5"}, faultEdge, 255},
        {"-l -1", {"-l", "-1"}, faultEdge, 255},
        {"-l 260 is not wrapped into 8 bits", {"-l", "260"}, faultEdge, 255},
        {"-l 9 before -v", {"-l", "9", "-v"}, faultEdge, 255},
        {"-v before -l 9", {"-v", "-l", "9"}, version, 0},
        {"-l last sets 0", {"-s", "p.csv", "-l"}, noRun, 1},
        {"-l 4", {"-l", "4"}, noRun, 1},
        {"two dashes ignored", {"--"}, noRun, 1},
        {"--fault=x ignored", {"--fault=x"}, noRun, 1},
        {"-x101 -y", {"-x101", "-y"}, noRun, 1},
        {"-x saturates", {"-x", "5000000000"}, noRun, 1},
        {"-w clamps", {"-w", "1000"}, noRun, 1},
        {"-m words", {"-m", "OFF"}, noRun, 1},
        {"-d with an empty piece", {"-d", "1,,3,4"}, noRun, 1},
        {"-d with three pieces", {"-d", "0,0,100"}, noRun, 1},
        {"-d with five pieces", {"-d", "0,0,100,50,7"}, noRun, 1},
        {"-o with an empty word", {"-o", ""}, noRun, 1},
        {"a name that is not UTF-8", {"-s", "\xff\xfe.csv", "-a", "\xc3("}, noRun, 1},
    };
    for (const CliCase& c : cases) {
        std::string trace = c.why;
        for (const std::string& w : c.words) trace += " [" + w + "]";
        SCOPED_TRACE(trace);
        const ProcessResult r = runHalvern("halvern", c.words);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "");
    }
}

TEST(HalvernProcess, UsageNamesTheProgramByItsOwnWord) {
    const ProcessResult r = runHalvern(kBinary, {"-h"});
    EXPECT_EQ(r.out, halvern_test::expectedUsage(kBinary));
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
