#pragma once
// The ring search in its plain form: for each vertex in order, scan every
// later vertex for the first twin. It is the reference that the library's
// cell-filed search is compared with (tests) and measured against
// (benchmarks); its cost grows with the square of the vertex count.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace halvern_test {

template <typename P>
std::optional<std::pair<std::size_t, std::size_t>> literal_first_ring(const std::vector<P>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            if (points[i] == points[j]) return std::make_pair(i, j);
        }
    }
    return std::nullopt;
}

}  // namespace halvern_test
