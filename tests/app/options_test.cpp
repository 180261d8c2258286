/*
 * Tests the command-line layer: the text-to-number converters and the string splitter, the option
 * table, the scanner nextOption, parseOptions, and the usage and run entry points. nextOption is
 * called once per option, with one optIndex and value pair carried between calls, until it returns
 * -1. parseOptions drives that scan, fills a Settings record and decides whether the run ends,
 * returning an exit code and writing a fixed text when it does. Each parse case starts from a
 * default Settings, and a lambda applies the changes the words should make. The result is then
 * compared with the actual record field by field.
 */
#include "app/usage_text.h"
#include "options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <sstream>

namespace {

using halvern::Settings;

// ---------------------------------------------------------------- conversions

struct IntCase {
    const char* text;
    // The value textToInt must return. For text beyond int this is the saturated INT_MAX or
    // INT_MIN, a value std::atoi does not define.
    int expected;
    bool inIntRange;  // then std::atoi must agree exactly
    const char* why;
};

TEST(TextToInt, BehavesLikeAtoiAndSaturatesBeyondInt) {
    // The "260" row pairs with the "-l 260" parse case below. The converter must hand back the
    // whole int so that the fault-edge range check sees 260, not 260 mod 256 = 4, which lies in
    // the accepted 0..4 range.
    const IntCase cases[] = {
        {"", 0, true, "no number gives 0"},
        {"abc", 0, true, "no number gives 0"},
        {"  42abc", 42, true, "leading blanks skipped, longest prefix"},
        {"\t\n\v\f\r-17", -17, true, "every C-locale blank is skipped"},
        {"+8", 8, true, "explicit plus sign"},
        {"- 5", 0, true, "a blank after the sign ends the number"},
        {"+-5", 0, true, "only one sign"},
        {"1e3", 1, true, "no exponent in integers"},
        {"0x10", 0, true, "no hexadecimal"},
        {"007", 7, true, "leading zeros"},
        {"2147483647", INT_MAX, true, "largest int"},
        {"-2147483648", INT_MIN, true, "smallest int"},
        {"2147483648", INT_MAX, false, "one past INT_MAX saturates"},
        {"5000000000", INT_MAX, false, "-x 5000000000 must not wrap"},
        {"-2147483649", INT_MIN, false, "one past INT_MIN saturates"},
        {"-99999999999999999999999999", INT_MIN, false, "very long negative saturates"},
        {"260", 260, true, "the fault edge level is tested before narrowing"},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": \"" + c.text + "\"");
        EXPECT_EQ(halvern::textToInt(c.text), c.expected);
        // Only in-range rows are compared with std::atoi: the C standard leaves atoi undefined
        // when the number does not fit an int, so the saturating rows have no atoi answer to agree
        // with.
        if (c.inIntRange) {
            EXPECT_EQ(halvern::textToInt(c.text), std::atoi(c.text));
        }
    }
    // A null pointer must read as 0. The atoi comparison is skipped for it, because std::atoi
    // gives null no defined meaning.
    EXPECT_EQ(halvern::textToInt(nullptr), 0);
}

// Expected doubles are compared with ==. Each literal such as 0.001 is the same correctly rounded
// double that parsing "1e-3" yields.
TEST(TextToDouble, BehavesLikeAtofAndGivesInfinityBeyondDouble) {
    // On IEEE doubles HUGE_VAL is +infinity, so the two overflow rows compare against inf and
    // -inf.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double expected;
        const char* why;
    } cases[] = {
        {"", 0.0, "no number gives 0"},
        {"abc", 0.0, "no number gives 0"},
        {"  2.5x", 2.5, "leading blanks skipped, longest prefix"},
        {"1e-3", 0.001, "exponent"},
        {".5", 0.5, "no leading digit"},
        {"-9", -9.0, "sign"},
        {"1,5", 1.0, "the comma is no decimal mark"},
        {"1e999", inf, "overflow gives +HUGE_VAL"},
        {"-1e999", -inf, "overflow gives -HUGE_VAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": \"" + c.text + "\"");
        EXPECT_EQ(halvern::textToDouble(c.text), c.expected);
    }
    EXPECT_EQ(halvern::textToDouble(nullptr), 0.0);
}

