// The readers' hand-written line tests against the ECMAScript patterns they
// stand for. std::regex is fine on these short lines; on long ones it runs
// out of stack, which is why the readers do not use it.

#include <gtest/gtest.h>

#include <optional>
#include <random>
// GCC 12's optimiser reports uninitialised members inside libstdc++'s regex
// automaton in sanitizer builds (a false alarm in the library's own code).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <string_view>

#include "qediscontinuityfile_priv.h"

namespace {

using namespace std::string_literals;

const std::regex bln_header("^([\\d]+),([\\d]?)(.*?)$");
const std::regex vertex_line("([\\d\\-\\.]+)");
const std::regex zvd_header("^pline(.*)", std::regex::ECMAScript | std::regex::icase);

std::optional<std::string> regex_capture(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, zvd_header)) return std::nullopt;
    return m[1].str();
}

std::optional<std::string> hand_capture(const std::string& line) {
    const auto capture = qel::zvd_header_capture(line);
    if (!capture) return std::nullopt;
    return std::string(*capture);
}

TEST(LinePatterns, BlnHeaderCases) {
    const struct {
        std::string line;
        bool header;
    } cases[] = {
        {"3,1,F1", true},     {"3,", true},          {"3,10,F1", true},  {"12,x y z", true},
        {"3", false},         {" 3,1", false},       {"3a,1", false},    {",1", false},
        {"", false},          {"3,1,A\r", false},    {"3,\rA", false},   {"3,1,A\0B"s, true},
        {"-3,1", false},      {"3 ,1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(qel::is_bln_header(c.line), c.header);
        EXPECT_EQ(std::regex_match(c.line, bln_header), c.header) << "the table itself is checked by the pattern";
    }
}

TEST(LinePatterns, VertexLineCases) {
    const struct {
        std::string line;
        bool vertex;
    } cases[] = {
        {"0,0", true}, {"-", true}, {".", true}, {"Style 2", true}, {"abc def", false}, {"", false}, {"   ", false},
        {"\t#,", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(qel::has_vertex_text(c.line), c.vertex);
        EXPECT_EQ(std::regex_search(c.line, vertex_line), c.vertex);
    }
}

TEST(LinePatterns, ZvdHeaderCases) {
    const struct {
        std::string line;
        std::optional<std::string> capture;
    } cases[] = {
        {"Pline.F1", ".F1"},   {"PLINE F1", " F1"},   {"pline", ""},         {"Plinexyz", "xyz"},
        {"pline.a\rb", ".a"},  {" pline.a", {}},      {"plin", {}},          {"xpline", {}},
        {"PLINE.a\0b"s, ".a\0b"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(hand_capture(c.line), c.capture);
        EXPECT_EQ(regex_capture(c.line), c.capture);
    }
}

// Random short lines over the bytes the patterns care about, carriage
// returns, line feeds and NUL bytes included.
TEST(LinePatterns, AgreeWithRegexOnRandomLines) {
    const std::string alphabet = "0123456789,,,.-pPlLiInNeE #a\r\n\t\xff"s + '\0';
    std::mt19937 engine(20240611);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int n = 0; n < 20000; ++n) {
        std::string line;
        const std::size_t len = length(engine);
        // Every fourth line starts like a header, so that the deep branches
        // of the patterns are reached often.
        if (n % 4 == 0) line = "pline";
        if (n % 4 == 1) line = "12,";
        for (std::size_t i = 0; i < len; ++i) line += alphabet[pick(engine)];
        SCOPED_TRACE(testing::PrintToString(line));
        ASSERT_EQ(qel::is_bln_header(line), std::regex_match(line, bln_header));
        ASSERT_EQ(qel::has_vertex_text(line), std::regex_search(line, vertex_line));
        ASSERT_EQ(hand_capture(line), regex_capture(line));
    }
}

TEST(LinePatterns, LongLines) {
    // A megabyte line, where a recursive matcher would run out of stack.
    const std::string header = "1," + std::string(1 << 20, 'x');
    EXPECT_TRUE(qel::is_bln_header(header));
    EXPECT_FALSE(qel::has_vertex_text(std::string(1 << 20, 'x')));
    EXPECT_EQ(hand_capture("pline" + std::string(1 << 20, 'y'))->size(), std::size_t{1} << 20);
}

}  // namespace
