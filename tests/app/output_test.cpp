// The output document built in memory: the grid object from a result matrix
// with its blanking rules, the layers and their elements, and the copies of
// traced contour curves.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/process_support.h"
#include "fault_document.h"
#include "mapdoc/document.h"
#include "mapdoc/grid.h"
#include "mapdoc/mesh.h"
#include "output.h"
#include "qematrix.h"
#include "smoothing.h"
#include "test_support.h"

namespace {

using halvern::CurveList;
using mapdoc::Grid;

using halvern_test::kNaN;
using halvern_test::kInf;

// Builds a closed axis-aligned rectangle from five points, the last repeating the first.
// updateExtent sets the curve's bounding box from those points.
std::unique_ptr<mapdoc::Curve> ring(double x0, double y0, double x1, double y1) {
    auto c = std::make_unique<mapdoc::Curve>();
    c->addPoint(x0, y0);
    c->addPoint(x1, y0);
    c->addPoint(x1, y1);
    c->addPoint(x0, y1);
    c->addPoint(x0, y0);
    c->updateExtent();
    return c;
}

// Builds a rows by columns matrix holding v everywhere. In createGrid's convention, rows are y
// nodes and columns are x nodes.
std::shared_ptr<qel::Matrix<double>> filled(std::size_t rows, std::size_t columns, double v) {
    auto m = std::make_shared<qel::Matrix<double>>(rows, columns);
    m->fill(v);
    return m;
}

TEST(CreateGrid, NodeIJTakesRowJColumnI) {
    // 3 x nodes, 2 y nodes: the matrix has 2 rows of 3 columns, and each
    // element holds 10 * row + column so that a swap would show.
    auto m = std::make_shared<qel::Matrix<double>>(2, 3);
    for (long long r = 0; r < 2; ++r) {
        for (long long c = 0; c < 3; ++c) (*m)(r, c) = static_cast<double>(10 * r + c);
    }
    // Origin (100, 200), 3 x nodes by 2 y nodes, spacings 2.5 and 4.0, z range 0..100 and no
    // border. Every value from 0 to 12 is in range, so no node is blanked.
    const auto grid = halvern::createGrid(100.0, 200.0, m, 3, 2, 2.5, 4.0, 0.0, 100.0, {});
    ASSERT_EQ(grid->xCount(), 3);
    ASSERT_EQ(grid->yCount(), 2);
    for (int i = 0; i < 3; ++i) {
        // Node (i, j) must read matrix row j, column i. For example, value(2, 1) = 10 * 1 + 2 =
        // 12, while a swap would read row 2, which does not exist.
        for (int j = 0; j < 2; ++j) EXPECT_EQ(grid->value(i, j), 10.0 * j + i) << i << "," << j;
    }
    // Node (0, 0) at the given origin, then the spacings.
    EXPECT_EQ(grid->x(2), 105.0);
    EXPECT_EQ(grid->y(1), 204.0);
    // The z bounds given to createGrid are stored on the grid unchanged.
    EXPECT_EQ(grid->zMin, 0.0);
    EXPECT_EQ(grid->zMax, 100.0);
}

// Border layouts checked against the 2 x 2 nodes at (0, 0)..(1, 1) in the blanking test below.
enum class Border { None, AroundAll, AwayFromAll, OnTheNodes, SecondOfTwo };

CurveList borderCurves(Border border) {
    CurveList curves;
    switch (border) {
        case Border::None:
            break;
        case Border::AroundAll:
            curves.push_back(ring(-1, -1, 2, 2));
            break;
        case Border::AwayFromAll:
            curves.push_back(ring(5, 5, 6, 6));
            break;
        case Border::OnTheNodes:  // the nodes are its corners
            curves.push_back(ring(0, 0, 1, 1));
            break;
        case Border::SecondOfTwo:
            curves.push_back(ring(5, 5, 6, 6));
            curves.push_back(ring(-1, -1, 2, 2));
            break;
    }
    return curves;
}

TEST(CreateGrid, BlanksValuesOutsideTheRangeOrTheBorder) {
    struct Case {
        double value;
        Border border;
        bool kept;
        const char* why;
    };
    const double zMin = -5.0;
    const double zMax = 5.0;
    // A node keeps its exact value only if the value is finite, lies within [zMin, zMax] with both
    // ends included, and, when there are border curves, the node lies inside at least one of them.
    // Any node failing a test reads Grid::kBlank.
    const Case cases[] = {
        {0.0, Border::None, true, "in range, no border: every finite in-range value stays"},
        {zMin, Border::None, true, "the z minimum itself stays"},
        {zMax, Border::None, true, "the z maximum itself stays"},
        {std::nextafter(zMin, -kInf), Border::None, false, "just below the minimum"},
        {std::nextafter(zMax, kInf), Border::None, false, "just above the maximum"},
        {kNaN, Border::None, false, "NaN"},
        {kInf, Border::None, false, "+infinity, a node the fault edge level blanked"},
        {-kInf, Border::None, false, "-infinity"},
        {0.0, Border::AroundAll, true, "inside the border"},
        {kNaN, Border::AroundAll, false, "NaN inside the border"},
        {0.0, Border::AwayFromAll, false, "outside every border curve"},
        {zMax, Border::OnTheNodes, true, "on the border's edges and corners counts as inside"},
        {0.0, Border::SecondOfTwo, true, "inside the second of two curves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // 2 x 2 nodes at (0, 0) .. (1, 1), all holding the value.
        const auto grid = halvern::createGrid(0.0, 0.0, filled(2, 2, c.value), 2, 2, 1.0, 1.0, zMin, zMax,
                                              borderCurves(c.border));
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) EXPECT_EQ(grid->value(i, j), c.kept ? c.value : Grid::kBlank);
        }
    }
}