// The third argument caps the number of splits. With -1 the text is cut at every separator. With 1
// it is cut only at the first comma, and the rest, commas included, becomes the last piece.
TEST(SplitString, KeepsEmptyPiecesAtEverySeparator) {
    using V = std::vector<std::string>;
    EXPECT_EQ(halvern::splitString("1,,3", ",", -1), (V{"1", "", "3"}));
    EXPECT_EQ(halvern::splitString("0,0,100,50,7", ",", -1), (V{"0", "0", "100", "50", "7"}));
    // A lone separator gives two empty pieces, and an empty input gives one empty piece rather
    // than an empty vector. So an empty or separator-only -d value yields one or two pieces, never
    // zero.
    EXPECT_EQ(halvern::splitString(",", ",", -1), (V{"", ""}));
    EXPECT_EQ(halvern::splitString("", ",", -1), (V{""}));
    EXPECT_EQ(halvern::splitString("a,b,c", ",", 1), (V{"a", "b,c"}));
}

// -------------------------------------------------------------------- table

TEST(OptionTable, HoldsTwentyFiveRowsThenTheTerminator) {
    // Letter k is the value row k must carry, so this string also fixes the row order. Rows 0..15
    // (s..o) take a required value, 16..21 (n..d) an optional one, and 22..24 (v, h, ?) none, as
    // the loops below check.
    const std::string letters = "stcbaxyXYirfewmonugpldvh?";
    for (std::size_t k = 0; k < letters.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_NE(halvern::optionTable[k].name, nullptr);
        EXPECT_EQ(halvern::optionTable[k].value, letters[k]);
        EXPECT_EQ(halvern::optionTable[k].flag, nullptr);
        // Every letter but the two help rows is in the short-option string.
        EXPECT_NE(std::string(halvern::shortOptionString).find(letters[k]), std::string::npos);
    }
    // Row 25, just past the 25 letters, must be the end row, with a null name and value 0.
    EXPECT_EQ(halvern::optionTable[25].name, nullptr);
    EXPECT_EQ(halvern::optionTable[25].value, 0);
    // Required values s..o, optional n..d, none for v, h, ?.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(halvern::optionTable[k].hasArg, halvern::kRequiredArgument);
    for (int k = 16; k < 22; ++k) EXPECT_EQ(halvern::optionTable[k].hasArg, halvern::kOptionalArgument);
    for (int k = 22; k < 25; ++k) EXPECT_EQ(halvern::optionTable[k].hasArg, halvern::kNoArgument);
}

// ------------------------------------------------------------------ scanner

struct Step {
    // The value nextOption must return: a table letter, 'h' for the words it treats as help, or 0
    // for a word it does not recognise.
    int letter;
    const char* value;  // null: no value
    int optIndex;       // after the call
};

struct ScanCase {
    const char* why;
    std::vector<const char*> words;  // word 0 is the program word
    std::vector<Step> steps;         // the final -1 is checked for every case
};

