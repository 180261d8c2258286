// SIGINT and SIGTERM stop a run: sent while the iteration runs, or while the
// output is being saved, the program stops, says so, exits with 128 + the
// signal's number and leaves no output file under the output name (a
// previous one stays as it was) and no staging folder of the save.
//
// Each case waits until the run has reached its phase before it sends the
// signal: the line "Start interpolations:" shows the iteration; the save's
// staging folder beside the output shows the save (a contour step of 0.02
// over the sample's 150 units of depth traces some 7 000 contour lines, so
// the save has plenty to write).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

enum class Phase { Iterating, Saving };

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
        {"SIGTERM while iterating, over a previous output", kEndlessIteration, Phase::Iterating, SIGTERM, true},
        {"SIGTERM while saving", kLongSave, Phase::Saving, SIGTERM, false},
        {"SIGINT while saving", kLongSave, Phase::Saving, SIGINT, false},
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
        const bool reached = c.phase == Phase::Iterating
                                 ? child.readOutputUntil("Start interpolations:")
                                 : child.waitUntil([&dir] { return holdsStagingFolder(dir.path()); });
        ASSERT_TRUE(reached) << "the run ended before its phase";
        child.signal(c.sig);
        const ProcessResult r = child.wait();

        EXPECT_EQ(r.exitCode, 128 + c.sig) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        const std::string name = c.sig == SIGINT ? "SIGINT" : "SIGTERM";
        const std::string said =
            c.phase == Phase::Iterating
                ? "Interrupted by " + name + ": the run stopped; nothing was written to out.gpkg\n"
                : "Can't save map document out.gpkg: abandoned before the written file was put in place\n";
        EXPECT_TRUE(r.out.ends_with(said)) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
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
    } cases[] = {
        {"SIGTERM while reading /dev/zero", "/dev/zero", SIGTERM},
        {"SIGINT while waiting on a silent pipe", fifo, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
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
                             ": the run stopped; nothing was written\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.gpkg"));
    }
    close(writer);
}

}  // namespace
