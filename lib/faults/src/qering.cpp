#include "qering_priv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qel::detail {

namespace {

// Equal points (every coordinate within the tolerance) are finite in every
// coordinate: NaN and infinite differences fail the `<` test.
bool all_finite(const Point2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool all_finite(const Point3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Heights take part in the cells of a break line, so that a vertical run of
// vertices over one spot does not make the search quadratic.
constexpr std::size_t axes_of(const Point2D*) { return 2; }
constexpr std::size_t axes_of(const Point3D*) { return 3; }
double coordinate(const Point2D& p, std::size_t k) { return k == 0 ? p.x : p.y; }
double coordinate(const Point3D& p, std::size_t k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }

// Cell numbers on one axis. A value v sits at t = (v/2 - lo/2) / width; values
// are halved so that the difference stays finite across the whole range of
// double (halving is exact but for subnormals, whose error is far below a
// cell). Cells are at least eight tolerances wide, so a twin (closer than
// the tolerance: |dt| < 1/8) lies in floor(t -+ reach), at most two cells;
// wider cells keep t below 2^40 over any finite range. The rounding of t is
// below 2^-12 cell, well inside the slack.
struct Axis {
    double origin = 0;
    double scale = 0;
    double reach = 0;

    Axis(double lo, double hi) {
        origin = 0.5 * lo;
        const double width = std::max(4 * point_tolerance, std::ldexp(0.5 * hi - origin, -40));
        scale = 1.0 / width;
        reach = 0.5 * point_tolerance * scale + 0x1p-10;
    }
    double position(double v) const { return (0.5 * v - origin) * scale; }
};

using Cell = std::array<std::int64_t, 3>;

// Open-addressing table from a cell to the most recently filed vertex in it;
// a vertex links to the vertex filed before it in the same cell.
class CellTable {
public:
    explicit CellTable(std::size_t vertices) {
        std::size_t size = 16;
        while (size < 2 * vertices) size *= 2;
        keys_.resize(size);
        heads_.assign(size, none);
        mask_ = size - 1;
    }
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // The slot of a cell: either holding it or the empty slot where it goes.
    std::size_t slot(const Cell& c) const {
        std::uint64_t h = static_cast<std::uint64_t>(c[0]) * 0x9E3779B97F4A7C15ULL;
        h ^= static_cast<std::uint64_t>(c[1]) * 0xC2B2AE3D27D4EB4FULL + (h >> 29);
        h ^= static_cast<std::uint64_t>(c[2]) * 0x165667B19E3779F9ULL + (h >> 32);
        h ^= h >> 31;
        std::size_t s = static_cast<std::size_t>(h) & mask_;
        while (heads_[s] != none && keys_[s] != c) s = (s + 1) & mask_;
        return s;
    }
    std::size_t head(std::size_t s) const { return heads_[s]; }
    void set(std::size_t s, const Cell& c, std::size_t vertex) {
        keys_[s] = c;
        heads_[s] = vertex;
    }

private:
    std::vector<Cell> keys_;
    std::vector<std::size_t> heads_;
    std::size_t mask_ = 0;
};

}  // namespace

template <typename P>
std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<P>& points) {
    constexpr std::size_t axes = axes_of(static_cast<const P*>(nullptr));
    const std::size_t n = points.size();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const P& p : points) {
        if (!all_finite(p)) continue;
        for (std::size_t k = 0; k < axes; ++k) {
            lo[k] = std::min(lo[k], coordinate(p, k));
            hi[k] = std::max(hi[k], coordinate(p, k));
        }
    }
    if (!(lo[0] <= hi[0])) return std::nullopt;  // no finite vertex: none can recur
    std::array<Axis, 3> axis{Axis(lo[0], hi[0]), Axis(lo[1], hi[1]), Axis(0, 0)};
    if constexpr (axes == 3) axis[2] = Axis(lo[2], hi[2]);

    // Vertices are filed from the last to the first, so when vertex i is
    // looked up only later vertices are filed, and each cell's chain runs
    // in increasing vertex order: its first equal entry is i's first twin.
    // The smallest i with a twin is the last one found.
    CellTable table(n);
    std::vector<std::size_t> next(n, CellTable::none);
    std::optional<std::pair<std::size_t, std::size_t>> ring;
    for (std::size_t i = n; i-- > 0;) {
        const P& p = points[i];
        if (!all_finite(p)) continue;
        Cell own{0, 0, 0}, first{0, 0, 0}, last{0, 0, 0};
        for (std::size_t k = 0; k < axes; ++k) {
            const double t = axis[k].position(coordinate(p, k));
            own[k] = static_cast<std::int64_t>(std::floor(t));
            first[k] = static_cast<std::int64_t>(std::floor(t - axis[k].reach));
            last[k] = static_cast<std::int64_t>(std::floor(t + axis[k].reach));
        }
        std::size_t twin = CellTable::none;
        Cell c = first;
        for (c[0] = first[0]; c[0] <= last[0]; ++c[0]) {
            for (c[1] = first[1]; c[1] <= last[1]; ++c[1]) {
                for (c[2] = first[2]; c[2] <= last[2]; ++c[2]) {
                    for (std::size_t j = table.head(table.slot(c)); j != CellTable::none && j < twin; j = next[j]) {
                        if (p == points[j]) {
                            twin = j;
                            break;
                        }
                    }
                }
            }
        }
        if (twin != CellTable::none) ring = std::make_pair(i, twin);
        const std::size_t s = table.slot(own);
        next[i] = table.head(s);
        table.set(s, own, i);
    }
    return ring;
}

template std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<Point2D>&);
template std::optional<std::pair<std::size_t, std::size_t>> first_ring(const std::vector<Point3D>&);

}  // namespace qel::detail
