// The grid writer's value text against the plain printf "%f" form, byte for
// byte: signed zeros, subnormals, the extremes of double, infinities, NaNs
// of both signs, exact rounding ties and random values of every magnitude.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "interpolator/printf_grid_text.h"
#include "qegridinterpolator.h"

namespace {

using qel::Matrix;
using Limits = std::numeric_limits<double>;

std::unique_ptr<qel::GridInterpolator> any_interpolator() {
    const std::vector<qel::Point3D> samples{{0, 0, 1}, {10, 0, 2}, {0, 4, 1.5}, {10, 4, 2}};
    const std::vector<qel::Point2D> area{{0, 0}, {10, 0}, {10, 4}, {0, 4}};
    auto target = std::make_shared<Matrix<double>>(3, 5);
    target->zeros();
    return std::make_unique<qel::GridInterpolator>(samples, area, target, std::vector<qel::BreakLine>{},
                                                   std::vector<qel::Fault>{});
}

// Lays the values out as rows of `columns` (the last row padded with zeros)
// and compares the writer's text with printf's.
void expect_printf_text(const std::vector<double>& values, std::size_t columns) {
    const std::size_t rows = (values.size() + columns - 1) / columns;
    auto m = std::make_shared<Matrix<double>>(rows, columns);
    m->zeros();
    for (std::size_t k = 0; k < values.size(); ++k) (*m)[static_cast<long long>(k)] = values[k];
    const auto g = any_interpolator();
    const std::string text = g->data_info(m);
    const std::string expected = halvern_test::printf_grid_text(*m);
    if (text == expected) return;
    // Name the first value that differs.
    for (double v : values) {
        auto single = std::make_shared<Matrix<double>>(1, 1);
        (*single)[0] = v;
        ASSERT_EQ(g->data_info(single), halvern_test::printf_grid_text(*single)) << "value bits " << std::hex
                                                                                   << std::bit_cast<std::uint64_t>(v);
    }
    FAIL() << "texts differ";
}

TEST(GridText, SpecialValuesAsPrintf) {
    struct Case {
        double value;
        const char* why;
    } cases[] = {
        {0.0, "zero"},
        {-0.0, "negative zero keeps its sign"},
        {Limits::denorm_min(), "smallest subnormal"},
        {-Limits::denorm_min(), "negative subnormal rounds to -0.000000"},
        {std::nextafter(Limits::min(), 0.0), "largest subnormal"},
        {Limits::min(), "smallest normal"},
        {Limits::max(), "largest double: 309 digits"},
        {-Limits::max(), "most negative double"},
        {Limits::infinity(), "blanked node"},
        {-Limits::infinity(), "negative infinity"},
        {Limits::quiet_NaN(), "NaN"},
        {-Limits::quiet_NaN(), "NaN with its sign bit set"},
        {Limits::signaling_NaN(), "signalling NaN"},
        {0.0078125, "exact tie 2^-7: round half to even, down"},
        {0.0234375, "exact tie 3 * 2^-7: round half to even, up"},
        {-0.0078125, "negative exact tie"},
        {5e-7, "just above or below the half unit of the last digit"},
        {-5e-7, "negative half unit"},
        {4.9999999999999998e-7, "below the half unit"},
        {1e-6, "one unit of the last digit"},
        {0.1, "inexact tenth"},
        {999999.9999995, "carry through all digits"},
        {9.9999999999999995e15, "carry at the edge of exact integers"},
        {9007199254740993.0, "2^53 + 1 (rounded to even)"},
        {1e22, "largest exact power of ten"},
        {1e23, "inexact power of ten"},
        {123456789.123456789, "long integer part"},
        {-1500.0000005, "gridded depth with a tie-near fraction"},
    };
    std::vector<double> values;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_printf_text({c.value}, 1);
        values.push_back(c.value);
    }
    expect_printf_text(values, 7);
}

// Dyadic fractions with up to 30 fraction bits: many end exactly on a half
// of the sixth decimal, where rounding ties are decided.
TEST(GridText, DyadicFractionsAsPrintf) {
    std::vector<double> values;
    for (int bits = 1; bits <= 30; ++bits) {
        for (std::int64_t k = -300; k <= 300; ++k) values.push_back(std::ldexp(static_cast<double>(k * 97 + 1), -bits));
    }
    expect_printf_text(values, 101);
}

// Random values: bit patterns over every exponent (NaNs and infinities
// included), uniform values in the range of gridded depths, and values near
// powers of ten.
TEST(GridText, RandomValuesAsPrintf) {
    std::mt19937_64 rng(110);
    std::vector<double> values;
    for (int k = 0; k < 20000; ++k) values.push_back(std::bit_cast<double>(rng()));
    std::uniform_real_distribution<double> depth(-1e4, 1e4);
    for (int k = 0; k < 50000; ++k) values.push_back(depth(rng));
    std::uniform_real_distribution<double> exponent(-12.0, 20.0);
    for (int k = 0; k < 20000; ++k) {
        const double v = std::pow(10.0, std::round(exponent(rng)));
        values.push_back(std::nextafter(v, (k % 2) != 0 ? 0.0 : Limits::infinity()));
    }
    expect_printf_text(values, 1001);
}

}  // namespace