// Each case runs the scanner the way a caller's loop does. The same optIndex and value are passed
// to every call, and each step checks the returned letter, the value and where optIndex stopped.
TEST(NextOption, ScansTheWordsAsTheTableSays) {
    // The optional-value rule shows in these rows. The next word is taken unless it has a second
    // character that is a dash or appears anywhere in the short-option string (letters, ':' or
    // '?'). So "-5", "x" and "" are taken, while "1e-3", "5:", "3-" and "-p" are refused, and a
    // refused word is scanned next on its own. Words not starting with a dash, a lone dash, and a
    // dash followed by a blank or a line feed all give 'h'. A dash followed by a tab gives 0.
    const ScanCase cases[] = {
        {"nothing after the program word", {"prog"}, {}},
        {"only the second character counts: -x101 takes the next word", {"prog", "-x101", "-y"}, {{'x', "-y", 2}}},
        {"a required value is taken whatever it looks like", {"prog", "-x", "-h"}, {{'x', "-h", 2}}},
        {"a required value missing at the end", {"prog", "-s"}, {{'s', nullptr, 1}}},
        {"optional value taken", {"prog", "-n", "0.5"}, {{'n', "0.5", 2}}},
        {"optional value refused: its second character e is an option letter",
         {"prog", "-n", "1e-3"},
         {{'n', nullptr, 1}, {'h', nullptr, 2}}},
        {"optional value -5 taken: 5 is no option letter", {"prog", "-n", "-5"}, {{'n', "-5", 2}}},
        {"optional value refused: -x looks like an option", {"prog", "-n", "-x", "7"},
         {{'n', nullptr, 1}, {'x', "7", 3}}},
        {"optional value refused: a colon of the short-option string counts", {"prog", "-u", "5:"},
         {{'u', nullptr, 1}, {'h', nullptr, 2}}},
        {"optional value refused: the question mark counts", {"prog", "-g", "1?"},
         {{'g', nullptr, 1}, {'h', nullptr, 2}}},
        {"optional value refused: -p is an option, its letter must be in the string", {"prog", "-n", "-p", "2"},
         {{'n', nullptr, 1}, {'p', "2", 3}}},
        {"optional value refused: second character a dash", {"prog", "-p", "3-"},
         {{'p', nullptr, 1}, {'h', nullptr, 2}}},
        {"a one-character optional value is always taken", {"prog", "-p", "x"}, {{'p', "x", 2}}},
        {"an empty optional value is taken", {"prog", "-d", ""}, {{'d', "", 2}}},
        {"optional value missing at the end", {"prog", "-l"}, {{'l', nullptr, 1}}},
        {"no value for -v, the next word is scanned", {"prog", "-v", "x"}, {{'v', nullptr, 1}, {'h', nullptr, 2}}},
        {"lone dash is help", {"prog", "-"}, {{'h', nullptr, 1}}},
        {"dash and blank is help", {"prog", "- "}, {{'h', nullptr, 1}}},
        {"dash, blank and more is help", {"prog", "- x"}, {{'h', nullptr, 1}}},
        {"dash and line feed is help", {"prog", "-\n"}, {{'h', nullptr, 1}}},
        {"dash and tab is an unknown letter", {"prog", "-\t"}, {{0, nullptr, 1}}},
        {"bare word is help", {"prog", "bare"}, {{'h', nullptr, 1}}},
        {"empty word is help", {"prog", ""}, {{'h', nullptr, 1}}},
        {"--help", {"prog", "--help"}, {{'h', nullptr, 1}}},
        {"-? has its own row", {"prog", "-?"}, {{'?', nullptr, 1}}},
        {"--version", {"prog", "--version"}, {{'v', nullptr, 1}}},
        {"long names are case-sensitive", {"prog", "--HELP"}, {{0, nullptr, 1}}},
        {"two dashes alone match no row", {"prog", "--"}, {{0, nullptr, 1}}},
        {"--name=value matches no row", {"prog", "--fault=x.bln"}, {{0, nullptr, 1}}},
        {"long name with its value", {"prog", "--fault", "x.bln"}, {{'a', "x.bln", 2}}},
        {"long optional value refused like a short one", {"prog", "--contour-step", "-x", "3"},
         {{'n', nullptr, 1}, {'x', "3", 3}}},
        {"unknown letter ignored, its value then is a bare word", {"prog", "-q", "5"},
         {{0, nullptr, 1}, {'h', nullptr, 2}}},
        {"letters are case-sensitive", {"prog", "-X", "2", "-x", "3"}, {{'X', "2", 2}, {'x', "3", 4}}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.why);
        const int argc = static_cast<int>(c.words.size());
        // optIndex starts at the program word and ends each call on the last word consumed. For
        // example, -x in word 1 with its value in word 2 leaves 2, and -s at the end with no value
        // leaves 1.
        int optIndex = 0;
        // value starts non-null, so every expected null proves the call cleared it rather than
        // leaving it untouched.
        const char* value = "stale";
        for (const Step& step : c.steps) {
            // ASSERT ends the whole test on a wrong letter, because the later steps of a scan that
            // has gone off track would compare meaningless values.
            ASSERT_EQ(halvern::nextOption(argc, c.words.data(), halvern::shortOptionString,
                                          halvern::optionTable, optIndex, value),
                      step.letter);
            if (step.value == nullptr) {
                EXPECT_EQ(value, nullptr);
            } else {
                ASSERT_NE(value, nullptr);
                EXPECT_STREQ(value, step.value);
            }
            EXPECT_EQ(optIndex, step.optIndex);
        }
        // After the listed steps, every case must end with -1 and a cleared value, so a scanner
        // that returns an extra option fails here.
        EXPECT_EQ(halvern::nextOption(argc, c.words.data(), halvern::shortOptionString,
                                      halvern::optionTable, optIndex, value),
                  -1);
        EXPECT_EQ(value, nullptr);
    }
}