TEST(CreateGrid, BorderBlanksOnlyTheNodesOutsideIt) {
    // 4 x 2 nodes at x 0..3, y 0..1; the border covers x 0.5..2.5 and
    // y -1..0.5, so only the inner nodes of the first row lie in it.
    CurveList border;
    // ring(0.5, -1, 2.5, 0.5) holds only the y 0 nodes at x 1 and 2. Nodes at x 0 and 3 fall
    // outside its x span, and every y 1 node lies above its top at 0.5.
    border.push_back(ring(0.5, -1, 2.5, 0.5));
    auto m = std::make_shared<qel::Matrix<double>>(2, 4);
    m->fill(1.0);
    // The z range 0..2 keeps the value 1.0, so only the border can blank a node here.
    const auto grid = halvern::createGrid(0.0, 0.0, m, 4, 2, 1.0, 1.0, 0.0, 2.0, border);
    const double expected[] = {Grid::kBlank, 1.0, 1.0, Grid::kBlank};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->value(i, 0), expected[i]) << "node " << i << " of the first row";
        EXPECT_EQ(grid->value(i, 1), Grid::kBlank) << "node " << i << " above the border";
    }
}

// createGrid fills the grid row by row; the column-by-column form it
// replaced is the reference, bit for bit, over values of every kind (NaN,
// infinities, both bounds, just outside them, signed zeros) with and without
// a border that cuts through the rows.
std::unique_ptr<Grid> createGridColumnByColumn(double xMin, double yMin, const qel::Matrix<double>& m, int xCount,
                                               int yCount, double dx, double dy, double zMin, double zMax,
                                               const CurveList& borderCurves) {
    auto grid = std::make_unique<Grid>();
    grid->create(xCount, yCount, xMin, yMin, dx, dy);
    for (int i = 0; i < xCount; ++i) {
        const double x = grid->x(i);
        for (int j = 0; j < yCount; ++j) {
            // Matrix row j, column i holds node (i, j), the same mapping NodeIJTakesRowJColumnI
            // pins down.
            double v = m(static_cast<long long>(j), static_cast<long long>(i));
            // The negated range test is also true for NaN, since every comparison with NaN is
            // false. isfinite adds infinities to the blanked values.
            if (!std::isfinite(v) || !(v >= zMin && v <= zMax)) v = Grid::kBlank;
            // The border test runs after the range test, so a node blanked by its value stays
            // blank whichever way the border test goes.
            if (!borderCurves.empty() && !halvern::isInsideAnyCurve(borderCurves, x, grid->y(j))) v = Grid::kBlank;
            grid->setValue(i, j, v);
        }
    }
    return grid;
}

