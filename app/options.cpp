/*
 * Parses the command-line words into a Settings record and hands it to the gridding run.
 * nextOption scans one word per call against optionTable, and parseOptions converts each value by
 * its letter, returning early for help, version or a bad fault edge level. runProgram then
 * preloads GDAL only when a file the run touches needs it, converts the names to wide text and
 * copies the settings into RunArguments for runGridding. RunArguments keeps only pointers into
 * those wide strings, so the strings must outlive the call.
 */
#include "options.h"

#include "fault_document.h"
#include "mapdoc/document.h"
#include "output.h"
#include "run.h"
#include "textconv.h"
#include "utils/qetext.h"

#include <pystring/pystring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>

namespace halvern {

// nextOption searches these rows in order and stops at the first whose letter or long name
// matches. The two help rows share a name, so --help always returns 'h' and only -? returns '?'.
// The row with a null name ends the search.
const OptionEntry optionTable[26] = {
    {"source-point-file", kRequiredArgument, nullptr, 's'},
    {"target-area-file", kRequiredArgument, nullptr, 't'},
    {"mock-points-count", kRequiredArgument, nullptr, 'c'},
    {"breakline", kRequiredArgument, nullptr, 'b'},
    {"fault", kRequiredArgument, nullptr, 'a'},
    {"x-nodes-count", kRequiredArgument, nullptr, 'x'},
    {"y-nodes-count", kRequiredArgument, nullptr, 'y'},
    {"x-grid-size", kRequiredArgument, nullptr, 'X'},
    {"y-grid-size", kRequiredArgument, nullptr, 'Y'},
    {"max-iteration", kRequiredArgument, nullptr, 'i'},
    {"residual", kRequiredArgument, nullptr, 'r'},
    {"fill-value", kRequiredArgument, nullptr, 'f'},
    {"estimate-factor", kRequiredArgument, nullptr, 'e'},
    {"corner-weight", kRequiredArgument, nullptr, 'w'},
    {"multi-thread", kRequiredArgument, nullptr, 'm'},
    {"output-file", kRequiredArgument, nullptr, 'o'},
    {"contour-step", kOptionalArgument, nullptr, 'n'},
    {"contour-mark-step", kOptionalArgument, nullptr, 'u'},
    {"insert-times", kOptionalArgument, nullptr, 'g'},
    {"smooth-times", kOptionalArgument, nullptr, 'p'},
    {"fault-edge-level", kOptionalArgument, nullptr, 'l'},
    {"area", kOptionalArgument, nullptr, 'd'},
    {"version", kNoArgument, nullptr, 'v'},
    {"help", kNoArgument, nullptr, 'h'},
    {"help", kNoArgument, nullptr, '?'},
    {nullptr, 0, nullptr, 0},
};

namespace {

// The usage text; "%s" stands for the program word. The first line has no
// break before "Options:".
constexpr const char* kUsageLines[] = {
    "Usage: %s [options...]Options:\n",
    "\n",
    "Source data parameters:\n",
    "\t -s, --source-point-file          Source random point file\n",
    "\t -t, --target-area-file           Target gridding point file, will use points range while not specified this optional\n",
    "\t -c, --mock-points-count          Use mock random points, default is 200\n",
    "\t -b, --breakline                  Breakline file, big or complex may delayed or failed iterative processes\n",
    "\t -a, --fault                      Fault file, big or complex may delayed or failed iterative processes\n",
    "\n",
    "Iteration parameters:\n",
    "\t -x, --x-nodes-count              X coordinate grid nodes count, default is 101\n",
    "\t -y, --y-nodes-count              Y coordinate grid nodes count, default is 101\n",
    "\t -X, --x-grid-size                X coordinate grid size, setup up this param will update x node count automatically\n",
    "\t -Y, --y-grid-size                Y coordinate grid size, setup up this param will update y node count automatically\n",
    "\t -i, --max-iteration              Max iteration for interpolation, default is 20000\n",
    "\t -r, --residual                   Residual for iteration, default is 0.0001\n",
    "\t                                  Eps Max = Residual * (zMax - zMin)\n",
    "\t -f, --fill-value                 Fill value for gridding nan node, default is 0.0\n",
    "\t -e, --estimate-factor            Use special scale factor to estimate the grid, help to output smooth result\n",
    "\t                                  default is 0, auto detect estimate factor for surface estimate\n",
    "\t -w, --corner-weight              Corner weight which help to output smooth result\n",
    "\t                                  default is 64, should between 4~256\n",
    "\t -m, --multi-thread               Use multi-thread to iteration [on/off], default is on\n",
    "\t                                  Multi-thread can speed up iteration, but the finial result may have some gap with single thread.\n",
    "\n",
    "\t -d, --area                       Set area\n",
    "Output parameters:\n",
    "\t -o, --output-file                Output grid file, default is output.grd\n",
    "\t -l, --fault-edge-level           Added fault mark to output file, the level(0-4) will make fault edge different, default not added\n",
    "\n",
    "\t -n, --contour-step               Set contour step\n",
    "\t -u, --contour-mark-step\t\t\tSet contour mark\n",
    "\t -g, --insert-times\t\t\t\tSet contour insert times\n",
    "\t -p, --smooth-times\t\t\t\tSet gird smooth times\n",
    "Other parameters:\n",
    "\t -h, --help                       print this help and exit\n",
    "\t -?, --help                       print this help and exit\n",
    "\t -v, --version                    print version and exit\n",
};

// A value given to an optional-value option is taken back when it looks like
// the next option: two characters or more, and the second one is "-" or any
// character of the short-option string.
bool looksLikeOption(const char* word, const char* shortOptions) {
    // Guards the read of word[1]: an empty word or a single character such as "-" is always kept
    // as a value. For "-n -p", word[1] is 'p', which is in the short-option string, so "-p" is
    // left for the next call.
    if (word[0] == '\0' || word[1] == '\0') return false;
    return word[1] == '-' || std::strchr(shortOptions, word[1]) != nullptr;
}

}  // namespace

int textToInt(const char* text) { return qel::str_to_int(text); }

double textToDouble(const char* text) {
    // A null pointer reads as 0.0. parseOptions passes the empty text for a missing value, which
    // strtod also reads as 0.0.
    if (text == nullptr) return 0.0;
    return std::strtod(text, nullptr);
}

std::vector<std::string> splitString(const std::string& text, const std::string& separator,
                                     int maxSplit) {
    std::vector<std::string> pieces;
    // A maxSplit of -1 sets no limit, so every comma of the -d text cuts.
    pystring::split(text, pieces, separator, maxSplit);
    return pieces;
}

int nextOption(int argc, const char* const argv[], const char* shortOptions,
               const OptionEntry* table, int& optIndex, const char*& value) {
    value = nullptr;
    // optIndex is the last word consumed, so the next word is optIndex + 1, and none is left once
    // optIndex reaches argc - 1. With argc 1, holding only the program word, the first call
    // returns -1.
    if (optIndex >= argc - 1) return -1;
    const char* word = argv[++optIndex];

    // Only the second character of a word decides what it is: -x101 is the
    // option x, and its value is the next word.
    std::string longName;
    bool hasLongName = false;
    int shortLetter = 0;
    if (word[0] == '-') {
        if (word[1] == '-') {
            longName = word + 2;
            hasLongName = true;
        } else if (word[1] == ' ' || word[1] == '\n') {
            longName = "help";
            hasLongName = true;
        } else {
            shortLetter = static_cast<unsigned char>(word[1]);
        }
    }
    // A lone "-" or a bare word where an option belongs asks for the usage.
    if (!hasLongName && shortLetter == 0) {
        longName = "help";
        hasLongName = true;
    }

    const OptionEntry* row = table;
    for (; row->name != nullptr; ++row) {
        // A long name must equal the whole row name: "--he" or "--output-file=a" matches nothing,
        // and the call returns 0.
        if ((shortLetter != 0 && row->value == shortLetter) || (hasLongName && longName == row->name)) {
            break;
        }
    }
    // An unknown word consumes no value, so the word after it is read as the next option.
    if (row->name == nullptr) return 0;

    const bool wordLeft = optIndex < argc - 1;
    // A required value takes the next word whatever it looks like, so "-o -x" sets the output to
    // "-x". When the option is the last word, value stays null and the letter is still returned.
    if (row->hasArg == kRequiredArgument && wordLeft) {
        value = argv[++optIndex];
    } else if (row->hasArg == kOptionalArgument && wordLeft) {
        value = argv[++optIndex];
        // Stepping optIndex back hands the word to the next call, which reads it as an option.
        if (looksLikeOption(value, shortOptions)) {
            value = nullptr;
            --optIndex;
        }
    }
    return row->value;
}

void printUsage(const char* programWord, std::ostream& out) {
    const std::string program = programWord != nullptr ? programWord : "";
    out << program << ": " << versionText << '\n';
    for (const char* line : kUsageLines) {
        const std::string_view text = line;
        // Only the first "%s" of a line is replaced, and only the first line has one, giving e.g.
        // "Usage: halvern [options...]Options:".
        const auto slot = text.find("%s");
        if (slot == std::string_view::npos) {
            out << text;
        } else {
            out << text.substr(0, slot) << program << text.substr(slot + 2);
        }
    }
}

std::optional<int> parseOptions(int argc, const char* const argv[], Settings& settings,
                                std::ostream& out) {
    // Starting at 0 makes the first call read argv[1]; argv[0] is used only by the usage text.
    int optIndex = 0;
    const char* rawValue = nullptr;
    for (;;) {
        const int letter = nextOption(argc, argv, shortOptionString, optionTable, optIndex, rawValue);
        if (letter == -1) return std::nullopt;
        // An option without a value reads the empty text.
        const std::string value = rawValue != nullptr ? rawValue : "";
        const char* text = value.c_str();
        switch (letter) {
            case 's':
                settings.sourcePointFileName = value;
                break;
            case 't':
                settings.targetAreaFileName = value;
                break;
            case 'c': {
                settings.useMockPoints = true;
                const int count = textToInt(text);
                // An explicit 0, a missing value or a non-number all give 0 from textToInt and
                // fall back to 200. A negative count is stored as given.
                settings.mockPointsCount = count == 0 ? 200 : count;
                break;
            }
            case 'b':
                settings.breaklineFileName = value;
                break;
            case 'a':
                settings.faultFileName = value;
                break;
            case 'x':
                // Widened with its sign: a negative count arrives as a huge one,
                // which the run refuses.
                settings.xNodesCount = static_cast<std::uint64_t>(static_cast<std::int64_t>(textToInt(text)));
                break;
            case 'y':
                settings.yNodesCount = textToInt(text);
                break;
            case 'X':
                settings.xGridSize = textToDouble(text);
                break;
            case 'Y':
                settings.yGridSize = textToDouble(text);
                break;
            case 'i':
                settings.maxIteration = textToInt(text);
                break;
            case 'r':
                settings.residual = textToDouble(text);
                break;
            case 'f':
                settings.fillValue = textToDouble(text);
                break;
            case 'e':
                settings.estimateFactor = textToInt(text);
                break;
            case 'w':
                // Weights outside 4..256 are clamped instead of refused: -w 1000 becomes 256, and
                // -w 0 or a non-number becomes 4.
                settings.cornerWeight = static_cast<std::int16_t>(std::clamp(textToInt(text), 4, 256));
                break;
            case 'm': {
                // Lowercasing lets "ON" or "Yes" match. Any other value, the empty one included,
                // sets useMultiThreads to false.
                const std::string lowered = qel::str_to_lower(value);
                settings.useMultiThreads =
                    std::find(onParams.begin(), onParams.end(), lowered) != onParams.end();
                break;
            }
            case 'o':
                // An -o with no value resets the name to the default instead of leaving it empty.
                settings.outputFileName = value.empty() ? "output.grd" : value;
                break;
            case 'n':
                settings.contourStep = textToDouble(text);
                break;
            case 'u':
                settings.contourMarkStep = textToInt(text);
                break;
            case 'g':
                settings.insertTimes = textToInt(text);
                break;
            case 'p':
                settings.smoothTimes = textToInt(text);
                break;
            case 'l': {
                // Tested before narrowing, so 260 fails instead of wrapping to 4.
                const int level = textToInt(text);
                // An -l with no value reads as 0 and is accepted. A bad level prints the message
                // on out and ends parsing with -1.
                if (level < 0 || level > 4) {
                    out << faultEdgeLevelMessage << '\n';
                    return kExitInvalidFaultEdge;
                }
                settings.faultEdgeLevel = static_cast<std::int8_t>(level);
                break;
            }
            case 'd': {
                const std::string strArea = value;
                settings.areaText = strArea;
                const std::vector<std::string> vec = splitString(strArea, ",", -1);
                // Fewer than four pieces leave the previous area as it was, while areaText still
                // records the text; pieces beyond the fourth are ignored. "0,0,100,50" gives x0 0,
                // y0 0, x1 100, y1 50, and in "0,,100,50" the empty piece reads as y0 0.
                if (vec.size() >= 4) {
                    settings.area.x0 = textToDouble(vec[0].c_str());
                    settings.area.y0 = textToDouble(vec[1].c_str());
                    settings.area.x1 = textToDouble(vec[2].c_str());
                    settings.area.y1 = textToDouble(vec[3].c_str());
                }
                break;
            }
            // Returning here leaves every word after -v or -h unread.
            case 'v':
                out << versionText << '\n';
                return kExitSuccess;
            case 'h':
            case '?':
                printUsage(argc > 0 ? argv[0] : nullptr, out);
                return kExitSuccess;
            default:
                break;  // an unknown option is ignored
        }
    }
}

namespace {

// Whether the run will read or save a file through GDAL: an output other
// than the Surfer text grid or a picture, a fault file of a vector format,
// a border file other than BLN, ZVD or DAT. Names as the run takes them.
bool runNeedsGdal(const Settings& settings) {
    // The names are stripped of surrounding white space before the tests. A fault or border name
    // that isNoFile accepts is never checked for its format.
    const std::string output = pystring::strip(settings.outputFileName);
    const std::string fault = pystring::strip(settings.faultFileName);
    const std::string border = pystring::strip(settings.breaklineFileName);
    return mapdoc::saveNeedsGdal(output) ||
           (!isNoFile(fault) && isVectorFaultDocument(fault)) ||
           (!isNoFile(border) && mapdoc::readNeedsGdal(border));
}

}  // namespace

int runProgram(int argc, const char* const argv[], std::ostream& out, std::ostream& err) {
    Settings settings;
    if (const std::optional<int> exitCode = parseOptions(argc, argv, settings, out)) {
        return *exitCode;
    }
    // GDAL loads while the run reads and grids its samples; a run that
    // does not need it never loads it.
    std::optional<mapdoc::GdalPreload> gdalPreload;
    // The preload object lives until runProgram returns, so it spans the whole run.
    if (runNeedsGdal(settings)) gdalPreload.emplace();
    // The names travel as wide text, as the run takes them; the conversion
    // gives every byte back unchanged.
    const std::wstring sourcePointFile = platform::toWString(settings.sourcePointFileName);
    const std::wstring faultFile = platform::toWString(settings.faultFileName);
    const std::wstring borderFile = platform::toWString(settings.breaklineFileName);
    const std::wstring outputFile = platform::toWString(settings.outputFileName);

    RunArguments args;
    args.sourcePointFile = sourcePointFile.c_str();
    args.faultFile = faultFile.c_str();
    args.borderFile = borderFile.c_str();
    args.xNodesCount = settings.xNodesCount;
    // maxIteration holds an int from textToInt, so the round trip through uint32 gives the same
    // value back: -1 goes to 4294967295 and back to -1.
    args.maxIteration = static_cast<int>(static_cast<std::uint32_t>(settings.maxIteration));
    args.residual = settings.residual;
    args.fillValue = settings.fillValue;
    args.faultEdgeLevel = settings.faultEdgeLevel;
    args.outputFile = outputFile.c_str();
    args.estimateFactor = settings.estimateFactor;
    args.cornerWeight = settings.cornerWeight;
    args.contourStep = settings.contourStep;
    args.contourMarkStep = settings.contourMarkStep;
    args.insertTimes = settings.insertTimes;
    args.smoothTimes = settings.smoothTimes;
    args.x0 = settings.area.x0;
    args.y0 = settings.area.y0;
    args.x1 = settings.area.x1;
    args.y1 = settings.area.y1;
    args.areaText = settings.areaText;
    return runGridding(args, out, err) ? kExitSuccess : kExitRunFailed;
}

}  // namespace halvern
