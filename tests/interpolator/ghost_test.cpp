// 5 x 5 blocks and their ghost rules (the exported block class), and the
// iteration near faults: which nodes take the energy equations, a step kept
// across a fault, and that a run reads no ghost block and clears the cache.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "interpolator/iteration_fixture.h"
#include "qenearfault_priv.h"

namespace {

using namespace halvern_test;
using Block = qel::GridInterpolatorBlock<double>;

int bit(int dy, int dx) { return 1 << (dy * 5 + dx + 12); }

// A block holding the plane 2 + 3 dx - 5 dy.
Block plane_block() {
    Block b;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) b(dy, dx) = 2 + 3 * dx - 5 * dy;
    return b;
}

std::string error_of(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const std::invalid_argument& e) {
        testing::internal::GetCapturedStderr();
        return e.what();
    }
    testing::internal::GetCapturedStderr();
    return "no error";
}

TEST(Block, ConstructorsAndWindow) {
    EXPECT_EQ(Block()[24], 0.0);
    EXPECT_EQ(Block(1.5)[7], 1.5);
    Matrix<double> m(7, 8);
    for (std::size_t n = 0; n < m.size(); ++n) m[static_cast<long long>(n)] = static_cast<double>(n);
    const Block w(m, 3, 4);
    // Cell (dy, dx) is element (3 + dy) * 8 + 4 + dx.
    EXPECT_EQ(w(0, 0), 28.0);
    EXPECT_EQ(w(-2, -2), 10.0);
    EXPECT_EQ(w(2, 1), 45.0);
    EXPECT_EQ(w[12], w(0, 0));
}

TEST(Block, IndexAndPosPair) {
    const Block b;
    struct Row {
        signed char dy, dx;
        std::size_t k;
    };
    // Only the combined number is checked: (1, 3) is cell 20.
    for (const Row row : {Row{0, 0, 12}, Row{-2, -2, 0}, Row{2, 2, 24}, Row{1, 3, 20}}) {
        EXPECT_EQ(b.index(row.dy, row.dx), row.k);
    }
    EXPECT_EQ(b.pos_pair(24), (Block::Offsets{2, 2}));
    EXPECT_EQ(b.pos_pair(0), (Block::Offsets{-2, -2}));
    EXPECT_EQ(b.pos_pair(13), (Block::Offsets{0, 1}));
    const std::string indexError = error_of([&] { b.index(-2, -3); });
    EXPECT_NE(indexError.find("Function: index"), std::string::npos);
    EXPECT_NE(indexError.find("Error: Out of range"), std::string::npos);
    EXPECT_NE(error_of([&] { b.index(2, 3); }).find("Out of range"), std::string::npos);
    const std::string pairError = error_of([&] { b.pos_pair(25); });
    EXPECT_NE(pairError.find("Function: pos_pair"), std::string::npos);
    EXPECT_NE(pairError.find("Error: Out of range"), std::string::npos);
}

TEST(Block, Text) {
    const std::string zeros = "0 0 0 0 0 \n0 0 0 0 0 \n0 0 0 0 0 \n0 0 0 0 0 \n0 0 0 0 0 \n";
    EXPECT_EQ(Block().str(), zeros);
    Block b;
    b(-2, 1) = 2.5;
    std::ostringstream out;
    out << b;
    EXPECT_EQ(out.str().substr(0, 12), "0 0 0 2.5 0 ");
    testing::internal::CaptureStdout();
    Block(1.0).print();
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 11), "1 1 1 1 1 \n");
}

