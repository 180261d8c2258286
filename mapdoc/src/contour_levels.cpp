// Contour levels: the multiples k s of the step s = |step| within [zMin, zMax].
//
// A level is not the double product k * s, whose rounding error shows in the
// name (3 * 0.1 = 0.30000000000000004) and can drop the top level of a range
// that ends on a multiple. Instead s is read as the decimal its shortest
// round-trip text spells, M 10^E with an integer M, and the level is the
// double nearest to the exact decimal (k M) 10^E. Rounding to nearest is
// monotone, so levels never decrease with k; equal neighbours (k beyond the
// doubles' integer precision at that magnitude) are kept once.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "mapdoc/contour.h"

namespace mapdoc {

namespace {

// Integers up to 2^53 are exact doubles; beyond, k * s is the best there is.
constexpr double kExactInteger = 9007199254740992.0;

std::string shortestText(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The step as M 10^E: M's decimal digits (no leading zeros) and E.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

Decimal decimalOf(double s) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::scientific);
    const std::string text(buf, res.ptr);  // d[.ddd]e[+-]xx
    const auto e = text.find('e');
    Decimal d;
    int fraction = 0;
    bool afterPoint = false;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
        } else {
            d.digits += text[i];
            if (afterPoint) ++fraction;
        }
    }
    d.exponent = std::stoi(text.substr(e + 1)) - fraction;
    return d;
}

// Decimal digits of a * b for decimal digit strings a and b.
std::string multiplyDigits(const std::string& a, const std::string& b) {
    std::vector<int> acc(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
        }
    }
    for (std::size_t i = acc.size(); i-- > 1;) {
        acc[i - 1] += acc[i] / 10;
        acc[i] %= 10;
    }
    std::string out;
    for (int digit : acc) {
        if (out.empty() && digit == 0) continue;
        out += static_cast<char>('0' + digit);
    }
    return out.empty() ? "0" : out;
}

class LevelMaker {
public:
    explicit LevelMaker(double s) : s_(s), step_(decimalOf(s)) {}

    // The level of multiple k (an integer-valued double).
    double operator()(double k) const {
        if (!(std::fabs(k) < kExactInteger)) return k * s_ + 0.0;
        if (k == 0.0) return 0.0;
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(std::fabs(k)));
        std::string text;
        if (k < 0.0) text.push_back('-');
        text.append(multiplyDigits(std::string(buf, res.ptr), step_.digits));
        text.push_back('e');
        text.append(std::to_string(step_.exponent));
        double v = 0.0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), v);
        // Out of the doubles' range: the product says the same.
        if (parsed.ec != std::errc()) return k * s_ + 0.0;
        return v;
    }

private:
    double s_;
    Decimal step_;
};

std::string rangeText(double zMin, double zMax) { return "[" + shortestText(zMin) + ", " + shortestText(zMax) + "]"; }

}  // namespace

std::vector<ContourLevel> contourLevels(double step, int markStep, double zMin, double zMax) {
    if (!std::isfinite(step) || step == 0.0) throw std::invalid_argument("Contour step must be finite and non-zero");
    if (std::isnan(zMin) || std::isnan(zMax)) {
        throw std::invalid_argument("Contour z range " + rangeText(zMin, zMax) + " is not a range of numbers");
    }
    std::vector<ContourLevel> levels;
    // No finite multiple lies in an empty range or at an infinite point.
    if (zMin > zMax || (std::isinf(zMin) && zMin == zMax)) return levels;
    const double s = std::fabs(step);
    const LevelMaker level(s);
    double kLo = std::ceil(zMin / s);
    double kHi = std::floor(zMax / s);
    const auto tooMany = [&](double count) {
        // Counts are integers; beyond 1e15 (or not finite) the exact figure
        // says nothing more.
        const bool small = count < 1e15;
        return std::invalid_argument("Contour step " + shortestText(step) + " gives " +
                                     (small ? std::to_string(static_cast<long long>(count)) : std::string("too many")) +
                                     " levels over the z range " + rangeText(zMin, zMax) + "; at most " +
                                     std::to_string(kMaxContourLevels) + " are traced");
    };
    // The quotients are within a rounding of the true bounds, which the
    // levels themselves then settle.
    if (!(kHi - kLo < 1e15)) throw tooMany(kHi - kLo + 1.0);
    for (int guard = 0; guard < 4 && level(kLo - 1.0) >= zMin; ++guard) kLo -= 1.0;
    for (int guard = 0; guard < 4 && level(kLo) < zMin; ++guard) kLo += 1.0;
    for (int guard = 0; guard < 4 && level(kHi + 1.0) <= zMax; ++guard) kHi += 1.0;
    for (int guard = 0; guard < 4 && level(kHi) > zMax; ++guard) kHi -= 1.0;
    if (!(kHi - kLo + 1.0 <= static_cast<double>(kMaxContourLevels))) throw tooMany(kHi - kLo + 1.0);
    for (double k = kLo; k <= kHi; k += 1.0) {
        const double v = level(k);
        if (v < zMin || v > zMax) continue;
        if (!levels.empty() && v == levels.back().value) continue;
        ContourLevel l;
        l.value = v;
        l.index = k + 0.0;
        l.labelled = markStep > 0 && std::fmod(k, static_cast<double>(markStep)) == 0.0;
        l.name = shortestText(v);
        levels.push_back(std::move(l));
        if (k + 1.0 == k) break;  // k beyond 2^53: one level is all there is
    }
    return levels;
}

}  // namespace mapdoc
