// SIGINT, SIGTERM and SIGHUP stop a run: sent while the iteration runs,
// while the grid is smoothed, while contours are traced, or while the output
// is being saved, the program stops within a few seconds (instead of the
// minutes the stage would take), says so, exits with 128 + the signal's
// number and leaves no output file under the output name (a previous one
// stays as it was) and no staging folder of the save.
//
// Each case waits until the run has reached its phase before it sends the
// signal: the line "Start interpolations:" shows the iteration; the line
// "Output file:" that the document building follows shows the smoothing
// (100 000 passes) or the tracing (100 000 points inserted per segment, a
// minute of work); the save's staging folder beside the output shows the
// save (a contour step of 0.02 over the sample's 150 units of depth traces
// some 7 000 contour lines, so the save has plenty to write).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/process_support.h"

namespace {

using halvern_test::Child;
using halvern_test::ChildOptions;
using halvern_test::holdsStagingFolder;
using halvern_test::ProcessResult;
using halvern_test::TempDir;

const std::string kSample = HALVERN_SOURCE_DIR "/examples/sample_points.csv";

// A run that would take minutes: a residual it cannot reach, a huge pass
// limit.
const std::vector<std::string> kEndlessIteration = {"-s", kSample, "-x", "51", "-e", "1", "-r", "1e-300",
                                                    "-i", "1000000000", "-n", "0", "-o", "out.gpkg"};
const std::vector<std::string> kLongSave = {"-s", kSample, "-x", "11", "-n", "0.02", "-o", "out.gpkg"};
const std::vector<std::string> long_smoothing = {"-s", kSample, "-x", "101", "-p", "100000", "-o", "out.gpkg"};
const std::vector<std::string> long_tracing = {"-s", kSample, "-x", "51", "-g", "100000", "-o", "out.gpkg"};

// Far beyond what any stop should take, far below what each stage takes
// when it is not stopped.
constexpr auto stop_bound = std::chrono::seconds(10);

enum class Phase { Iterating, Building, Saving };

struct InterruptCase {
    const char* why;
    std::vector<std::string> words;
    Phase phase;
    int sig;
    bool previousOutput;  // an out.gpkg exists before the run
};

// The names in the folder, sorted: after an interrupted run the folder must
// hold what it held before, so no temporary file of any name is left.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HalvernInterrupt, StopsWithoutLeavingOutputOrStaging) {
    const InterruptCase cases[] = {
        {"SIGTERM while iterating", kEndlessIteration, Phase::Iterating, SIGTERM, false},
        {"SIGINT while iterating", kEndlessIteration, Phase::Iterating, SIGINT, false},
        {"SIGHUP (a closed terminal) while iterating", kEndlessIteration, Phase::Iterating, SIGHUP, false},
        {"SIGTERM while iterating, over a previous output", kEndlessIteration, Phase::Iterating, SIGTERM, true},
        {"SIGINT while smoothing", long_smoothing, Phase::Building, SIGINT, false},
        {"SIGHUP while smoothing over a previous output", long_smoothing, Phase::Building, SIGHUP, true},
        {"SIGINT while tracing contours", long_tracing, Phase::Building, SIGINT, false},
        {"SIGTERM while tracing contours", long_tracing, Phase::Building, SIGTERM, false},
        {"SIGTERM while saving", kLongSave, Phase::Saving, SIGTERM, false},
        {"SIGINT while saving", kLongSave, Phase::Saving, SIGINT, false},
        {"SIGHUP while saving", kLongSave, Phase::Saving, SIGHUP, false},
        {"SIGTERM while saving over a previous output", kLongSave, Phase::Saving, SIGTERM, true},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        const std::filesystem::path output = dir.path() / "out.gpkg";
        if (c.previousOutput) dir.write("out.gpkg", "previous output");
        ChildOptions options;
        options.workDir = dir.str();
        Child child(c.words, options);
        const bool reached = c.phase == Phase::Iterating ? child.readOutputUntil("Start interpolations:")
                             : c.phase == Phase::Building
                                 ? child.readOutputUntil("Output file: ")
                                 : child.waitUntil([&dir] { return holdsStagingFolder(dir.path()); });
        ASSERT_TRUE(reached) << "the run ended before its phase";
        const auto sent = std::chrono::steady_clock::now();
        child.signal(c.sig);
        const ProcessResult r = child.wait();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, stop_bound);

