#pragma once
// The options record of the command-line tool, its option table and the
// scanner that fills the record from the program's words.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

// The -d rectangle. The defaults (all -1) form no valid rectangle: the run
// takes it only when x1 > x0 and y1 > y0.
struct AreaBounds {
    double x0 = -1.0;
    double y0 = -1.0;
    double x1 = -1.0;
    double y1 = -1.0;
};

struct Settings {
    std::string sourcePointFileName;
    std::string targetAreaFileName;
    std::string breaklineFileName;
    std::string faultFileName;
    std::string outputFileName = "output.grd";
    bool useMockPoints = false;
    std::int64_t mockPointsCount = 200;
    std::uint64_t xNodesCount = 101;
    std::int64_t yNodesCount = 101;
    double xGridSize = std::numeric_limits<double>::quiet_NaN();
    double yGridSize = std::numeric_limits<double>::quiet_NaN();
    std::int32_t estimateFactor = 0;
    std::int16_t cornerWeight = 64;
    std::int64_t maxIteration = 20000;
    double residual = 0.0001;
    double fillValue = 0.0;
    bool useMultiThreads = true;
    std::int8_t faultEdgeLevel = -1;  // -1: not set
    double contourStep = 5.0;
    std::int32_t contourMarkStep = 5;
    std::int32_t insertTimes = 1;
    std::int32_t smoothTimes = 0;
    AreaBounds area;
    // The value of the last -d as it was given, so that the run can name a
    // rectangle it cannot use (fewer than four numbers leave `area` as it
    // was); empty when -d was not given.
    std::string areaText;
};

// hasArg values of OptionEntry.
inline constexpr int kNoArgument = 0;
inline constexpr int kRequiredArgument = 1;
inline constexpr int kOptionalArgument = 2;

struct OptionEntry {
    const char* name;  // long name without "--"; null in the terminating row
    int hasArg;        // kNoArgument, kRequiredArgument or kOptionalArgument
    int* flag;         // always null, never read
    int value;         // the short letter returned on a match; 0 in the terminating row
};

// 25 rows, then the terminating row.
extern const OptionEntry optionTable[26];

// Every letter of the table, a colon behind those that take a value. Only the
// look-ahead for optional values reads it, and there each of its characters
// counts, the colons and the question mark included. "p:" must be there too,
// or "-n -p 2" would hand "-p" to -n as its value.
inline constexpr char shortOptionString[] = "s:t:c:b:a:d:x:y:X:Y:i:r:f:e:w:m:o:n:u:g:p:l:v:h?";

// Lower-cased values of -m that switch multi-threading on.
inline constexpr std::array<std::string_view, 4> onParams{"on", "1", "true", "yes"};

inline constexpr char versionText[] = "1.0.0";
inline constexpr char faultEdgeLevelMessage[] =
    "Invalid param, the fault edge level must between 0 and 4, default is 0";

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;            // run succeeded, or help / version shown
inline constexpr int kExitRunFailed = 1;          // the run failed or could not be started
inline constexpr int kExitInvalidFaultEdge = -1;  // -l outside 0..4 (255 to the shell)

// atoi without its undefined overflow: leading white space skipped, an
// optional sign, the longest run of digits; values beyond int saturate at
// INT_MIN / INT_MAX; 0 when there is no number.
int textToInt(const char* text);

// atof through strtod, which defines what atof leaves open: beyond the range
// of double it gives +-HUGE_VAL (infinity), below it a denormal or 0.
double textToDouble(const char* text);

// pystring's split: with a non-empty separator, every separator cuts and
// empty pieces are kept ("1,,3" gives three pieces).
std::vector<std::string> splitString(const std::string& text, const std::string& separator,
                                     int maxSplit);

// One option word per call. optIndex is the index of the last word consumed
// (0 before the first call; word 0 is the program's own word); value receives
// the option's value or null. Returns -1 when no word is left, the matched
// row's letter, or 0 when no row matches (the word is ignored).
int nextOption(int argc, const char* const argv[], const char* shortOptions,
               const OptionEntry* table, int& optIndex, const char*& value);

// The version line and the usage text. A null program word prints as empty.
void printUsage(const char* programWord, std::ostream& out);

// Fills settings from the words, later options overwriting earlier ones.
// Help, version and an invalid fault edge level end the program: their text
// goes to out and the exit code comes back; otherwise nothing is returned
// and the run may start.
std::optional<int> parseOptions(int argc, const char* const argv[], Settings& settings,
                                std::ostream& out);

// The whole program behind main(): parse, then the run, which reports on out
// and warns on err. Returns the exit code.
int runProgram(int argc, const char* const argv[], std::ostream& out, std::ostream& err);

}  // namespace halvern
