/*
 * Checks the reporting and string helpers from the private report header. throw_error builds a
 * four-line message, writes it to standard error and throws it as the requested exception type,
 * with std::invalid_argument when none is named. QEL_THROW adds the file, function and line of its
 * own statement. Then come splitting, ASCII lower-casing, formatted local time, and version-4
 * UUIDs. Output that depends on the clock or on chance is checked against its layout, not against
 * exact values.
 */
#include "utils/qereport_priv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <unordered_set>

namespace {

TEST(ThrowError, ComposesFourLinesAndWritesThemToStandardError) {
    testing::internal::CaptureStderr();
    try {
        qel::throw_error("lib/qediscontinuity.cpp", "load", 12, "a.bln is not existed!");
        // throw_error must never return; reaching this line fails the test.
        FAIL() << "throw_error returned";
    } catch (const std::invalid_argument& e) {
        const std::string expected =
            "File: lib/qediscontinuity.cpp\n\tFunction: load\n\tLine: 12\n\tError: a.bln is not existed!";
        EXPECT_EQ(e.what(), expected);
        // Standard error receives exactly the exception text, with no line end added.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    }
}

// Throws through the explicit template argument and drains the captured standard error. An empty
// string comes back only if nothing of type E was thrown, which then fails the comparison.
template <typename E>
std::string thrown_text() {
    testing::internal::CaptureStderr();
    try {
        // A negative line number is printed as given, sign included.
        qel::throw_error<E>("f", "g", -3, "m");
    } catch (const E& e) {
        testing::internal::GetCapturedStderr();
        return e.what();
    }
    return {};
}

TEST(ThrowError, KindsDifferOnlyInTheExceptionType) {
    const std::string expected = "File: f\n\tFunction: g\n\tLine: -3\n\tError: m";
    EXPECT_EQ(thrown_text<std::invalid_argument>(), expected);
    EXPECT_EQ(thrown_text<std::out_of_range>(), expected);
    EXPECT_EQ(thrown_text<std::runtime_error>(), expected);
}

TEST(ThrowError, MacroNamesTheRaisingStatement) {
    testing::internal::CaptureStderr();
    int line = 0;
    try {
        // Records the line of the QEL_THROW statement below, which the message must name.
        line = __LINE__ + 1;
        QEL_THROW("bad");
    } catch (const std::invalid_argument& e) {
        testing::internal::GetCapturedStderr();
        // Test bodies are run as a member function named TestBody, so that is the function the
        // macro reports.
        const std::string expected = std::string("File: ") + __FILE__ + "\n\tFunction: TestBody\n\tLine: " +
                                     std::to_string(line) + "\n\tError: bad";
        EXPECT_EQ(e.what(), expected);
    }
}

struct SplitCase {
    std::string text;
    std::string delimiter;
    std::vector<std::string> pieces;
};

TEST(StrSplit, DropsEmptyPieces) {
    const SplitCase cases[] = {
        {"a,,b", ",", {"a", "b"}},
        {",a,", ",", {"a"}},
        {"abc", ",", {"abc"}},
        {",,", ",", {}},
        {"", ",", {}},
        {"1 2  3", " ", {"1", "2", "3"}},
    };
    // Empty pieces are dropped, so leading, trailing and repeated delimiters leave no trace, and
    // empty text gives no pieces.
    for (const auto& c : cases) EXPECT_EQ(qel::str_split(c.text, c.delimiter), c.pieces) << c.text;
}

TEST(StrToLower, MapsOnlyAsciiLetters) {
    EXPECT_EQ(qel::str_to_lower("File.BLN"), "file.bln");
    // Bytes above 0x7F pass through unchanged; only the ASCII Z is lowered.
    const std::string high = "\xC3\x84\x80Z";
    EXPECT_EQ(qel::str_to_lower(high), "\xC3\x84\x80z");
}

// 'd' stands for a digit, anything else for itself.
bool matches_pattern(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(CurrentTimeText, NullAndEmptyFormatsMeanIsoDateAndTime) {
    const std::string iso = "dddd-dd-dd dd:dd:dd";
    // A null or empty format gives the same layout as "%F %X": four-digit year, date and 24-hour
    // time.
    EXPECT_TRUE(matches_pattern(qel::current_time_text(nullptr), iso));
    EXPECT_TRUE(matches_pattern(qel::current_time_text(""), iso));
    EXPECT_TRUE(matches_pattern(qel::current_time_text("%F %X"), iso));
    EXPECT_TRUE(matches_pattern(qel::current_time_text("%Y"), "dddd"));
}

TEST(GenerateUuid, IsVersionFourInLowerCaseHex) {
    const std::string a = qel::generate_uuid();
    // 36 characters: 32 hex digits and four hyphens.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-');
        } else if (i == 14) {
            EXPECT_EQ(a[i], '4');
        } else if (i == 19) {
            // The variant position holds 8, 9, a or b, as a version-4 UUID requires.
            EXPECT_NE(std::string("89ab").find(a[i]), std::string::npos);
        } else {
            EXPECT_NE(std::string("0123456789abcdef").find(a[i]), std::string::npos) << i;
        }
    }
    EXPECT_NE(a, qel::generate_uuid());
}

// Unnamed polylines are stored under generated names, so two equal names
// lose one of them. An engine seeded from one 32-bit value per call gives at
// most 2^32 different UUIDs: among 200 000 of them two are then equal with a
// probability of about 99 % (the birthday bound 1 - exp(-n^2 / 2^33)); with
// the 122 random bits of a version-4 UUID, practically never.
TEST(GenerateUuid, ManyAreAllDifferent) {
    std::unordered_set<std::string> seen;
    // ASSERT stops at the first repeat and reports how many values came before it.
    for (int k = 0; k < 200000; ++k) ASSERT_TRUE(seen.insert(qel::generate_uuid()).second) << "repeated after " << k;
}

}  // namespace
