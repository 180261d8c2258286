/*
 * Tests toWString and toNarrowString, the conversions between UTF-8 narrow text and wide text.
 * Valid UTF-8 decodes to its code points. Each byte of an invalid sequence becomes its own wide
 * character, 0xDC00 plus the byte, and toNarrowString turns that character back into the raw byte,
 * so every byte string survives the round trip. A wide character that is neither a code point
 * UTF-8 can carry nor one of these escapes becomes '?' in the narrow text.
 */
#include "textconv.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using halvern::platform::toNarrowString;
using halvern::platform::toWString;

// An escaped byte in the wide text.
wchar_t esc(unsigned char byte) { return static_cast<wchar_t>(0xDC00 + byte); }

// Each row is checked in both directions, so every decoding here must also encode back to the same
// bytes.
TEST(TextConv, ConvertsUtf8AndEscapesInvalidBytes) {
    using namespace std::string_literals;
    const struct {
        std::string narrow;
        std::wstring wide;
        const char* why;
    } cases[] = {
        {"", L"", "empty text"},
        {"points.csv", L"points.csv", "ASCII"},
        {"a\0b"s, L"a\0b"s, "an embedded NUL is kept"},
        {"gr\xc3\xbcn", L"gr\u00fcn", "two-byte sequence"},
        {"\xe6\x96\xad\xe5\xb1\x82.bln", L"\u65ad\u5c42.bln", "three-byte sequences"},
        {"\xf0\x9f\x98\x80", L"\U0001F600", "four-byte sequence"},
        {"\xf4\x8f\xbf\xbf", L"\U0010FFFF", "largest code point"},
        {"\xff", std::wstring(1, esc(0xff)), "a byte that never starts UTF-8"},
        {"\x80x", std::wstring{esc(0x80), L'x'}, "a stray continuation byte"},
        {"\xc3", std::wstring(1, esc(0xc3)), "a sequence cut short at the end"},
        {"\xc3(", std::wstring{esc(0xc3), L'('}, "a lead byte without continuation"},
        {"\xc0\xaf", std::wstring{esc(0xc0), esc(0xaf)}, "overlong form of '/'"},
        {"\xe0\x80\xaf", std::wstring{esc(0xe0), esc(0x80), esc(0xaf)}, "overlong three-byte form"},
        {"\xed\xb2\x80", std::wstring{esc(0xed), esc(0xb2), esc(0x80)}, "encoded surrogate U+DC80"},
        {"\xf4\x90\x80\x80", std::wstring{esc(0xf4), esc(0x90), esc(0x80), esc(0x80)}, "above U+10FFFF"},
        {"\xf8\x88\x80\x80\x80", std::wstring{esc(0xf8), esc(0x88), esc(0x80), esc(0x80), esc(0x80)},
         "five-byte form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(toWString(c.narrow), c.wide);
        EXPECT_EQ(toNarrowString(c.wide), c.narrow);
    }
}

// These are checked one way only: '?' decodes back to L'?', not to the original character.
TEST(TextConv, WideCharactersUtf8CannotCarryBecomeQuestionMarks) {
    const struct {
        std::wstring wide;
        std::string narrow;
        const char* why;
    } cases[] = {
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "?", "a high surrogate"},
        {std::wstring(1, static_cast<wchar_t>(0xDC7F)), "?", "a low surrogate below the escapes"},
        {std::wstring(1, static_cast<wchar_t>(0xDD00)), "?", "a low surrogate above the escapes"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), "?", "beyond U+10FFFF"},
        {std::wstring(1, static_cast<wchar_t>(-1)), "?", "a negative wide character"},
        {std::wstring{L'a', esc(0x80), L'b'}, "a\x80" "b", "an escape between letters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(toNarrowString(c.wide), c.narrow);
    }
}

TEST(TextConv, EveryByteStringSurvivesTheRoundTrip) {
    // All one- and two-byte strings, then random longer ones.
    for (int a = 0; a < 256; ++a) {
        // Every single byte, including those that never start valid UTF-8, on its own.
        const std::string one(1, static_cast<char>(a));
        ASSERT_EQ(toNarrowString(toWString(one)), one) << a;
        for (int b = 0; b < 256; ++b) {
            const std::string two{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(toNarrowString(toWString(two)), two) << a << ' ' << b;
        }
    }
    // A fixed seed makes any failure repeat, and k names the failing string.
    std::mt19937 engine(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths from 0 to 40, so empty strings are among those tried.
    std::uniform_int_distribution<int> length(0, 40);
    for (int k = 0; k < 20000; ++k) {
        std::string text(static_cast<std::size_t>(length(engine)), '\0');
        for (char& c : text) c = static_cast<char>(byte(engine));
        ASSERT_EQ(toNarrowString(toWString(text)), text) << k;
    }
}

}  // namespace