TEST(CreateGrid, RowByRowEqualsColumnByColumn) {
    struct CreateGridOrderCase {
        int xCount, yCount;
        bool border;
        const char* why;
    };
    const CreateGridOrderCase createGridOrderCases[] = {
        {1, 1, false, "one node"},
        {7, 1, false, "one row"},
        {1, 9, true, "one column, border"},
        {37, 23, false, "oblong, no border"},
        {37, 23, true, "oblong, border through the rows"},
    };
    // 10 + 1e-12 and -10 - 1e-12 are distinct doubles just past the bounds, so they must blank.
    // -0.0 sits beside 0.0, so a sign lost while copying a kept value would show.
    const double special[] = {kNaN, kInf, -kInf, 0.0, -0.0, 10.0, 10.0 + 1e-12, -10.0, -10.0 - 1e-12, 3.25};
    for (const CreateGridOrderCase& row : createGridOrderCases) {
        SCOPED_TRACE(row.why);
        qel::Matrix<double> m(static_cast<std::size_t>(row.yCount), static_cast<std::size_t>(row.xCount));
        for (std::size_t k = 0; k < m.size(); ++k) {
            // Every third element cycles through the special values. The rest are sin(k) * 12,
            // which lie in [-12, 12], so some fall outside [-10, 10] and some inside.
            m[static_cast<long long>(k)] = k % 3 == 0 ? special[(k / 3) % 10] : std::sin(static_cast<double>(k)) * 12.0;
        }
        CurveList border;
        // Columns run from x = -2 in steps of 0.75. The 37-column case reaches x 25, so each row
        // has nodes on both sides of x 3.3 and 20.7. The one-column case sits at x -2 and is
        // blanked entirely.
        if (row.border) border.push_back(ring(3.3, -1.0, 20.7, 15.2));
        // createGrid takes a shared matrix and the reference takes a reference, so the shared
        // pointer holds a copy of m and both functions read the same values.
        const auto shared = std::make_shared<qel::Matrix<double>>(m);
        const auto got = halvern::createGrid(-2.0, 1.5, shared, row.xCount, row.yCount, 0.75, 0.5, -10.0, 10.0, border);
        const auto want = createGridColumnByColumn(-2.0, 1.5, m, row.xCount, row.yCount, 0.75, 0.5, -10.0, 10.0, border);
        ASSERT_EQ(got->values().size(), want->values().size());
        std::size_t differing = 0;
        std::size_t blank = 0;
        for (std::size_t k = 0; k < got->values().size(); ++k) {
            const double a = got->values()[k];
            const double b = want->values()[k];
            // Nodes are counted as different by bit pattern, so NaN matches NaN and 0.0 is
            // distinguished from -0.0.
            differing += !halvern_test::same_bits(a, b);
            blank += b == Grid::kBlank;
        }
        EXPECT_EQ(differing, 0u);
        // The 1 x 1, 7 x 1 and 1 x 9 cases have too few nodes to be sure that both blank and kept
        // nodes occur, so only the larger ones are checked for this.
        if (row.xCount * row.yCount > 20) {
            // Both kinds of node occur: the comparison is not of all blanks.
            EXPECT_GT(blank, 0u);
            EXPECT_LT(blank, got->values().size());
        }
    }
}

TEST(IsInsideAnyCurve, TriesEveryCurve) {
    const CurveList none;
    EXPECT_FALSE(halvern::isInsideAnyCurve(none, 0.0, 0.0));
    const CurveList two = borderCurves(Border::SecondOfTwo);
    // (5.5, 5.5) lies only in the first ring, (0, 0) only in the second, and (3, 3) in neither. An
    // empty list contains no point.
    EXPECT_TRUE(halvern::isInsideAnyCurve(two, 5.5, 5.5));
    EXPECT_TRUE(halvern::isInsideAnyCurve(two, 0.0, 0.0));
    EXPECT_FALSE(halvern::isInsideAnyCurve(two, 3.0, 3.0));
}

// ---- the document

// z = x + 0.5 over 11 x 3 nodes at x 0..10, y 0..2: the contour levels of
// step 5 within [0.5, 10.5] are 5 and 10, each one straight line across the
// grid.
std::unique_ptr<Grid> plane() {
    auto grid = std::make_unique<Grid>();
    grid->create(11, 3, 0.0, 0.0, 1.0, 1.0);
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 3; ++j) grid->setValue(i, j, i + 0.5);
    }
    // The z bounds are set to the plane's true extremes, 0.5 at x 0 and 10.5 at x 10. The colour
    // ruler test below reads these same bounds back.
    grid->zMin = 0.5;
    grid->zMax = 10.5;
    return grid;
}