TEST(Block, MaskedMeanAndInverseDistance) {
    Block b = plane_block();
    EXPECT_EQ(b.masked_mean(0), 2.0);  // the plane's mean is its centre
    EXPECT_EQ(b.masked_mean((1 << 25) - 1), 0.0);
    // Only (0, 1) and (0, -1) unmasked: (5 + -1) / 2.
    EXPECT_EQ(b.masked_mean(((1 << 25) - 1) & ~bit(0, 1) & ~bit(0, -1)), 2.0);
    EXPECT_EQ(b.masked_mean(((1 << 25) - 1) & ~bit(0, 1)), 5.0);
    EXPECT_EQ(Block::inverse_distance({1, 1}, {1, 1}), 2.0);
    EXPECT_DOUBLE_EQ(Block::inverse_distance({0, 0}, {1, -1}), 1 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(Block::inverse_distance({-2, 0}, {2, 0}), 0.25);
}

TEST(MockValue, CrossAndDiagonalGhostsContinueAPlane) {
    const Block b = plane_block();
    const int mask = bit(0, 1) | bit(-1, 0) | bit(1, 1) | bit(-1, -1);
    for (int k = 0; k < 25; ++k) {
        const auto [dy, dx] = b.pos_pair(static_cast<std::size_t>(k));
        if (std::abs(dy) > 1 || std::abs(dx) > 1 || (dy == 0 && dx == 0)) continue;
        EXPECT_DOUBLE_EQ(b.mock_value(mask, k, 1.7), b[static_cast<std::size_t>(k)]) << int(dy) << ", " << int(dx);
    }
}

TEST(MockValue, FarCells) {
    struct Row {
        int dy, dx;  // the one cell of value 1 in a zero window
        double r;
        std::vector<std::pair<Block::Offsets, double>> want;
    };
    const std::vector<Row> rows{
        // B(0, 1) = 1: the row-two cells take the column difference with 2(1 + r^2).
        {0, 1, 1.0, {{{2, 0}, 4.0}, {{-2, 0}, -4.0}, {{0, 2}, 0.0}, {{0, -2}, 0.0}}},
        // B(1, -1) = 1: both diagonal corrections.
        {1, -1, 1.0, {{{0, 2}, -1.0}, {{0, -2}, 1.0}, {{2, 0}, 1.0}, {{-2, 0}, -1.0}}},
        // r = 2, B(1, -1) = 1: rows two away weigh r^2 = 4, columns 1/r^2.
        {1, -1, 2.0, {{{0, 2}, -0.25}, {{0, -2}, 0.25}, {{2, 0}, 4.0}, {{-2, 0}, -4.0}}},
        // r = 2, B(0, -1) = 1: rows two away take -2(1 + r^2) (0 - 1) = 10.
        {0, -1, 2.0, {{{2, 0}, -10.0}, {{-2, 0}, 10.0}}},
        // The mirror cell counts as it is: B(0, -2) = 1 gives (0, 2) the value 1.
        {0, -2, 1.0, {{{0, 2}, 1.0}, {{0, -2}, 0.0}}},
    };
    for (const Row& row : rows) {
        Block b;
        b(static_cast<signed char>(row.dy), static_cast<signed char>(row.dx)) = 1.0;
        for (const auto& [at, want] : row.want) {
            const int k = static_cast<int>(b.index(at.first, at.second));
            EXPECT_DOUBLE_EQ(b.mock_value(1 << k, k, row.r), want)
                << "one at " << row.dy << ", " << row.dx << " r " << row.r << " ghost " << int(at.first) << ", "
                << int(at.second);
        }
    }
}

TEST(MockValue, CentreAndOuterCellsTakeTheMaskedMean) {
    const Block b = plane_block();
    const int mask = bit(0, 0) | bit(2, 1) | bit(-2, -2) | bit(1, 2);
    for (const auto& at : {Block::Offsets{0, 0}, Block::Offsets{2, 1}, Block::Offsets{-2, -2}, Block::Offsets{1, 2}}) {
        const int k = static_cast<int>(b.index(at.first, at.second));
        EXPECT_DOUBLE_EQ(b.mock_value(mask, k, 1.0), b.masked_mean(mask));
    }
}

TEST(RefineMockValue, InverseDistanceMeanOfTheStencil) {
    Block b;
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& v : b.cells) v = u(gen);
    // The centre with its own bit set: cross cells weigh 1, diagonals 1/sqrt 2,
    // far cells 1/2; cells off the stencil never take part.
    const double w2 = 1 / std::sqrt(2.0);
    const double sum = b(0, 1) + b(0, -1) + b(1, 0) + b(-1, 0) +
                       w2 * (b(1, 1) + b(1, -1) + b(-1, 1) + b(-1, -1)) +
                       0.5 * (b(0, 2) + b(0, -2) + b(2, 0) + b(-2, 0));
    EXPECT_NEAR(b.refine_mock_value(bit(0, 0), 12, 0.2), sum / (4 + 4 * w2 + 2), 1e-15);
    // A masked stencil cell drops out.
    const double without = (sum - b(0, 1)) / (3 + 4 * w2 + 2);
    EXPECT_NEAR(b.refine_mock_value(bit(0, 0) | bit(0, 1), 12, 0.2), without, 1e-15);
    // A threshold above 1/2 leaves the far cells out.
    const double near = (sum - 0.5 * (b(0, 2) + b(0, -2) + b(2, 0) + b(-2, 0))) / (4 + 4 * w2);
    EXPECT_NEAR(b.refine_mock_value(bit(0, 0), 12, 0.6), near, 1e-15);
    // Every stencil cell masked: the cell keeps its value.
    int stencil = 0;
    for (const auto& [dy, dx] : std::vector<std::pair<int, int>>{
             {0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 2}, {0, -2}, {2, 0}, {-2, 0}}) {
        stencil |= bit(dy, dx);
    }
    EXPECT_EQ(b.refine_mock_value(stencil, 24, 0.2), b[24]);
}

// ---------------------------------------------------------------------------
// The cache in the sweep

