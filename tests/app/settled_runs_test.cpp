// The tool's convergence table (settled_cases.h) on small grids: every run
// at the default residual and pass limit either settles - exit 0, and the
// grid it writes is as close to the analytic surface as a run of the same
// data at a residual a thousand times smaller, to within a few times the
// stop bound residual x z range - or fails clearly: exit 1, the report's
// "Result rejected:" line, the message naming -i, and no grid written. No
// run may write a grid that has not settled. The larger grids, beside GMT
// surface, are in bench/settled_table_bench.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/process_support.h"
#include "app/settled_cases.h"

namespace halvern_test {

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

}  // namespace halvern_test

namespace {

using namespace halvern_test;

// About 80 x 80 cells: above the grid size from which the first estimate
// comes from coarser grids, and cheap enough to run every case twice.
constexpr std::size_t kCells = 80;

// The stop bound of the default residual, 1e-4 x the samples' z range in
// the area.
double stop_bound(const std::string& pointsFile) {
    std::istringstream in(read_text(pointsFile));
    double zMin = 1e300, zMax = -1e300;
    for (std::string line; std::getline(in, line);) {
        double x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) != 3 || x > 1000.0 || y > 1000.0) continue;
        zMin = std::min(zMin, z);
        zMax = std::max(zMax, z);
    }
    return 1e-4 * (zMax - zMin);
}

class SettledRuns : public testing::TestWithParam<ToolCase> {};

TEST_P(SettledRuns, SettleOrFailClearly) {
    const ToolCase& c = GetParam();
    const TempDir dir;
    const std::vector<std::string> words = write_case(c, dir.str(), dir.path("grid.grd"));
    const ProcessResult run = runHalvern("halvern", words);
    const std::string said = run.out + run.err;
    if (run.exitCode == 1) {
        EXPECT_NE(run.out.find("Result rejected: not settled after"), std::string::npos) << said;
        EXPECT_NE(said.find("(-i)"), std::string::npos) << said;
        EXPECT_FALSE(dir.exists("grid.grd"));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << said;
    EXPECT_EQ(said.find("Result rejected:"), std::string::npos) << said;
    EXPECT_NE(run.out.find("interpolations Succeed"), std::string::npos) << said;
    const DsaaGrid grid = read_dsaa(dir.path("grid.grd"));
    const ToolGrid shape = case_grid(c);
    ASSERT_EQ(grid.columns, shape.columns);
    ASSERT_EQ(grid.rows, shape.rows);

    // The same data settled much further: what the equations give.
    std::vector<std::string> settledWords = words;
    *(std::find(settledWords.begin(), settledWords.end(), "-o") + 1) = dir.path("settled.grd");
    settledWords.insert(settledWords.end(), {"-r", "1e-7", "-i", "1000000"});
    const ProcessResult settledRun = runHalvern("halvern", settledWords);
    ASSERT_EQ(settledRun.exitCode, 0) << settledRun.out << settledRun.err;
    const DsaaGrid settled = read_dsaa(dir.path("settled.grd"));

    const double bound = stop_bound(dir.path("points.csv"));
    const GridError got = error_of(c, grid);
    const GridError best = error_of(c, settled);
    EXPECT_EQ(got.nonFinite, 0u);
    EXPECT_LE(largest_difference(grid, settled), 4.0 * bound);
    EXPECT_LE(got.largest, best.largest + 4.0 * bound) << "settled " << best.largest;
    EXPECT_LE(got.rms, best.rms + bound) << "settled " << best.rms;
    EXPECT_LE(got.rmsFar, best.rmsFar + bound) << "settled " << best.rmsFar;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettledRuns, testing::ValuesIn(tool_cases(kCells, 1.0)),
                         [](const testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

}  // namespace
