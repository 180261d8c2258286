// Edge and gap filling of the grid before the iteration.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qegridinterpolator.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"
#include "test_support.h"

namespace {

using qel::EdgeNodeValueMethod;
using qel::Matrix;

using halvern_test::kNaN;

// A matrix of the given rows (NaN stays NaN).
std::shared_ptr<Matrix<double>> make(const std::vector<std::vector<double>>& rows) {
    auto m = std::make_shared<Matrix<double>>(rows.size(), rows.front().size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            (*m)(static_cast<long long>(r), static_cast<long long>(c)) = rows[r][c];
    }
    return m;
}

// The gap fill's run: its progress lines as the queue gives them.
struct Fixture {
    std::string progress;
    qel::RunContext run;
    Fixture() {
        run.progress = [this](const std::string& line) { progress += line + "\n"; };
    }
};

void expect_matrix(const Matrix<double>& m, const std::vector<std::vector<double>>& expected) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            const double v = m(static_cast<long long>(r), static_cast<long long>(c));
            if (std::isnan(expected[r][c])) {
                EXPECT_TRUE(std::isnan(v)) << "at " << r << "," << c;
            } else {
                EXPECT_NEAR(v, expected[r][c], 1e-12) << "at " << r << "," << c;
            }
        }
    }
}

TEST(UpdateEdgeNode, FillValueSetsOnlyNanBorderNodes) {
    auto m = make({{kNaN, 1, kNaN, kNaN}, {kNaN, kNaN, 2, kNaN}, {3, kNaN, kNaN, 4}, {kNaN, kNaN, 5, kNaN}});
    qel::fill_edge_nodes(*m, EdgeNodeValueMethod::FillValue, -7.0);
    // Border NaN -> fill value, border values kept, inner NaN untouched.
    expect_matrix(*m, {{-7, 1, -7, -7}, {-7, kNaN, 2, -7}, {3, kNaN, kNaN, 4}, {-7, -7, 5, -7}});
}

TEST(UpdateEdgeNode, FillValueNanLeavesBorder) {
    auto m = make({{kNaN, 1}, {kNaN, kNaN}});
    qel::fill_edge_nodes(*m, EdgeNodeValueMethod::FillValue, kNaN);
    expect_matrix(*m, {{kNaN, 1}, {kNaN, kNaN}});
}

TEST(UpdateEdgeNode, OneRowAndOneColumnGrids) {
    auto row = make({{kNaN, 1, kNaN}});
    qel::fill_edge_nodes(*row, EdgeNodeValueMethod::FillValue, 9.0);
    expect_matrix(*row, {{9, 1, 9}});
    auto column = make({{kNaN}, {2}, {kNaN}});
    qel::fill_edge_nodes(*column, EdgeNodeValueMethod::FillValue, 9.0);
    expect_matrix(*column, {{9}, {2}, {9}});
}

TEST(UpdateEdgeNode, NearestValueMeansOfSmallestSquareInWalkOrder) {
    auto m = make({{kNaN, kNaN, kNaN, kNaN}, {kNaN, 2, kNaN, kNaN}, {kNaN, kNaN, 6, kNaN}, {kNaN, kNaN, kNaN, kNaN}});
    qel::fill_edge_nodes(*m, EdgeNodeValueMethod::NearestValue, 0.0);
    // Worked by hand in walk order (row 0, last row, column 0, last column),
    // each filled node counting for the ones after it:
    //  row 0: only (1,1)=2 or already filled 2s in every 3x3 square -> 2.
    //  (3,0): 3x3 square empty, 5x5 holds 2 and 6 -> 4; (3,1): 4, 6 -> 5;
    //  (3,2): 5, 6 -> 5.5; (3,3): 6, 5.5 -> 5.75.
    //  (1,0): 2, 2, 2 -> 2; (2,0): 2, 2, 4, 5 -> 3.25.
    //  (1,3): 2, 2, 6 -> 10/3; (2,3): 10/3, 6, 5.5, 5.75 -> mean of those.
    const double c13 = 10.0 / 3.0;
    const double c23 = (c13 + 6 + 5.5 + 5.75) / 4.0;
    expect_matrix(*m, {{2, 2, 2, 2}, {2, 2, kNaN, c13}, {3.25, kNaN, 6, c23}, {4, 5, 5.5, 5.75}});
}

TEST(UpdateEdgeNode, NearestValueOnMatrixWithoutValuesEnds) {
    // Guards an endless search: the square stops at the whole matrix and the
    // node stays NaN.
    auto m = make({{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}});
    qel::fill_edge_nodes(*m, EdgeNodeValueMethod::NearestValue, 0.0);
    expect_matrix(*m, {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}});
}

TEST(UpdateEdgeNode, NearestValueSingleNeighbour) {
    auto m = make({{kNaN, kNaN, kNaN}, {kNaN, 4, kNaN}, {kNaN, kNaN, kNaN}});
    qel::fill_edge_nodes(*m, EdgeNodeValueMethod::NearestValue, 0.0);
    expect_matrix(*m, {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}});
}

TEST(UpdateNanNode, ReplacesEveryNanAndCountsThem) {
    Fixture f;
    auto m = make({{kNaN, 1, 2}, {3, kNaN, 4}, {5, 6, kNaN}});
    qel::fill_nan_stage(m.get(), 0.5, f.run);
    expect_matrix(*m, {{0.5, 1, 2}, {3, 0.5, 4}, {5, 6, 0.5}});
    EXPECT_EQ(f.progress, "Total update nan nodes: 3\n");
}

TEST(UpdateNanNode, QueuesNothingWithoutNanOrWithNanFill) {
    Fixture f;
    auto full = make({{1, 2}, {3, 4}});
    qel::fill_nan_stage(full.get(), 0.0, f.run);
    EXPECT_EQ(f.progress, "");

    auto gaps = make({{kNaN, 2}, {3, kNaN}});
    qel::fill_nan_stage(gaps.get(), kNaN, f.run);
    expect_matrix(*gaps, {{kNaN, 2}, {3, kNaN}});
    EXPECT_EQ(f.progress, "");
}

}  // namespace
