// The halvern program run as a process: exact standard output and exit code
// for each argument vector of the option scanner. Every run that gets past
// the options stops at its first step, the sample file, which does not exist
// in the empty working folder; its message shows the name that arrived.

#include "app/process_support.h"
#include "app/usage_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using halvern_test::kBinary;
using halvern_test::ProcessResult;
using halvern_test::runHalvern;

// One run of the program: the argument vector and the exact standard output and exit code it must
// produce.
struct CliCase {
    // A label for the case, printed in failure traces ahead of the bracketed words.
    const char* why;
    std::vector<std::string> words;
    std::string out;
    int exitCode;
};

// Passes only when kBinary names a file this process may execute; on failure the message shows
// that path.
TEST(HalvernProcess, BinaryExists) { ASSERT_EQ(access(kBinary.c_str(), X_OK), 0) << kBinary; }

TEST(HalvernProcess, EveryExitPathPrintsItsTextAndCode) {
    // The usage text is built for the word "halvern" because that same word is passed to
    // runHalvern as the program's name below.
    const std::string usage = halvern_test::expectedUsage("halvern");
    const std::string version = "1.0.0\n";
    const std::string& faultEdge = halvern_test::kFaultEdgeMessage;
    // The sample-open failure with an empty name is what any run reaching its first step without
    // -s prints.
    const std::string noRun = halvern_test::sampleOpenFailure("");
    // Order matters: "-l 9" before "-v" ends with the fault message, "-v" first ends with the
    // version, so the first deciding option wins.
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
        {"-l last sets 0", {"-s", "p.csv", "-l"}, halvern_test::sampleOpenFailure("p.csv"), 1},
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
        {"a name that is not UTF-8", {"-s", "\xff\xfe.csv", "-a", "\xc3("},
         halvern_test::sampleOpenFailure("\xff\xfe.csv"), 1},
    };
    // An empty working folder, so no sample file can be found and every run past the options stops
    // with exit code 1.
    const halvern_test::TempDir empty;
    for (const CliCase& c : cases) {
        std::string trace = c.why;
        // Each word is wrapped in brackets so an empty word shows as [] and a blank one as [ ].
        for (const std::string& w : c.words) trace += " [" + w + "]";
        SCOPED_TRACE(trace);
        const ProcessResult r = runHalvern("halvern", c.words, empty.str());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Standard error stays empty in every case; all messages are expected on standard output.
        EXPECT_EQ(r.err, "");
    }
}

TEST(HalvernProcess, UsageNamesTheProgramByItsOwnWord) {
    // Here the binary's path itself is the program word, so the usage text must repeat that path.
    const ProcessResult r = runHalvern(kBinary, {"-h"});
    EXPECT_EQ(r.out, halvern_test::expectedUsage(kBinary));
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