        const std::string tail = r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_EQ(r.exitCode, 128 + c.sig) << tail;
        const std::string name = c.sig == SIGINT ? "SIGINT" : c.sig == SIGTERM ? "SIGTERM" : "SIGHUP";
        const std::string stopped = "Interrupted by " + name + ": the run stopped; nothing was written to out.gpkg\n";
        // A save whose file is already written is abandoned just before it
        // would replace the output.
        const std::string abandoned =
            "Can't save map document out.gpkg: abandoned before the written file was put in place\n";
        EXPECT_TRUE(r.out.ends_with(stopped) || (c.phase == Phase::Saving && r.out.ends_with(abandoned))) << tail;
        if (c.previousOutput) {
            EXPECT_EQ(contents(output), "previous output");
        } else {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        EXPECT_FALSE(holdsStagingFolder(dir.path()));
        const std::vector<std::string> before =
            c.previousOutput ? std::vector<std::string>{"out.gpkg"} : std::vector<std::string>{};
        EXPECT_EQ(namesIn(dir.path()), before) << "the folder holds something the run left";
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
}

// A second signal during the save ends the program at once, but the staging
// folder goes with it.
TEST(HalvernInterrupt, ASecondSignalDuringTheSaveLeavesNoStagingFolder) {
    const TempDir dir;
    ChildOptions options;
    options.workDir = dir.str();
    Child child(kLongSave, options);
    ASSERT_TRUE(child.waitUntil([&dir] { return holdsStagingFolder(dir.path()); })) << "the run ended before its save";
    child.signal(SIGINT);
    child.signal(SIGTERM);
    const ProcessResult r = child.wait();
    // Ended by the second signal, or by the first when the run stopped
    // before the second came (the two may arrive in either order).
    const std::vector<int> endings = {-1000 - SIGINT, -1000 - SIGTERM, 128 + SIGINT, 128 + SIGTERM};
    EXPECT_NE(std::find(endings.begin(), endings.end(), r.exitCode), endings.end()) << r.exitCode;
    EXPECT_FALSE(holdsStagingFolder(dir.path()));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// A staging folder that a killed save left (SIGKILL leaves no chance to clean
// up) goes at the next save of the same output; one of a process that still
// runs, one for another output, and one without an owner's record stay.
TEST(HalvernInterrupt, TheNextSaveSweepsTheStagingFolderOfAKilledSave) {
    const TempDir dir;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const auto leave = [&dir, &host](const std::string& folder, pid_t pid, const std::string& output) {
        std::filesystem::create_directories(dir.path() / folder / "scratch");
        dir.write(folder + "/out.gpkg", "half a GeoPackage");
        if (pid > 0) dir.write(folder + "/.owner", std::to_string(pid) + "\n" + host + "\n" + output + "\n");
    };
    leave(".halvern-save-killed", gone, "out.gpkg");
    leave(".halvern-save-living", getpid(), "out.gpkg");
    leave(".halvern-save-othername", gone, "other.gpkg");
    leave(".halvern-save-noowner", 0, "out.gpkg");

    ChildOptions options;
    options.workDir = dir.str();
    const ProcessResult r = halvern_test::runChild({"-s", kSample, "-x", "11", "-o", "out.gpkg"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".halvern-save-living", ".halvern-save-noowner",
                                                             ".halvern-save-othername", "out.gpkg"}));
}

// Without a signal the same long save completes: the cases above were
// stopped by theirs.
TEST(HalvernInterrupt, TheLongSaveCompletesWhenLeftAlone) {
    const TempDir dir;
    ChildOptions options;
    options.workDir = dir.str();
    const ProcessResult r = halvern_test::runChild(kLongSave, options);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "out.gpkg"));
}

// Whether the program (not the test's fork before its exec, which shares the
// test's descriptors) has the file open: its descriptors in /proc.
bool holdsOpen(pid_t pid, const std::string& file) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    if (std::filesystem::read_symlink(proc + "/exe", error).filename() != "halvern") return false;
    const std::filesystem::path wanted = std::filesystem::canonical(file, error);
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(fd.path(), ignored) == wanted) return true;
    }
    return false;
}

// While the samples are read, a signal ends the run too: an endless input
// (/dev/zero, one line without end) and a pipe that never sends a byte. The
// reader keeps no more than a bounded line in memory meanwhile.
TEST(HalvernInterrupt, StopsWhileReadingAnEndlessInput) {
    const TempDir dir;
    const std::string fifo = (dir.path() / "silent.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so the reader sees no end of the file.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const struct {
        const char* why;
        std::string source;
        int sig;
        bool busy;  // read without a pause: the program is never inside a blocking call
    } cases[] = {
        {"SIGTERM while reading /dev/zero", "/dev/zero", SIGTERM, true},
        {"SIGINT while waiting on a silent pipe", fifo, SIGINT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer defers a signal that lands outside a blocking call
        // and, about one run in four under load, never runs the handler of a
        // thread busy reading /dev/zero (its flag still 0 after minutes);
        // the release and AddressSanitizer builds run this case.
        if (c.busy) continue;
#endif
        ChildOptions options;
        options.workDir = dir.str();
        Child child({"-s", c.source, "-x", "11", "-o", "out.gpkg"}, options);
        // The run prints nothing before the samples are read: it is reading
        // once it holds the file open.
        const bool reading = child.waitUntil([&] { return holdsOpen(child.pid(), c.source); });
        ASSERT_TRUE(reading) << "the run ended before it read";
        child.signal(c.sig);
        const ProcessResult r = child.wait();
        const std::string name = c.sig == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_EQ(r.exitCode, 128 + c.sig) << r.out << r.err;
        EXPECT_EQ(r.out, "Interrupted by " + name + " while reading " + c.source +
                             ": the run stopped; nothing was written to out.gpkg\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.gpkg"));
    }
    close(writer);
}

}  // namespace