// With argc 0, the null word array must never be read: the scan ends at once.
TEST(NextOption, NoWordsAtAllEndsAtOnce) {
    int optIndex = 0;
    const char* value = nullptr;
    EXPECT_EQ(halvern::nextOption(0, nullptr, halvern::shortOptionString, halvern::optionTable,
                                  optIndex, value),
              -1);
    // An empty scan leaves optIndex where the caller set it.
    EXPECT_EQ(optIndex, 0);
}

// ------------------------------------------------------------- option loop

void expectSameSettings(const Settings& actual, const Settings& expected) {
    // The record is compared field by field, so a failure names the field that differs rather than
    // just the whole record.
    EXPECT_EQ(actual.sourcePointFileName, expected.sourcePointFileName);
    EXPECT_EQ(actual.targetAreaFileName, expected.targetAreaFileName);
    EXPECT_EQ(actual.breaklineFileName, expected.breaklineFileName);
    EXPECT_EQ(actual.faultFileName, expected.faultFileName);
    EXPECT_EQ(actual.outputFileName, expected.outputFileName);
    EXPECT_EQ(actual.useMockPoints, expected.useMockPoints);
    EXPECT_EQ(actual.mockPointsCount, expected.mockPointsCount);
    EXPECT_EQ(actual.xNodesCount, expected.xNodesCount);
    EXPECT_EQ(actual.yNodesCount, expected.yNodesCount);
    // NaN (the default) compares equal to NaN here.
    const auto sameDouble = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    EXPECT_PRED2(sameDouble, actual.xGridSize, expected.xGridSize);
    EXPECT_PRED2(sameDouble, actual.yGridSize, expected.yGridSize);
    EXPECT_EQ(actual.estimateFactor, expected.estimateFactor);
    EXPECT_EQ(actual.cornerWeight, expected.cornerWeight);
    EXPECT_EQ(actual.maxIteration, expected.maxIteration);
    EXPECT_EQ(actual.residual, expected.residual);
    EXPECT_EQ(actual.fillValue, expected.fillValue);
    EXPECT_EQ(actual.useMultiThreads, expected.useMultiThreads);
    EXPECT_EQ(actual.faultEdgeLevel, expected.faultEdgeLevel);
    EXPECT_EQ(actual.contourStep, expected.contourStep);
    EXPECT_EQ(actual.contourMarkStep, expected.contourMarkStep);
    EXPECT_EQ(actual.insertTimes, expected.insertTimes);
    EXPECT_EQ(actual.smoothTimes, expected.smoothTimes);
    EXPECT_EQ(actual.area.x0, expected.area.x0);
    EXPECT_EQ(actual.area.y0, expected.area.y0);
    EXPECT_EQ(actual.area.x1, expected.area.x1);
    EXPECT_EQ(actual.area.y1, expected.area.y1);
}