// Counts the elements buildDocument put on the named layer. A name with no layer is expected to
// give 0.
std::size_t countOn(const mapdoc::Document& doc, const char* layer) { return doc.elementsOnLayer(layer).size(); }

// The document's layer paths, in the order the document lists them, so the test below checks order
// as well as presence.
std::vector<std::string> layerNames(const mapdoc::Document& doc) {
    std::vector<std::string> names;
    for (const auto& layer : doc.layers()) names.push_back(layer->path());
    return names;
}

// Crosses the grid between x 7 and 8, clear of the levels 5 (x 4.5) and 10
// (x 9.5).
const char* const kGridFaultBln = "2,1,F1\n7.2,-1\n7.8,3\n";
// The same two-point fault as kGridFaultBln, written as whitespace-separated x, y, z and name
// lines.
const char* const kGridFaultDat = "7.2 -1 6 F1\n7.8 3 8 F1\n";

struct LayerCounts {
    // The number of curves on the border layer. The layer itself is expected even when this is 0.
    std::size_t border;
    std::optional<std::size_t> faults;  // no layer when absent
    std::optional<std::size_t> labelled;  // no contour layers when absent
    std::optional<std::size_t> plain;
};

TEST(BuildDocument, LayersAndTheirElements) {
    struct Case {
        const char* why;
        std::size_t borderCurves;
        std::string faultName;  // written with the text below into the folder
        std::string faultText;
        double step;
        int markStep;
        LayerCounts expected;
    };
    // Level 5 is the first multiple of the step, 10 the second: a mark step
    // of 2 labels 10 only, a mark step of 5 (the default) and 0 label none.
    const Case cases[] = {
        {"no border, no faults, default step and mark", 0, "", "", 5.0, 5, {0, std::nullopt, 0, 2}},
        {"two border curves", 2, "", "", 5.0, 5, {2, std::nullopt, 0, 2}},
        {"a fault file the document reader takes", 0, "faults.bln", kGridFaultBln, 5.0, 5, {0, 1, 0, 2}},
        {"DAT lines under another extension: read as DAT, drawn and cut", 0, "faults.cut", kGridFaultDat, 5.0, 5,
         {0, 1, 0, 2}},
        {"step 0: no contour layers", 0, "", "", 0.0, 5, {0, std::nullopt, std::nullopt, std::nullopt}},
        {"step 1e-6: no contour layers", 0, "", "", 1e-6, 5, {0, std::nullopt, std::nullopt, std::nullopt}},
        {"step -5 traces the levels of 5", 0, "", "", -5.0, 5, {0, std::nullopt, 0, 2}},
        {"mark step 2 labels level 10", 0, "", "", 5.0, 2, {0, std::nullopt, 1, 1}},
        {"mark step 0 labels none", 0, "", "", 5.0, 0, {0, std::nullopt, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const halvern_test::TempDir dir;
        std::optional<halvern::FaultDocument> faults;
        if (!c.faultName.empty()) {
            dir.write(c.faultName, c.faultText);
            std::ostringstream said;
            faults = halvern::readFaultDocument((dir.path() / c.faultName).string(), said);
        }
        CurveList border;
        // Each extra ring starts one unit further left, so the rings differ, but all of them
        // enclose the whole 0..10 by 0..2 grid and blank nothing.
        for (std::size_t k = 0; k < c.borderCurves; ++k) border.push_back(ring(-1.0 - k, -1.0, 11.0, 3.0));
        // The field order, as these tests use it: fault curves or null, contour step, mark step,
        // contour insert times, then smoothing passes.
        const halvern::DocumentSettings settings{faults ? &faults->curves : nullptr, c.step, c.markStep, 1, 0};
        const auto doc = halvern::buildDocument(settings, plane(), std::move(border));

        // The mesh and border layers come first in every document. The fault layer is added only
        // when a fault document exists, and both contour layers are added together only when
        // contours are traced.
        std::vector<std::string> expectedLayers = {halvern::kMeshLayer, halvern::kBorderLayer};
        if (c.expected.faults) expectedLayers.push_back(halvern::kFaultLayer);
        if (c.expected.labelled) {
            expectedLayers.push_back(halvern::kLabelledContourLayer);
            expectedLayers.push_back(halvern::kPlainContourLayer);
        }
        EXPECT_EQ(layerNames(*doc), expectedLayers);

        // The grid is reached through the one mesh element, so its fault list can be checked
        // against the fault layer.
        ASSERT_EQ(countOn(*doc, halvern::kMeshLayer), 1u);
        const mapdoc::Element& meshElement = doc->at(doc->elementsOnLayer(halvern::kMeshLayer)[0]);
        ASSERT_EQ(meshElement.type(), mapdoc::ElementType::Mesh);
        const Grid& grid = *meshElement.mesh()->grid();

        EXPECT_EQ(countOn(*doc, halvern::kBorderLayer), c.expected.border);
        EXPECT_EQ(countOn(*doc, halvern::kFaultLayer), c.expected.faults.value_or(0));
        EXPECT_EQ(grid.faults().size(), c.expected.faults.value_or(0)) << "the fault curves also cut the grid";
        EXPECT_EQ(countOn(*doc, halvern::kLabelledContourLayer), c.expected.labelled.value_or(0));
        EXPECT_EQ(countOn(*doc, halvern::kPlainContourLayer), c.expected.plain.value_or(0));
        // Every element is on a layer, and every curve element is a curve.
        std::size_t curves = 0;
        for (const auto& element : doc->elements()) {
            EXPECT_NE(element->layer(), nullptr);
            if (element->type() == mapdoc::ElementType::Curve) ++curves;
        }
        // The curve elements must add up to exactly the per-layer counts, so no curve lies
        // elsewhere and no layer holds a non-curve.
        EXPECT_EQ(curves, c.expected.border + c.expected.faults.value_or(0) + c.expected.labelled.value_or(0) +
                              c.expected.plain.value_or(0));
    }
}

TEST(BuildDocument, ContourCurvesCarryTheirLevel) {
    // With mark step 2, level 5 goes to the plain layer with attribute 0, and level 10 to the
    // labelled layer with attribute 1.
    const halvern::DocumentSettings settings{nullptr, 5.0, 2, 0, 0};
    const auto doc = halvern::buildDocument(settings, plane(), {});
    struct Expected {
        const char* layer;
        double level;
        int attribute;  // 1 labelled, 0 plain
    };
    const Expected lines[] = {{halvern::kPlainContourLayer, 5.0, 0}, {halvern::kLabelledContourLayer, 10.0, 1}};
    for (const Expected& e : lines) {
        SCOPED_TRACE(e.layer);
        const auto positions = doc->elementsOnLayer(e.layer);
        ASSERT_EQ(positions.size(), 1u);
        const mapdoc::Curve& curve = *doc->at(positions[0]).curve();
        ASSERT_GE(curve.size(), 2u);
        EXPECT_EQ(curve.attribute, e.attribute);
        // The curve's name holds its level as text, and stod reads it back for comparison.
        EXPECT_EQ(std::stod(curve.name), e.level);
        for (std::size_t k = 0; k < curve.size(); ++k) {
            EXPECT_EQ(curve.z[k], e.level);
            // z = x + 0.5 reaches the level at x = level - 0.5.
            EXPECT_NEAR(curve.x[k], e.level - 0.5, 1e-12);
        }
        // Each level crosses the full height of the grid, from y 0 to y 2.
        EXPECT_EQ(curve.extent().bottom, 0.0);
        EXPECT_EQ(curve.extent().top, 2.0);
    }
}

TEST(BuildDocument, MeshSettingsContourDisplaysAndRuler) {
    // Insert times 3 must reach the mesh. Step 5 with mark step 5 still creates both contour
    // layers, even though the labelled one stays empty.
    const halvern::DocumentSettings settings{nullptr, 5.0, 5, 3, 0};
    const auto doc = halvern::buildDocument(settings, plane(), {});
    const mapdoc::Mesh& mesh = *doc->at(doc->elementsOnLayer(halvern::kMeshLayer)[0]).mesh();
    EXPECT_EQ(mesh.contourInsertTimes, 3);
    EXPECT_EQ(mesh.colorRuler().zMin(), 0.5);
    EXPECT_EQ(mesh.colorRuler().zMax(), 10.5);

    const mapdoc::Layer* labelled = doc->findLayer(halvern::kLabelledContourLayer);
    ASSERT_NE(labelled, nullptr);
    ASSERT_NE(labelled->curveDisplay(), nullptr);
    // Both contour layers draw only their embellishment, not the source curve itself.
    EXPECT_FALSE(labelled->curveDisplay()->drawSourceCurve());
    ASSERT_EQ(labelled->curveDisplay()->embellishments().size(), 1u);
    const auto* labels = dynamic_cast<const mapdoc::CurveLabels*>(labelled->curveDisplay()->embellishments()[0].get());
    ASSERT_NE(labels, nullptr);
    // The mesh spans x 0..10: text 10 / 300, gap 6 % of it.
    EXPECT_DOUBLE_EQ(labels->textSize, 10.0 / 300.0);
    EXPECT_DOUBLE_EQ(labels->gap, 0.06 * 10.0 / 300.0);
    EXPECT_EQ(labels->setting, 0);

    const mapdoc::Layer* plain = doc->findLayer(halvern::kPlainContourLayer);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->curveDisplay(), nullptr);
    EXPECT_FALSE(plain->curveDisplay()->drawSourceCurve());
    ASSERT_EQ(plain->curveDisplay()->embellishments().size(), 1u);
    const auto* properties =
        dynamic_cast<const mapdoc::CurveProperties*>(plain->curveDisplay()->embellishments()[0].get());
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->setting, 0);
}

