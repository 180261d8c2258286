// The option scanner: the input is split at NUL bytes into the words behind
// the program word, as the system hands them to the program. The scanner
// must end on any words, and what it leaves for the run must lie in the
// ranges the run relies on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options.h"

using halvern_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"halvern"};
    std::string word;
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[k]));
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    halvern::Settings settings;
    std::ostringstream out;
    const std::optional<int> exitCode =
        halvern::parseOptions(static_cast<int>(argv.size()), argv.data(), settings, out);
    if (exitCode) {
        check(*exitCode == halvern::kExitSuccess || *exitCode == halvern::kExitInvalidFaultEdge,
              "an exit code the options do not give");
        check(!out.str().empty(), "the program ended without a word");
    } else {
        check(settings.cornerWeight >= 4 && settings.cornerWeight <= 256, "corner weight outside 4..256");
        check(settings.faultEdgeLevel >= -1 && settings.faultEdgeLevel <= 4, "fault edge level outside -1..4");
        check(!settings.outputFileName.empty(), "empty output name");
        check(settings.mockPointsCount != 0, "mock point count 0");
        check(out.str().empty(), "the options wrote text and let the run start");
    }
    return 0;
}
