#pragma once
// Grid values in their plain printf "%f" form (C locale), each followed by a
// blank, every row closed by two line feeds: the reference that the grid
// writer's faster formatting is compared with (tests) and measured against
// (benchmarks).

#include <cstddef>
#include <cstdio>
#include <string>

#include "qematrix.h"

namespace halvern_test {

inline std::string printf_value(double v) {
    char buffer[400];  // "%f" of the largest double takes 316 characters
    const int n = std::snprintf(buffer, sizeof buffer, "%f", v);
    return std::string(buffer, static_cast<std::size_t>(n));
}

inline std::string printf_grid_text(const qel::Matrix<double>& m) {
    std::string text;
    for (std::size_t r = 0; r < m.rows(); ++r) {
        for (std::size_t c = 0; c < m.columns(); ++c) {
            text += printf_value(m(static_cast<long long>(r), static_cast<long long>(c)));
            text += ' ';
        }
        text += "\n\n";
    }
    return text;
}

}  // namespace halvern_test