// z = x^2 + y^2 over 7 x 5 nodes: curved, so every smoothing pass changes the
// inner nodes.
std::unique_ptr<Grid> bowl() {
    auto grid = std::make_unique<Grid>();
    grid->create(7, 5, 0.0, 0.0, 1.0, 1.0);
    for (int i = 0; i < 7; ++i) {
        for (int j = 0; j < 5; ++j) grid->setValue(i, j, double(i * i + j * j));
    }
    // zMax 52 = 6^2 + 4^2 is the value at node (6, 4). zMin 0 is the value at (0, 0).
    grid->zMin = 0.0;
    grid->zMax = 52.0;
    return grid;
}

const Grid& meshGrid(const mapdoc::Document& doc) {
    return *doc.at(doc.elementsOnLayer(halvern::kMeshLayer)[0]).mesh()->grid();
}

TEST(BuildDocument, SmoothTimesRunsThatManyPassesOfWeightOne) {
    // The reference: the same document built without smoothing, then the
    // passes run by hand, each on what the one before left, with the fault
    // layer in place.
    const halvern_test::TempDir dir;
    // The fault runs from (2.5, -1) to (3.5, 5), across the whole bowl between columns 2 and 4, so
    // smoothing has a fault to take into account.
    dir.write("faults.bln", "2,1,F1\n2.5,-1\n3.5,5\n");
    std::ostringstream said;
    const halvern::FaultDocument document = halvern::readFaultDocument((dir.path() / "faults.bln").string(), said);
    const CurveList* const faults = &document.curves;
    for (int passes : {0, 1, 3}) {
        SCOPED_TRACE(passes);
        // Step 0 traces no contours, so only the mesh values can differ between the two documents.
        const auto smoothed = halvern::buildDocument({faults, 0.0, 5, 1, passes}, bowl(), {});
        const auto reference = halvern::buildDocument({faults, 0.0, 5, 1, 0}, bowl(), {});
        Grid& referenceGrid = *reference->at(reference->elementsOnLayer(halvern::kMeshLayer)[0]).mesh()->grid();
        // Each pass of weight 1.0 works on what the previous pass left, which is what passes > 1
        // must match.
        for (int k = 0; k < passes; ++k) halvern::smooth_grid_across_faults(reference, referenceGrid, 1.0);
        EXPECT_EQ(meshGrid(*smoothed).values(), referenceGrid.values());
        // This also shows that a pass changes something: the smoothed grid equals the raw bowl
        // only when no pass runs.
        EXPECT_EQ(meshGrid(*smoothed).values() == bowl()->values(), passes == 0);
    }
    // Negative counts run no pass.
    const auto none = halvern::buildDocument({faults, 0.0, 5, 1, -2}, bowl(), {});
    EXPECT_EQ(meshGrid(*none).values(), bowl()->values());
}

