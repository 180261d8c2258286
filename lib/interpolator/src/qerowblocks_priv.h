#pragma once
// Whole-grid set-up work row by row, in blocks of rows on every core.

#include <algorithm>
#include <cstddef>
#include <execution>
#include <vector>

namespace qel {

// A grid of fewer nodes than this is done before the cores would have
// woken, and they would go on spinning into its first passes: it runs in
// row order.
inline constexpr std::size_t parallel_set_up_nodes = std::size_t{1} << 18;

// Runs body(i) for every row i < rows of `columns` nodes, blocks of rows at
// once on every core; each body writes only its own row's results.
template <typename Body>
void each_row(std::size_t rows, std::size_t columns, const Body& body) {
    if (rows * columns < parallel_set_up_nodes) {
        for (std::size_t i = 0; i < rows; ++i) body(i);
        return;
    }
    constexpr std::size_t block = 64;
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < rows; i += block) firsts.push_back(i);
    std::for_each(std::execution::par, firsts.begin(), firsts.end(), [&](std::size_t first) {
        for (std::size_t i = first; i < std::min(rows, first + block); ++i) body(i);
    });
}

}  // namespace qel