Case fault_case() {
    Case c;
    c.rows = 20;
    c.columns = 22;
    c.width = 21.0;
    c.height = 19.0;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> ux(0, 21), uy(0, 19);
    for (int n = 0; n < 40; ++n) {
        const double x = ux(gen), y = uy(gen);
        c.samples.emplace_back(x, y, x < 8.5 ? std::sin(y / 3) : 4 + std::cos(x / 4));
    }
    c.faults.push_back(qel::Fault("f", {{8.5, -1.0}, {8.5, 20.0}}));
    c.maxIteration = 5;
    c.residual = 0.0;
    return c;
}

// Masks that are all 0 leave the fault sweep on the plain road.
TEST(GhostSweep, ZeroMasksMatchNoFaults) {
    Case c = fault_case();
    Inputs withFaults = make_run(c);
    withFaults.pointInFault = std::make_shared<Matrix<double>>(c.rows, c.columns);
    withFaults.pointInFault->zeros();
    withFaults.faultAffect = std::make_shared<Matrix<double>>(c.rows + 4, c.columns + 4);
    withFaults.faultAffect->zeros();
    start_member(withFaults);
    c.faults.clear();
    Inputs plain = make_run(c);
    start(plain);
    EXPECT_EQ(values(*withFaults.grid), values(*plain.grid));
    EXPECT_TRUE(Access::blocks(*withFaults.interpolator).empty());
}

// The iteration near a fault takes the energy equations and keeps no ghost
// block. With the line between columns 8 and 9 every row term centred on
// column 8 or 9 and every cell term across the line is left out, so columns
// 7 to 10 are near the fault in every row, and on the two outer rows at each
// end columns 5, 6, 11 and 12 too (within two cells of those): 4 * 20 + 4 * 4.
TEST(GhostSweep, NearFaultNodesOfAStraightLine) {
    Case c = fault_case();
    Inputs run = make_run(c);
    vertical_fault_masks(run, c, 8.5);
    auto constraint = std::make_shared<Matrix<Point3D>>(c.rows, c.columns);
    constraint->emptys();
    Matrix<double> zeros(c.rows, c.columns);
    zeros.zeros();
    const std::vector<qel::NearFaultNode> near =
        qel::near_fault_nodes(*run.pointInFault, run.faultAffect.get(), *constraint, zeros, zeros, 1.0, 1.0);
    EXPECT_EQ(near.size(), 4u * c.rows + 16u);
    for (const qel::NearFaultNode& n : near) {
        const bool outer = n.row < 2 || n.row + 2 >= c.rows;
        const bool column = (n.column >= 7 && n.column <= 10) || (outer && n.column >= 5 && n.column <= 12);
        EXPECT_TRUE(column) << n.row << ", " << n.column;
        EXPECT_EQ(n.kind, qel::NearFaultNode::Kind::Energy);
    }
    start_member(run);
    EXPECT_TRUE(Access::blocks(*run.interpolator).empty());
}

// Blocks left from an earlier run (here: nonsense under the same keys) do
// not reach the next run, which leaves the cache empty, and the fill value
// never shows. (A fill value that is not finite is refused, so a huge one
// stands in for poison.)
TEST(GhostSweep, EveryRunStartsFromTheFixedRules) {
    Case c = fault_case();
    Inputs clean = make_run(c);
    vertical_fault_masks(clean, c, 8.5);
    start_member(clean);
    const auto reference = values(*clean.grid);

    Case nanFill = c;
    nanFill.fillValue = 1e300;
    Inputs stale = make_run(nanFill);
    vertical_fault_masks(stale, nanFill, 8.5);
    std::map<std::size_t, Block> junk;
    for (std::size_t pos = 0; pos < (c.rows + 4) * (c.columns + 4); ++pos) junk.emplace(pos, Block(1e6));
    Access::blocks(*stale.interpolator) = junk;
    start_member(stale);
    EXPECT_EQ(values(*stale.grid), reference);
    EXPECT_TRUE(Access::blocks(*stale.interpolator).empty());
    for (const double v : reference) EXPECT_TRUE(std::isfinite(v));
}

// The fault keeps the two sides apart: a step across the line survives the
// iteration, while without the fault it is smoothed away.
TEST(GhostSweep, FaultKeepsAStep) {
    const auto stepAcross = [](bool withFault) {
        Case c = fault_case();
        c.maxIteration = 300;
        c.residual = 1e-6;
        if (!withFault) c.faults.clear();
        Inputs run = make_run(c);
        if (withFault) vertical_fault_masks(run, c, 8.5);
        fill_grid(run, c, [](double x, double) { return x < 8.5 ? 0.0 : 4.0; });
        start(run);
        double step = 0;
        for (long long i = 2; i < 18; ++i) step += (*run.grid)(i, 9) - (*run.grid)(i, 8);
        return step / 16;
    };
    const double kept = stepAcross(true);
    const double smoothed = stepAcross(false);
    EXPECT_GT(kept, 1.0);
    EXPECT_LT(smoothed, 0.5 * kept);
}

}  // namespace