TEST(AddContourCurves, CopiesEachCurveOntoItsLayerAndSkipsNull) {
    CurveList traced;
    auto a = std::make_unique<mapdoc::Curve>();
    a->addPoint(0, 0, 7);
    a->addPoint(1, 2, 7);
    a->name = "7";
    a->attribute = 1;
    traced.push_back(std::move(a));
    // names[k] pairs with traced[k], so the null curve at index 1 uses up "L2" and creates no
    // layer for it.
    traced.push_back(nullptr);
    auto b = std::make_unique<mapdoc::Curve>();
    b->addPoint(3, 3, 2);
    b->addPoint(4, 1, 2);
    traced.push_back(std::move(b));  // no name
    const std::vector<std::string> names = {"L1", "L2", "L3"};

    mapdoc::Document doc;
    halvern::addContourCurves(doc, traced, names);
    // Three entries produce two elements, because the null entry adds nothing.
    ASSERT_EQ(doc.elements().size(), 2u);
    const mapdoc::Curve& first = *doc.at(0).curve();
    EXPECT_EQ(first.x, (std::vector<double>{0, 1}));
    EXPECT_EQ(first.y, (std::vector<double>{0, 2}));
    EXPECT_EQ(first.z, (std::vector<double>{7, 7}));
    EXPECT_EQ(first.name, "7");
    EXPECT_EQ(first.attribute, 1);
    // The copy's extent is set from its points, so right 1 and top 2 come from the point (1, 2).
    EXPECT_EQ(first.extent().right, 1.0);
    EXPECT_EQ(first.extent().top, 2.0);
    EXPECT_EQ(doc.at(0).layer()->path(), "L1");
    const mapdoc::Curve& second = *doc.at(1).curve();
    EXPECT_EQ(second.name, "");
    EXPECT_EQ(second.attribute, 0);
    EXPECT_EQ(second.extent().left, 3.0);
    EXPECT_EQ(doc.at(1).layer()->path(), "L3") << "the null curve's layer name is skipped with it";
    EXPECT_EQ(doc.findLayer("L2"), nullptr);
}

