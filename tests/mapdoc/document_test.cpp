/*
 * Unit tests of the document model: point-in-ring tests on a square, layers found or created by
 * path with elements assigned to them, grid creation and row-major storage, and the colour ruler's
 * ends and clamping. Each test builds its own objects.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mapdoc/document.h"

namespace {

using mapdoc::Curve;
using mapdoc::Document;

// Five points with the last repeating the first, so the 10 by 10 square is closed.
Curve square() {
    Curve c;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}, {0.0, 0.0}}) c.addPoint(x, y);
    return c;
}

TEST(CurveTest, InsideCountsEdgesAndVertices) {
    struct Case {
        double x, y;
        bool inside;
        const char* why;
    };
    // (11, 0) lies on the bottom edge's line but past its end at x = 10, so the edge does not
    // count it.
    const Case cases[] = {
        {5, 5, true, "centre"},       {0, 5, true, "on the left edge"},  {10, 10, true, "on a vertex"},
        {5, 0, true, "bottom edge"},  {-1, 5, false, "left of it"},      {5, 10.5, false, "above it"},
        {11, 0, false, "beyond the bottom edge's line"},
    };
    const Curve c = square();
    for (const Case& k : cases) EXPECT_EQ(c.isInside(k.x, k.y), k.inside) << k.why;
}

TEST(CurveTest, OpenCurveIsTakenAsRing) {
    Curve c = square();
    // All three coordinate arrays drop the repeated point together so they keep one length.
    c.x.pop_back();
    c.y.pop_back();
    c.z.pop_back();
    EXPECT_FALSE(c.isClosed());
    EXPECT_TRUE(c.isInside(5, 5));
    EXPECT_TRUE(c.isInside(0, 5));  // the closing edge counts as an edge
}

TEST(DocumentTest, LayersAndElementsByPathName) {
    Document doc;
    mapdoc::Layer& border = doc.findAddLayer("边界11");
    EXPECT_EQ(&doc.findAddLayer("边界11"), &border);
    EXPECT_EQ(doc.findLayer("断层"), nullptr);
    const auto a = doc.addElement(std::make_unique<Curve>(square()));
    const auto m = doc.addElement(std::make_unique<mapdoc::Mesh>());
    const auto b = doc.addElement(std::make_unique<Curve>(square()));
    doc.setElementLayer(a, border);
    doc.setElementLayer(m, "背景");
    doc.setElementLayer(b, "边界11");
    EXPECT_EQ(doc.elementsOnLayer("边界11"), (std::vector<mapdoc::Position>{a, b}));
    EXPECT_EQ(doc.elementsOnLayer("背景"), (std::vector<mapdoc::Position>{m}));
    EXPECT_EQ(doc.at(m).type(), mapdoc::ElementType::Mesh);
    EXPECT_EQ(static_cast<int>(doc.at(a).type()), 2);
    Document other;
    EXPECT_THROW(other.addElement(std::unique_ptr<Curve>()), std::invalid_argument);
    EXPECT_THROW(doc.setElementLayer(a, other.findAddLayer("x")), std::invalid_argument);
}

TEST(GridTest, CreateStartsBlankAndGivesCoordinates) {
    mapdoc::Grid g;
    // 3 by 2 nodes from (100, 50), spacing 10 by 5: xMax = 100 + 2 × 10 = 120, yMax = 50 + 1 × 5 =
    // 55.
    g.create(3, 2, 100.0, 50.0, 10.0, 5.0);
    EXPECT_TRUE(mapdoc::Grid::isBlank(g.value(2, 1)));
    EXPECT_DOUBLE_EQ(g.xMax(), 120.0);
    EXPECT_DOUBLE_EQ(g.yMax(), 55.0);
    g.setValue(2, 1, 7.0);
    // Node (i, j) is stored at j × xCount + i, row by row, here 1 × 3 + 2 = 5.
    EXPECT_EQ(g.values()[1 * 3 + 2], 7.0);
    EXPECT_THROW(g.create(0, 2, 0, 0, 1, 1), std::invalid_argument);
    EXPECT_THROW(g.create(2, 2, 0, 0, 0, 1), std::invalid_argument);
}

TEST(ColorRulerTest, EndsAndClamping) {
    mapdoc::ColorRuler ruler;
    ruler.rebuild(100.0, 200.0);
    EXPECT_EQ(ruler.colorAt(100.0), (mapdoc::Color{68, 1, 84, 255}));
    EXPECT_EQ(ruler.colorAt(200.0), (mapdoc::Color{253, 231, 37, 255}));
    EXPECT_EQ(ruler.colorAt(1e9), ruler.colorAt(200.0));
    EXPECT_EQ(ruler.colorAt(-1e9), ruler.colorAt(100.0));
}

}  // namespace
