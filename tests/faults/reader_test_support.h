#pragma once
// Helpers of the reader tests: files written into a directory of their own
// (removed at the end) and the error text of a failing call.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#include "qediscontinuityfile.h"

namespace faults_test {

using halvern_test::TempDir;

// The text after "\n\tError: " of a reporter message.
inline std::string error_message(const std::string& what) {
    const std::string marker = "\n\tError: ";
    const auto pos = what.rfind(marker);
    return pos == std::string::npos ? std::string() : what.substr(pos + marker.size());
}

// The text after "\n\tFunction: " up to the next line feed.
inline std::string error_function(const std::string& what) {
    const std::string marker = "\n\tFunction: ";
    const auto pos = what.find(marker);
    if (pos == std::string::npos) return {};
    const auto start = pos + marker.size();
    return what.substr(start, what.find('\n', start) - start);
}

// A generated name: 36 characters in the version-4 UUID layout.
inline bool is_generated_name(const std::string& s) {
    if (s.size() != 36 || s[14] != '4' || std::string_view("89ab").find(s[19]) == std::string_view::npos) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = s[i];
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// "name=vertex count" of every entry, blank-separated: named entries in
// name order, then generated names as "?" in order of their counts.
template <typename File>
std::string summary(const File& file) {
    std::string named;
    std::vector<std::size_t> unnamed;
    for (const auto& [key, entry] : file.discontinuities) {
        if (is_generated_name(key)) {
            unnamed.push_back(entry.points.size());
        } else {
            named += (named.empty() ? "" : " ") + key + "=" + std::to_string(entry.points.size());
        }
    }
    std::sort(unnamed.begin(), unnamed.end());
    for (const std::size_t n : unnamed) named += (named.empty() ? "?=" : " ?=") + std::to_string(n);
    return named;
}

inline std::string data_path(const std::string& name) { return std::string(HALVERN_TEST_DATA) + "/faults/" + name; }

// One row of a reader's table: a file text and the summary it must give.
struct ReaderCase {
    const char* why;
    const char* text;
    const char* entries;  // see summary
};

// Loads every case's text from a file named `fileName` (its extension picks
// the reader) into a fresh collection and checks what it holds.
template <typename P, std::size_t N>
void run_reader_table(const ReaderCase (&cases)[N], const std::string& fileName) {
    const TempDir dir;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.why);
        qel::DiscontinuityFile<P> file;
        const auto count = file.load(dir.write(fileName, c.text).c_str());
        EXPECT_EQ(summary(file), c.entries);
        EXPECT_EQ(count, file.discontinuities.size());
    }
}

}  // namespace faults_test
