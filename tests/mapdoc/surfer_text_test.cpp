// The Surfer text grid written by the library itself against the file GDAL's
// own driver writes from the same grid: byte for byte, on grids that reach
// every branch of the layout and of the number formatting.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "../../mapdoc/src/formats_priv.h"
#include "mapdoc/format_test_support.h"

namespace {

using mapdoc_test::TempDir;

// One grid per row: size, origin, spacing, and a function that gives each node's value from its
// column i and row j.
struct GridCase {
    // Also the SCOPED_TRACE label in the thread test, so a failure there names the row.
    const char* what;  // what the row guards
    int nx, ny;
    double x0, y0, dx, dy;
    std::function<double(int, int)> value;
};

// Deterministic values with fractional digits of varying length; at i = 0 the sine factor is 0, so
// column 0 is exactly 1500 in every row and gives integer output.
double smooth(int i, int j) { return 1500.0 + 800.0 * std::sin(0.13 * i) * std::cos(0.11 * j) - 0.37 * i; }

// Both tests run over these rows. With ten values to a line, the first row's 23 columns give two
// full lines and a part line of 3.
const GridCase kCases[] = {
    {"a smooth surface, rows of several full lines and a part line", 23, 7, 0.0, 0.0, 10.0, 9.99, smooth},
    {"rows of exactly ten values: no part line", 10, 3, -5.0, 12.5, 0.5, 0.25, smooth},
    {"one column, one row", 1, 1, 100.0, 200.0, 1.0, 1.0, [](int, int) { return 42.0; }},
    {"blanks in a few nodes, excluded from the z range", 12, 5, 0.0, 0.0, 1.0, 1.0,
     [](int i, int j) { return (i + j) % 4 == 0 ? mapdoc::Grid::kBlank : smooth(i, j); }},
    {"every node blank: the z range is DBL_MAX .. -DBL_MAX", 4, 3, 0.0, 0.0, 1.0, 1.0,
     [](int, int) { return mapdoc::Grid::kBlank; }},
    {"values that are not finite are blanks", 5, 2, 0.0, 0.0, 1.0, 1.0,
     [](int i, int) {
         // Column 1 is NaN and column 3 is minus infinity; columns 0, 2 and 4 give 0, 2 and 4.
         return i == 1 ? std::numeric_limits<double>::quiet_NaN()
                       : i == 3 ? -std::numeric_limits<double>::infinity() : 1.0 * i;
     }},
    {"a value within 1e-10 of the blank value counts as blank", 3, 1, 0.0, 0.0, 1.0, 1.0,
     [](int i, int) { return i == 1 ? 1.70141e38 : i == 2 ? 1.70141e38 * (1 + 1e-11) : 7.0; }},
    {"exponents both ways, zeros of both signs, integers and negatives", 11, 2, 0.0, 0.0, 1.0, 1.0,
     [](int i, int j) {
         // Eleven values, one per column of this 11-wide row. Row 1 negates each, so 0.0 and -0.0
         // swap and both signs of zero appear in both rows.
         const double v[] = {1e-12, -3.25e-300, 0.0, -0.0, 123456789012345678.0, 1e15, 99999999999999.5,
                             -1.0,  0.1,        2.0 / 3.0, 1e300};
         // Indexing v by i is in range only because nx is 11.
         return j == 0 ? v[i] : -v[i];
     }},
    {"a range line one longer than GDAL's placeholder: one character of the end goes", 3, 1, 0.0, 0.0, 1.0, 1.0,
     [](int i, int) { return (i - 1) * 1234.5678901234; }},
    {"a placement whose outer cell centres do not round back to the nodes", 7, 9, 0.1, 1.0 / 3.0, 0.7, 1.0 / 7.0,
     smooth},
    {"more rows than the threaded writer formats in one block, blanks among them", 13, 301, 0.0, 0.0, 1.0, 1.0,
     [](int i, int j) { return (i * 7 + j) % 11 == 0 ? mapdoc::Grid::kBlank : smooth(i, j); }},
};

// Each kCases row becomes one instance of the test below.
class SurferText : public ::testing::TestWithParam<GridCase> {};

TEST_P(SurferText, SameBytesAsGdalsDriver) {
    const GridCase& c = GetParam();
    mapdoc::Grid grid;
    // create sets the size and placement before any setValue call fills the nodes.
    grid.create(c.nx, c.ny, c.x0, c.y0, c.dx, c.dy);
    for (int j = 0; j < c.ny; ++j)
        for (int i = 0; i < c.nx; ++i) grid.setValue(i, j, c.value(i, j));
    const TempDir dir;
    // The library's own writer and the GDAL path get the same grid and format and write two files
    // side by side.
    mapdoc::detail::writeRaster(grid, mapdoc::detail::RasterFormat::SurferText, dir.path("own.grd"));
    mapdoc::detail::writeRasterWithGdal(grid, mapdoc::detail::RasterFormat::SurferText, dir.path("gdal.grd"));
    const std::string own = mapdoc_test::readFile(dir.path("own.grd"));
    const std::string gdal = mapdoc_test::readFile(dir.path("gdal.grd"));
    // Without this, two empty files would pass the equality below.
    ASSERT_FALSE(gdal.empty());
    // A whole-file string comparison, so any differing byte fails.
    EXPECT_EQ(own, gdal);
}

INSTANTIATE_TEST_SUITE_P(Grids, SurferText, ::testing::ValuesIn(kCases));

// The rows formatted on several threads give the characters of one thread
// (the plain form), for every grid above and every thread count: more
// threads than rows, counts that leave a part block, and one row per block.
TEST(SurferTextThreads, SameBytesForEveryThreadCount) {
    // 400 is more than the 301 rows of the tallest grid. 17 and 3 do not divide 301, so they leave
    // a part block.
    const unsigned surferThreadCounts[] = {0, 2, 3, 8, 17, 400};
    for (const GridCase& c : kCases) {
        SCOPED_TRACE(c.what);
        mapdoc::Grid grid;
        grid.create(c.nx, c.ny, c.x0, c.y0, c.dx, c.dy);
        for (int j = 0; j < c.ny; ++j)
            for (int i = 0; i < c.nx; ++i) grid.setValue(i, j, c.value(i, j));
        const TempDir dir;
        // The output written with one thread is the reference that every other count must match.
        mapdoc::detail::writeSurferText(grid, dir.path("one.grd"), 1);
        const std::string one = mapdoc_test::readFile(dir.path("one.grd"));
        ASSERT_FALSE(one.empty());
        for (const unsigned threads : surferThreadCounts) {
            SCOPED_TRACE(threads);
            // Each pass overwrites many.grd and is compared against the one-thread bytes straight
            // away.
            mapdoc::detail::writeSurferText(grid, dir.path("many.grd"), threads);
            EXPECT_EQ(mapdoc_test::readFile(dir.path("many.grd")), one);
        }
    }
}

}  // namespace