// These defaults are also the baseline of every parse case below, since each expected record
// starts as a default Settings.
TEST(Settings, DefaultsAreTheDocumentedOnes) {
    const Settings s;
    EXPECT_EQ(s.outputFileName, "output.grd");
    EXPECT_FALSE(s.useMockPoints);
    EXPECT_EQ(s.mockPointsCount, 200);
    // xNodesCount compares with an unsigned literal, and yNodesCount with a signed one. The -x -5
    // and -y -3 parse cases rely on that difference.
    EXPECT_EQ(s.xNodesCount, 101u);
    EXPECT_EQ(s.yNodesCount, 101);
    EXPECT_TRUE(std::isnan(s.xGridSize));
    EXPECT_TRUE(std::isnan(s.yGridSize));
    EXPECT_EQ(s.estimateFactor, 0);
    EXPECT_EQ(s.cornerWeight, 64);
    EXPECT_EQ(s.maxIteration, 20000);
    // This compares exactly against the literal 0.0001, so the default must be that same double.
    EXPECT_EQ(s.residual, 0.0001);
    EXPECT_EQ(s.fillValue, 0.0);
    EXPECT_TRUE(s.useMultiThreads);
    EXPECT_EQ(s.faultEdgeLevel, -1);
    EXPECT_EQ(s.contourStep, 5.0);
    EXPECT_EQ(s.contourMarkStep, 5);
    EXPECT_EQ(s.insertTimes, 1);
    EXPECT_EQ(s.smoothTimes, 0);
    EXPECT_EQ(s.area.x0, -1.0);
    EXPECT_EQ(s.area.y0, -1.0);
    EXPECT_EQ(s.area.x1, -1.0);
    EXPECT_EQ(s.area.y1, -1.0);
    EXPECT_TRUE(s.sourcePointFileName.empty() && s.targetAreaFileName.empty() &&
                s.breaklineFileName.empty() && s.faultFileName.empty());
}

// Selects the fixed text parseOptions must write to its stream: nothing, the usage text, the
// version line or the fault-edge message.
enum class Output { None, Usage, Version, FaultEdge };

struct ParseCase {
    const char* why;
    std::vector<const char*> words;  // after the program word "prog"
    std::optional<int> exitCode;     // nullopt: the run may start
    Output output;
    std::function<void(Settings&)> expect;  // turns the defaults into the expected record
};

// Builds the exact stream contents expected. The usage text is rendered for the program word
// "prog", the same word the parse loop puts first.
std::string outputText(Output output) {
    switch (output) {
        case Output::Usage:
            return halvern_test::expectedUsage("prog");
        case Output::Version:
            return "1.0.0\n";
        case Output::FaultEdge:
            return halvern_test::kFaultEdgeMessage;
        case Output::None:
            break;
    }
    return "";
}

