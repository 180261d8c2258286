#include "utils/qereport_priv.h"

#include <cstdint>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

namespace qel {

std::string compose_error_text(const std::string& file, const std::string& function, int line,
                               const std::string& message) {
    std::string text = "File: ";
    text += file;
    text += "\n\tFunction: ";
    text += function;
    text += "\n\tLine: ";
    text += std::to_string(line);
    text += "\n\tError: ";
    text += message;
    return text;
}

void write_error_text(const std::string& text) { std::cerr << text; }

std::vector<std::string> str_split(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    // After a match the scan resumes one character past the match's start;
    // with the one-character delimiters every caller uses, that is simply a
    // cut at each delimiter.
    std::string::size_type begin = 0;
    std::string::size_type pos = text.find(delimiter, begin);
    while (pos != std::string::npos) {
        if (pos > begin) pieces.emplace_back(text, begin, pos - begin);
        begin = pos + 1;
        pos = text.find(delimiter, begin);
    }
    if (begin < text.size()) pieces.emplace_back(text, begin);
    return pieces;
}

int str_to_int(const char* text) {
    if (text == nullptr) return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (blank(*text)) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    // Accumulate towards the sign so that INT_MIN itself is reachable.
    constexpr long long max = std::numeric_limits<int>::max();
    constexpr long long min = std::numeric_limits<int>::min();
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int digit = *text - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value > max) return static_cast<int>(max);
        if (value < min) return static_cast<int>(min);
    }
    return static_cast<int>(value);
}

std::string str_to_lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte - 'A' + 'a');
    }
    return lower;
}

std::string current_time_text(const char* format) {
    if (format == nullptr || *format == '\0') format = "%F %X";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, format);
    return out.str();
}

std::string generate_uuid() {
    static constexpr char hex[] = "0123456789abcdef";
    // Every digit straight from the system's entropy (128 bits a call): an
    // engine seeded from one 32-bit value per call gave at most 2^32
    // different UUIDs, so among some 10^5 unnamed polylines two shared a name
    // and one replaced the other. No engine state either, which a fork would
    // copy into two processes.
    thread_local std::random_device device;
    std::uint32_t words[4] = {device(), device(), device(), device()};
    int used = 0;  // nibbles taken from words
    const auto nibble = [&] {
        const std::uint32_t v = (words[used / 8] >> (4 * (used % 8))) & 0xfU;
        ++used;
        return v;
    };
    std::string uuid = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    for (char& c : uuid) {
        if (c == 'x') {
            c = hex[nibble()];
        } else if (c == 'y') {
            c = hex[(nibble() & 3U) | 8U];
        }
    }
    return uuid;
}

}  // namespace qel