TEST(ReadBorderCurves, NamesThatReadNothing) {
    const halvern_test::TempDir dir;
    struct Case {
        std::string name;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {(dir.path() / "missing.geojson").string(), "no such file"},
        {"NULL", "the no-file name"},
        {dir.str(), "a folder"},
    };
    // Each of these names must give an empty list rather than fail or throw.
    for (const Case& c : cases) EXPECT_TRUE(halvern::readBorderCurves(c.name).empty()) << c.why;
}

}  // namespace

// A fault of one vertex is no line: the line formats leave it out, and the
// program says so on standard error; a raster has no curves to leave out.
TEST(WriteDocument, CurvesOfOneVertexAreLeftOutWithAMessage) {
    const struct {
        const char* output;
        bool leftOut;
    } cases[] = {{"map.geojson", true}, {"map.gpkg", true}, {"map.tif", false}};
    const std::string examples = HALVERN_SOURCE_DIR "/examples/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const halvern_test::TempDir dir;
        // F1 has two vertices. F2, after the blank line, declares a single vertex and so cannot be
        // written as a line.
        dir.write("faults.bln", "2,1,F1\n460.0,100.0\n340.0,700.0\n\n1,1,F2\n700,300\n");
        const auto run = halvern_test::runHalvern(
            "halvern", {"-s", examples + "sample_points.csv", "-a", "faults.bln", "-x", "21", "-o", c.output},
            dir.str());
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // The message is compared whole: the count, the output name, and the first curve left out
        // with its layer.
        const std::string message = "halvern: 1 curve of fewer than two vertices left out of " + std::string(c.output) +
                                    ", a line needs two (first: \"F2\" on layer 断层)\n";
        EXPECT_EQ(run.err, c.leftOut ? message : "");
        // A raster output writes no curves, so there is nothing to read back for it.
        if (!c.leftOut) continue;
#ifndef HALVERN_TSAN_BUILD
        // (Not under ThreadSanitizer: GDAL, which is not built with it, would
        // report its own driver registration in this process.)
        mapdoc::Document back;
        // Reading the file back shows which faults the line format kept: F1 only.
        ASSERT_TRUE(back.read((dir.path() / c.output).string()));
        std::vector<std::string> faults;
        for (const auto& element : back.elements())
            if (element->layer() != nullptr && element->layer()->path() == halvern::kFaultLayer)
                faults.push_back(element->curve()->name);
        EXPECT_EQ(faults, std::vector<std::string>{"F1"});
#endif
    }
}