// An exitCode of nullopt means the run may start, 0 means help or version ended it, and -1 means
// the -l value was outside 0..4. Options act in word order until one ends the run, so changes made
// by earlier words stay in the record, and later words are never read.
TEST(ParseOptions, FillsTheRecordAndEndsWhereItMust) {
    const auto none = [](Settings&) {};
    // The expected xNodesCount for "-x -5". The int -5 is widened with its sign to 64 bits and
    // then taken as unsigned, which gives 2^64 - 5.
    const std::uint64_t minusFive = static_cast<std::uint64_t>(std::int64_t{-5});
    // Value rules shown here: -l accepts 0..4, and anything else exits -1 with the fault-edge
    // message. -w clamps into 4..256. -m is false for off, no, 0 or a missing value, and true for
    // yes, true, 1 and on, whatever their case. -d needs at least four comma pieces, ignores any
    // beyond four, and leaves the area alone when it gets fewer. -o with an empty or missing value
    // leaves the output name at output.grd, even after an earlier -o.
    const ParseCase cases[] = {
        {"no option keeps every default", {}, std::nullopt, Output::None, none},
        {"later options overwrite earlier ones", {"-x", "50", "-x", "80"}, std::nullopt, Output::None,
         [](Settings& s) { s.xNodesCount = 80; }},
        {"-x101 takes -y as its value, atoi gives 0", {"-x101", "-y"}, std::nullopt, Output::None,
         [](Settings& s) { s.xNodesCount = 0; }},
        {"x count saturates at INT_MAX before widening", {"-x", "5000000000"}, std::nullopt, Output::None,
         [](Settings& s) { s.xNodesCount = 2147483647u; }},
        {"negative x count widens with its sign", {"-x", "-5"}, std::nullopt, Output::None,
         [=](Settings& s) { s.xNodesCount = minusFive; }},
        {"y count and iterations widen to 64 bits", {"-y", "-3", "-i", "-2"}, std::nullopt, Output::None,
         [](Settings& s) {
             // Negative counts are stored as they are: nothing rejects -3 rows or -2 iterations at
             // parse time.
             s.yNodesCount = -3;
             s.maxIteration = -2;
         }},
        {"-n 0.5", {"-n", "0.5"}, std::nullopt, Output::None, [](Settings& s) { s.contourStep = 0.5; }},
        {"-n 1e-3: no value, then 1e-3 is a bare word", {"-n", "1e-3"}, 0, Output::Usage,
         [](Settings& s) { s.contourStep = 0.0; }},
        {"-n -p 2: -p is not swallowed as the contour step", {"-n", "-p", "2"}, std::nullopt, Output::None,
         [](Settings& s) {
             // The contour step becomes 0.0, not the default 5.0. -n with its value refused still
             // sets the step, reading the missing value as 0, and -p then takes "2".
             s.contourStep = 0.0;
             s.smoothTimes = 2;
         }},
        {"-n -5 takes -5", {"-n", "-5"}, std::nullopt, Output::None, [](Settings& s) { s.contourStep = -5.0; }},
        {"-n -x 7: no value for n", {"-n", "-x", "7"}, std::nullopt, Output::None,
         [](Settings& s) {
             s.contourStep = 0.0;
             s.xNodesCount = 7;
         }},
        {"-l as the last word sets 0", {"-l"}, std::nullopt, Output::None, [](Settings& s) { s.faultEdgeLevel = 0; }},
        {"-l 4 is accepted", {"-l", "4"}, std::nullopt, Output::None, [](Settings& s) { s.faultEdgeLevel = 4; }},
        {"-l 5 is refused", {"-l", "5"}, -1, Output::FaultEdge, none},
        {"-l -1 is refused", {"-l", "-1"}, -1, Output::FaultEdge, none},
        {"-l 260 is refused, not wrapped into 8 bits", {"-l", "260"}, -1, Output::FaultEdge, none},
        {"-l 4294967296 is refused, not wrapped to 0", {"-l", "4294967296"}, -1, Output::FaultEdge, none},
        {"-v ends before -l 9 is tested", {"-v", "-l", "9"}, 0, Output::Version, none},
        {"-l 9 ends before -v", {"-l", "9", "-v"}, -1, Output::FaultEdge, none},
        {"-w 2 is raised to 4", {"-w", "2"}, std::nullopt, Output::None, [](Settings& s) { s.cornerWeight = 4; }},
        {"-w 1000 is lowered to 256", {"-w", "1000"}, std::nullopt, Output::None,
         [](Settings& s) { s.cornerWeight = 256; }},
        {"-w abc reads 0, raised to 4", {"-w", "abc"}, std::nullopt, Output::None,
         [](Settings& s) { s.cornerWeight = 4; }},
        {"-w 100 kept", {"-w", "100"}, std::nullopt, Output::None, [](Settings& s) { s.cornerWeight = 100; }},
        {"-w without value reads 0, raised to 4", {"-w"}, std::nullopt, Output::None,
         [](Settings& s) { s.cornerWeight = 4; }},
        {"-m OFF", {"-m", "OFF"}, std::nullopt, Output::None, [](Settings& s) { s.useMultiThreads = false; }},
        {"-m no", {"-m", "no"}, std::nullopt, Output::None, [](Settings& s) { s.useMultiThreads = false; }},
        {"-m 0", {"-m", "0"}, std::nullopt, Output::None, [](Settings& s) { s.useMultiThreads = false; }},
        {"-m without value is off", {"-m"}, std::nullopt, Output::None, [](Settings& s) { s.useMultiThreads = false; }},
        {"-m YES after -m off", {"-m", "off", "-m", "YES"}, std::nullopt, Output::None, none},
        {"-m True", {"-m", "no", "-m", "True"}, std::nullopt, Output::None, none},
        {"-m 1 and on", {"-m", "0", "-m", "1", "-m", "On"}, std::nullopt, Output::None, none},
        {"-d with four pieces", {"-d", "0,0,100,50"}, std::nullopt, Output::None,
         [](Settings& s) { s.area = {0, 0, 100, 50}; }},
        {"-d with three pieces leaves the defaults", {"-d", "0,0,100"}, std::nullopt, Output::None, none},
        {"-d ignores a fifth piece", {"-d", "0,0,100,50,7"}, std::nullopt, Output::None,
         [](Settings& s) { s.area = {0, 0, 100, 50}; }},
        {"-d with an empty piece reads it as 0", {"-d", "1,,3,4"}, std::nullopt, Output::None,
         [](Settings& s) { s.area = {1, 0, 3, 4}; }},
        {"-d without value leaves the area", {"-d"}, std::nullopt, Output::None, none},
        {"a later short -d leaves the earlier area", {"-d", "1,2,3,4", "-d", "5,6"}, std::nullopt, Output::None,
         [](Settings& s) { s.area = {1, 2, 3, 4}; }},
        {"-o with an empty word", {"-o", ""}, std::nullopt, Output::None, none},
        {"-o at the end", {"-o", "a.grd", "-o"}, std::nullopt, Output::None, none},
        {"-o with a name", {"-o", "out.xyz"}, std::nullopt, Output::None,
         [](Settings& s) { s.outputFileName = "out.xyz"; }},
        {"-c without value sets 200", {"-c"}, std::nullopt, Output::None, [](Settings& s) { s.useMockPoints = true; }},
        {"-c 0 sets 200", {"-c", "0"}, std::nullopt, Output::None, [](Settings& s) { s.useMockPoints = true; }},
        {"-c 50", {"-c", "50"}, std::nullopt, Output::None,
         [](Settings& s) {
             // -c 50 sets both the flag and the count. With 0 or no value only the flag changes,
             // and the count stays at its default of 200.
             s.useMockPoints = true;
             s.mockPointsCount = 50;
         }},
        {"names are taken as they stand", {"-s", " pts.csv ", "-t", "t.dat", "-b", "b.xy", "-a", "\xff.bln"},
         std::nullopt, Output::None,
         [](Settings& s) {
             // File names are stored byte for byte: the surrounding blanks and the raw byte in the
             // fault name are kept by parseOptions.
             s.sourcePointFileName = " pts.csv ";
             s.targetAreaFileName = "t.dat";
             s.breaklineFileName = "b.xy";
             s.faultFileName = "\xff.bln";
         }},
        {"a name option at the end sets the empty name", {"-s", "a", "-s"}, std::nullopt, Output::None, none},
        {"long names take their values", {"--source-point-file", "p.csv", "--area", "1,2,3,4", "--corner-weight", "8"},
         std::nullopt, Output::None,
         [](Settings& s) {
             // Long names map onto the same rows as their letters: --source-point-file acts as -s,
             // --area as -d and --corner-weight as -w.
             s.sourcePointFileName = "p.csv";
             s.area = {1, 2, 3, 4};
             s.cornerWeight = 8;
         }},
        {"the numeric options",
         {"-X", "2.5", "-Y", "1e999", "-r", "0.01", "-f", "-9", "-e", "3", "-u", "2", "-g", "3", "-p", "4"},
         std::nullopt, Output::None,
         [](Settings& s) {
             // "1e999" overflows to +infinity and is stored as it is. No range check applies to
             // the grid sizes here.
             s.xGridSize = 2.5;
             s.yGridSize = std::numeric_limits<double>::infinity();
             s.residual = 0.01;
             s.fillValue = -9;
             s.estimateFactor = 3;
             s.contourMarkStep = 2;
             s.insertTimes = 3;
             s.smoothTimes = 4;
         }},
        {"unconvertible numbers read 0", {"-i", "many", "-r", "tiny", "-u", "x"}, std::nullopt, Output::None,
         [](Settings& s) {
             // Text with no number reads 0 through textToInt and 0.0 through textToDouble, so
             // these options become zero rather than being refused.
             s.maxIteration = 0;
             s.residual = 0;
             s.contourMarkStep = 0;
         }},
        {"--fault=x.bln is ignored", {"--fault=x.bln"}, std::nullopt, Output::None, none},
        {"two dashes are ignored", {"--", "-x", "9"}, std::nullopt, Output::None,
         [](Settings& s) { s.xNodesCount = 9; }},
        {"unknown option, its value is a bare word", {"-q", "5"}, 0, Output::Usage, none},
        {"--help", {"--help"}, 0, Output::Usage, none},
        {"-h", {"-h"}, 0, Output::Usage, none},
        {"-?", {"-?"}, 0, Output::Usage, none},
        {"lone dash", {"-"}, 0, Output::Usage, none},
        {"dash and blank", {"- "}, 0, Output::Usage, none},
        {"dash and line feed", {"-\n"}, 0, Output::Usage, none},
        {"bare word", {"points.csv"}, 0, Output::Usage, none},
        {"--version", {"--version"}, 0, Output::Version, none},
        {"options before help still act", {"-x", "7", "-h", "-x", "9"}, 0, Output::Usage,
         [](Settings& s) { s.xNodesCount = 7; }},
    };
    for (const ParseCase& c : cases) {
        std::string trace = c.why;
        for (const char* w : c.words) trace += std::string(" [") + w + "]";
        SCOPED_TRACE(trace);
        // The program word is put first, so that each case lists only the words a user would type
        // after it.
        std::vector<const char*> words{"prog"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // A fresh default record and stream for each case keeps one case's results out of the
        // next.
        Settings actual;
        std::ostringstream out;
        const std::optional<int> exitCode =
            halvern::parseOptions(static_cast<int>(words.size()), words.data(), actual, out);
        // Both the exit decision and the exact text written are checked before the record, so a
        // case that ends early is caught even when its record matches.
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(out.str(), outputText(c.output));
        Settings expected;
        c.expect(expected);
        expectSameSettings(actual, expected);
    }
}

// -------------------------------------------------------------------- texts

TEST(PrintUsage, WritesTheVersionLineAndTheUsageText) {
    std::ostringstream out;
    // The usage text must contain the program word unchanged, here a path with backslashes and a
    // drive letter.
    halvern::printUsage("C:\\tools\\halvern.exe", out);
    EXPECT_EQ(out.str(), halvern_test::expectedUsage("C:\\tools\\halvern.exe"));
}

TEST(PrintUsage, TakesTheProgramWordLiterally) {
    // A program word is data, never a format: "%s%n" must print as it stands.
    std::ostringstream out;
    halvern::printUsage("%s%n", out);
    EXPECT_EQ(out.str(), halvern_test::expectedUsage("%s%n"));
    std::ostringstream none;
    // A null program word prints the same as the empty word.
    halvern::printUsage(nullptr, none);
    EXPECT_EQ(none.str(), halvern_test::expectedUsage(""));
}

TEST(RunProgram, HandsTheSampleNameToTheRun) {
    // The run's first step opens the sample file; its message proves that the
    // name arrived unchanged.
    const char* words[] = {"prog", "-s", " /nonexistent-halvern-dir/points.csv "};
    std::ostringstream out;
    std::ostringstream err;
    // A sample file that cannot be opened ends the run with 1. The message goes to the out stream
    // and shows the path without the blanks that surround it in the word, and nothing is written
    // to err.
    EXPECT_EQ(halvern::runProgram(3, words, out, err), 1);
    EXPECT_EQ(out.str(), "Failed to open sample points file: /nonexistent-halvern-dir/points.csv\n");
    EXPECT_EQ(err.str(), "");
}

}  // namespace
