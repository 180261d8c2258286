// The segment quadtree against a plain scan of every segment, the segment
// crossing test by tables in several units, and the fault-aware smoothing
// pass on small grids whose results follow by hand, on step surfaces, and
// against a literal reference pass.

#include "smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mapdoc/document.h"
#include "mapdoc/grid.h"

namespace {

using halvern::LineSegment;
using halvern::QuadTreeNode;
using halvern::SegmentQuadTree;
using mapdoc::Curve;
using mapdoc::Document;
using mapdoc::Grid;

const char* const kFaultLayer = "断层";

std::string describe(const LineSegment& s) {
    return "(" + std::to_string(s.x1) + ", " + std::to_string(s.y1) + ")-(" + std::to_string(s.x2) + ", " +
           std::to_string(s.y2) + ")";
}

Curve polyline(const std::vector<mapdoc::Point>& points) {
    Curve c;
    for (const mapdoc::Point& p : points) c.addPoint(p.x, p.y);
    c.updateExtent();
    return c;
}

// A document whose layer "断层" holds the curves, in this order.
std::shared_ptr<Document> faultDocument(const std::vector<Curve>& faults) {
    auto doc = std::make_shared<Document>();
    for (const Curve& c : faults) doc->setElementLayer(doc->addElement(std::make_unique<Curve>(c)), kFaultLayer);
    return doc;
}

// ---------------------------------------------------------------------------
// Crossing test

struct CrossingCase {
    LineSegment a, b;
    bool crosses;
    const char* why;
};

// In units of one; the frames below move them to metres, kilometres and
// degrees. The expected answers follow from the drawing.
const CrossingCase kCrossingCases[] = {
    {{0, 0, 8, 8}, {0, 8, 8, 0}, true, "proper crossing of the diagonals"},
    {{0, 4, 8, 4}, {4, 0, 4, 8}, true, "proper crossing at right angles"},
    {{0, 0, 8, 0}, {8, 0, 8, 8}, true, "touching end to end at a corner"},
    {{0, 0, 8, 0}, {8, 0, 16, 0}, true, "collinear, touching end to end"},
    {{0, 0, 8, 0}, {4, 0, 12, 0}, true, "collinear overlapping, horizontal"},
    {{0, 0, 8, 8}, {4, 4, 12, 12}, true, "collinear overlapping, diagonal"},
    {{0, 0, 8, 8}, {2, 2, 4, 4}, true, "collinear, one inside the other"},
    {{0, 0, 8, 0}, {9, 0, 16, 0}, false, "collinear disjoint, horizontal"},
    {{0, 0, 4, 4}, {5, 5, 9, 9}, false, "collinear disjoint, diagonal"},
    {{0, 0, 8, 0}, {0, 1, 8, 1}, false, "parallel, horizontal"},
    {{0, 0, 8, 8}, {1, 0, 9, 8}, false, "parallel, diagonal, boxes overlapping"},
    {{0, 0, 8, 0}, {4, 0, 4, 8}, true, "T-junction: an end on the other's interior"},
    {{4, -8, 4, 0}, {0, 0, 8, 0}, true, "T-junction from below"},
    {{0, 0, 8, 0}, {4, 1, 4, 8}, false, "T short of the bar by one unit"},
    {{0, 0, 2, 2}, {3, 0, 8, -4}, false, "apart, no box overlap"},
    {{0, 0, 8, 8}, {6, 0, 8, 1}, false, "boxes overlap, the lines cross beyond both"},
    {{3, 3, 3, 3}, {0, 0, 8, 8}, true, "a point on the segment"},
    {{3, 4, 3, 4}, {0, 0, 8, 8}, false, "a point beside the segment"},
};

struct Frame {
    double scale, x0, y0;
    const char* name;
};

// Binary scales and offsets keep every coordinate exact, so collinear rows
// stay collinear in double precision.
const Frame kFrames[] = {
    {1.0, 0.0, 0.0, "local metres"},
    {1.0, 500000.0, 4000000.0, "projected metres"},
    {1.0 / 1024.0, 500.0, 4000.0, "kilometres"},
    {1.0 / 8192.0, 100.0, 30.0, "degrees (about 13 m a unit)"},
    {1.0 / 1048576.0, -73.5, 40.25, "degrees (about 0.1 m a unit)"},
};

LineSegment inFrame(const LineSegment& s, const Frame& f) {
    return {f.x0 + s.x1 * f.scale, f.y0 + s.y1 * f.scale, f.x0 + s.x2 * f.scale, f.y0 + s.y2 * f.scale};
}

LineSegment reversed(const LineSegment& s) { return {s.x2, s.y2, s.x1, s.y1}; }

TEST(SegmentsIntersect, TableInEveryUnit) {
    for (const Frame& f : kFrames) {
        for (const CrossingCase& k : kCrossingCases) {
            const LineSegment a = inFrame(k.a, f);
            const LineSegment b = inFrame(k.b, f);
            // The answer cannot depend on which segment comes first or on
            // their directions.
            EXPECT_EQ(halvern::segments_intersect(a, b), k.crosses) << k.why << " in " << f.name;
            EXPECT_EQ(halvern::segments_intersect(b, a), k.crosses) << k.why << " in " << f.name << ", swapped";
            EXPECT_EQ(halvern::segments_intersect(reversed(a), reversed(b)), k.crosses)
                << k.why << " in " << f.name << ", reversed";
        }
    }
}

// Decimal degrees as they come from files (not exact in binary). An absolute
// tolerance of 1e-5 on the cross product calls every one of these pairs
// collinear: the first would then be missed and the third reported.
TEST(SegmentsIntersect, DecimalDegrees) {
    const CrossingCase cases[] = {
        {{100.0000, 30.0005, 100.0010, 30.0005}, {100.0005, 30.0000, 100.0005, 30.0010}, true,
         "right-angle crossing, 0.001 degree segments"},
        {{100.0001, 30.0001, 100.0009, 30.0009}, {100.0001, 30.0009, 100.0009, 30.0001}, true,
         "diagonals crossing"},
        {{100.0001, 30.0001, 100.0009, 30.0009}, {100.0002, 30.0001, 100.0010, 30.0009}, false,
         "parallel diagonals 0.0001 degree apart"},
        {{100.0001, 30.0002, 100.0005, 30.0002}, {100.0003, 30.0002, 100.0008, 30.0002}, true,
         "collinear overlapping along a parallel (equal y)"},
        {{100.0001, 30.0002, 100.0005, 30.0002}, {100.0006, 30.0002, 100.0008, 30.0002}, false,
         "collinear disjoint along a parallel"},
        {{100.0001, 30.0002, 100.0009, 30.0002}, {100.0004, 30.0002, 100.0004, 30.0007}, true,
         "T-junction on a parallel"},
        {{100.0001, 30.0002, 100.0009, 30.0002}, {100.0004, 30.00021, 100.0004, 30.0007}, false,
         "T short of the bar by 1e-5 degree (about 1 m)"},
    };
    for (const CrossingCase& k : cases) {
        EXPECT_EQ(halvern::segments_intersect(k.a, k.b), k.crosses) << k.why;
        EXPECT_EQ(halvern::segments_intersect(k.b, k.a), k.crosses) << k.why << ", swapped";
    }
}

TEST(Orientation, SameAnswerAtEveryScale) {
    struct Case {
        mapdoc::Point p, q, r;
        int expected;
        const char* why;
    };
    // y grows upwards: a right turn is clockwise (1), a left turn
    // counter-clockwise (2).
    const Case cases[] = {
        {{0, 0}, {4, 0}, {4, -3}, 1, "right turn"},
        {{0, 0}, {4, 0}, {4, 3}, 2, "left turn"},
        {{0, 0}, {4, 0}, {9, 0}, 0, "straight on"},
        {{0, 0}, {4, 0}, {-2, 0}, 0, "straight back"},
        {{0, 0}, {4, 4}, {4, 4}, 0, "r on q"},
        {{0, 0}, {0, 0}, {4, 4}, 0, "p on q"},
        {{0, 0}, {1, 0}, {2, 1e-13}, 0, "turn of sine 1e-13: straight"},
        {{0, 0}, {1, 0}, {2, 1e-11}, 2, "turn of sine 1e-11: bent"},
        {{0, 0}, {10, 0}, {20, -1e-6}, 1, "10 units on, 1e-6 aside: bent"},
    };
    // Powers of two keep the scaled points exact.
    for (const double scale : {1.0 / 1048576.0, 1.0 / 1024.0, 1.0, 1024.0, 1048576.0}) {
        for (const Case& k : cases) {
            const mapdoc::Point p{k.p.x * scale, k.p.y * scale};
            const mapdoc::Point q{k.q.x * scale, k.q.y * scale};
            const mapdoc::Point r{k.r.x * scale, k.r.y * scale};
            EXPECT_EQ(halvern::orientation(p, q, r), k.expected) << k.why << " at scale " << scale;
        }
    }
}

TEST(OnSegment, BoxOfTheEndsBoundsIncluded) {
    struct Case {
        mapdoc::Point p, q, r;
        bool on;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0}, {2, 1}, {4, 2}, true, "inside"},
        {{4, 2}, {0, 0}, {0, 0}, true, "on an end"},
        {{4, 0}, {4, 0}, {0, 2}, true, "on the other end, ends in any order"},
        {{0, 0}, {4, 2}, {4, 2}, true, "corner of the box"},
        {{0, 0}, {5, 1}, {4, 2}, false, "right of the box"},
        {{0, 0}, {2, -1}, {4, 2}, false, "below the box"},
        {{0, 0}, {3, 0}, {4, 2}, true, "in the box, off the line: only the box is tested"},
    };
    for (const Case& k : cases) EXPECT_EQ(halvern::onSegment(k.p, k.q, k.r), k.on) << k.why;
}

// ---------------------------------------------------------------------------
// The quadtree

TEST(QuadTreeNode, SubdivideMakesTheChildrenInOrder) {
    QuadTreeNode node(-2.0, 1.0, 8.0, 4.0, 3);
    node.subdivide();
    ASSERT_TRUE(node.divided());
    struct Box {
        double x, y, w, h;
        const char* which;
    };
    // Half the width and height each: bottom right, bottom left, top right,
    // top left.
    const Box expected[] = {
        {2.0, 1.0, 4.0, 2.0, "bottom right"},
        {-2.0, 1.0, 4.0, 2.0, "bottom left"},
        {2.0, 3.0, 4.0, 2.0, "top right"},
        {-2.0, 3.0, 4.0, 2.0, "top left"},
    };
    for (int k = 0; k < 4; ++k) {
        const QuadTreeNode& c = node.child(k);
        EXPECT_EQ(c.x(), expected[k].x) << expected[k].which;
        EXPECT_EQ(c.y(), expected[k].y) << expected[k].which;
        EXPECT_EQ(c.width(), expected[k].w) << expected[k].which;
        EXPECT_EQ(c.height(), expected[k].h) << expected[k].which;
        EXPECT_EQ(c.capacity(), 3) << expected[k].which;
        EXPECT_FALSE(c.divided()) << expected[k].which;
    }
}

TEST(QuadTreeNode, RefusesBadBoxesAndCapacities) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y, w, h;
        int capacity;
        const char* why;
    };
    const Case bad[] = {
        {0, 0, -1, 1, 10, "negative width"}, {0, 0, 1, nan, 10, "NaN height"}, {nan, 0, 1, 1, 10, "NaN x"},
        {0, 0, inf, 1, 10, "infinite width"}, {0, 0, 1, 1, 0, "capacity 0"},  {0, 0, 1, 1, -3, "capacity -3"},
    };
    for (const Case& k : bad)
        EXPECT_THROW(QuadTreeNode(k.x, k.y, k.w, k.h, k.capacity), std::invalid_argument) << k.why;
    EXPECT_NO_THROW(QuadTreeNode(0, 0, 0, 0, 1)) << "an empty box is a box";
}

// Ten short segments in the bottom-left corner fill a root of capacity 10.
SegmentQuadTree fullRoot() {
    SegmentQuadTree tree(0.0, 0.0, 8.0, 8.0, 10);
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(tree.insert({0.1, 0.1 * k, 0.2, 0.1 * k}));
    return tree;
}

TEST(QuadTreeNode, HoldsCapacitySegmentsThenDivides) {
    SegmentQuadTree tree = fullRoot();
    EXPECT_FALSE(tree.root().divided()) << "ten segments fit a node of capacity 10";
    EXPECT_EQ(tree.root().segments().size(), 10u);
    EXPECT_TRUE(tree.insert({5.0, 1.0, 6.0, 2.0}));
    ASSERT_TRUE(tree.root().divided()) << "the eleventh divides it";
    EXPECT_EQ(tree.root().segments().size(), 10u) << "the ten stay where they are";
}

TEST(QuadTreeNode, SegmentGoesToTheOneChildItFitsOrStaysWhenItSpansSeveral) {
    struct Case {
        LineSegment s;
        int child;  // -1: stays in the root
        const char* why;
    };
    const Case cases[] = {
        {{5, 1, 6, 2}, 0, "bottom right"},
        {{1, 1, 2, 3}, 1, "bottom left"},
        {{5, 5, 7, 7}, 2, "top right"},
        {{1, 7, 3, 5}, 3, "top left"},
        {{1, 1, 7, 1}, -1, "across bottom left and bottom right"},
        {{1, 1, 7, 7}, -1, "across all four"},
        {{4, 5, 4, 7}, -1, "on the line between top left and top right"},
        {{6, 1, 20, 2}, 0, "bottom right and beyond the root"},
    };
    for (const Case& k : cases) {
        SegmentQuadTree tree = fullRoot();
        ASSERT_TRUE(tree.insert(k.s)) << k.why;
        const QuadTreeNode& root = tree.root();
        ASSERT_TRUE(root.divided()) << k.why;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(root.child(c).segments().size(), c == k.child ? 1u : 0u) << k.why << ", child " << c;
        EXPECT_EQ(root.segments().size(), k.child < 0 ? 11u : 10u) << k.why;
    }
}

TEST(SegmentQuadTree, RefusesSegmentsOutsideItsBoxOrWithNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        LineSegment s;
        bool stored;
        const char* why;
    };
    const Case cases[] = {
        {{9, 1, 12, 3}, false, "right of the box"},
        {{-3, -3, -1, -0.5}, false, "below left of it"},
        {{-3, 9, 12, 12}, false, "above it, wider than it"},
        {{8, 1, 12, 3}, true, "touching its right edge"},
        {{-1, -1, 0, 0}, true, "touching its corner"},
        {{-4, 4, 12, 4}, true, "through it, ends outside"},
        {{nan, 1, 2, 3}, false, "a NaN coordinate"},
    };
    for (const Case& k : cases) {
        SegmentQuadTree tree(0.0, 0.0, 8.0, 8.0, 10);
        EXPECT_EQ(tree.insert(k.s), k.stored) << k.why;
        EXPECT_EQ(tree.root().segments().size(), k.stored ? 1u : 0u) << k.why;
    }
}

// A segment that spans two children and a link that crosses it in the second
// one only: stored in the first child that accepts it, the segment would never
// be tested against the link.
TEST(SegmentQuadTree, FindsASpanningSegmentFromEveryChildItCrosses) {
    SegmentQuadTree tree = fullRoot();
    const LineSegment fault{1.0, 1.0, 7.0, 1.0};  // bottom left and bottom right
    ASSERT_TRUE(tree.insert(fault));
    const LineSegment links[] = {
        {2.0, 0.5, 2.0, 1.5},  // in the bottom left only
        {6.0, 0.5, 6.0, 1.5},  // in the bottom right only
        {3.0, 1.0, 3.5, 2.0},  // ends on the fault in the bottom left
    };
    for (const LineSegment& link : links) {
        ASSERT_TRUE(halvern::segments_intersect(link, fault)) << describe(link);
        EXPECT_TRUE(tree.intersects(link)) << describe(link);
    }
    EXPECT_FALSE(tree.intersects({2.0, 1.5, 2.0, 3.5})) << "above the fault";
}

struct RandomTreeCase {
    unsigned seed;
    double x, y, w, h;      // the root's box
    double spread;          // faults roam [x - spread w, x + (1 + spread) w], likewise in y; links stay inside
    int faults, steps;      // polylines and segments per polyline
    double step;            // largest step of a fault vertex, as a share of the box's width
    double link;            // largest link length, as a share of the box's width
    bool lattice;           // all coordinates on the integer lattice (width and height whole numbers)
    const char* why;
};

void PrintTo(const RandomTreeCase& k, std::ostream* out) { *out << k.why; }

// Random fault polylines (random walks) and random links; the tree must
// answer every link as a scan over all stored segments does.
class TreeAgainstScan : public testing::TestWithParam<RandomTreeCase> {};

TEST_P(TreeAgainstScan, SameAnswerForEveryLink) {
    const RandomTreeCase& k = GetParam();
    std::mt19937_64 rng(k.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto coordinate = [&](double lo, double size) {
        const double v = lo - k.spread * size + unit(rng) * size * (1.0 + 2.0 * k.spread);
        return k.lattice ? std::round(v) : v;
    };
    auto around = [&](double v, double size) {
        const double d = (unit(rng) * 2.0 - 1.0) * size;
        return k.lattice ? v + std::round(d) : v + d;
    };

    SegmentQuadTree tree(k.x, k.y, k.w, k.h, 10);
    std::vector<LineSegment> stored;
    for (int f = 0; f < k.faults; ++f) {
        double px = coordinate(k.x, k.w), py = coordinate(k.y, k.h);
        for (int s = 0; s < k.steps; ++s) {
            const double qx = around(px, k.step * k.w), qy = around(py, k.step * k.w);
            const LineSegment segment{px, py, qx, qy};
            if (tree.insert(segment)) stored.push_back(segment);
            px = qx;
            py = qy;
        }
    }
    ASSERT_FALSE(stored.empty());

    // Links lie inside the root's box, as the smoothing's links always do:
    // beyond it the tree holds nothing by design.
    auto inside = [&](double v, double lo, double size) { return std::clamp(v, lo, lo + size); };
    int crossing = 0;
    for (int n = 0; n < 20000; ++n) {
        const double ax = inside(coordinate(k.x, k.w), k.x, k.w), ay = inside(coordinate(k.y, k.h), k.y, k.h);
        // Half the links short, half up to the largest length.
        const double reach = (n % 2 == 0 ? 0.05 : 1.0) * k.link * k.w;
        const LineSegment link{ax, ay, inside(around(ax, reach), k.x, k.w), inside(around(ay, reach), k.y, k.h)};
        bool scan = false;
        for (const LineSegment& s : stored) {
            if (halvern::segments_intersect(link, s)) {
                scan = true;
                break;
            }
        }
        const bool indexed = tree.intersects(link);
        ASSERT_EQ(indexed, scan) << k.why << ": link " << describe(link);
        crossing += scan ? 1 : 0;
    }
    // Links that cross nothing would make the comparison empty.
    EXPECT_GT(crossing, 200) << k.why;
}

INSTANTIATE_TEST_SUITE_P(
    RandomFaults, TreeAgainstScan,
    testing::Values(
        RandomTreeCase{1, 0, 0, 1000, 1000, 0.0, 40, 60, 0.01, 0.03, false, "map in metres"},
        RandomTreeCase{2, -1000, -1000, 3000, 3000, -0.33, 100, 50, 0.003, 0.01, false,
                       "root widened around a grid, as the smoothing builds it"},
        RandomTreeCase{3, 0, 0, 64, 64, 0.1, 60, 40, 0.05, 0.1, true,
                       "integer lattice: ends on split lines, collinear overlaps, shared vertices"},
        RandomTreeCase{4, 100.0, 30.0, 0.01, 0.01, 0.0, 40, 60, 0.01, 0.03, false, "degrees"},
        RandomTreeCase{5, 0, 0, 100, 100, 0.5, 60, 40, 0.05, 0.2, false, "faults and links reaching outside"},
        RandomTreeCase{6, 0, 0, 1000, 1000, -0.45, 200, 20, 0.001, 0.002, false,
                       "dense cluster in the middle: a deep tree"},
        RandomTreeCase{7, 0, 0, 1000, 1000, 0.0, 60, 2, 0.6, 0.05, false, "long segments across many nodes"}));

// ---------------------------------------------------------------------------
// Fault segments of the document

TEST(FaultSegments, CurvesOfTheFaultLayerPointToPoint) {
    auto doc = std::make_shared<Document>();
    auto addCurve = [&](const std::vector<mapdoc::Point>& points, const char* layer) {
        const mapdoc::Position at = doc->addElement(std::make_unique<Curve>(polyline(points)));
        if (layer != nullptr) doc->setElementLayer(at, layer);
    };
    addCurve({{0, 0}, {1, 0}, {1, 1}}, kFaultLayer);          // open: two segments, no closing one
    addCurve({{5, 5}}, kFaultLayer);                          // one point: none
    addCurve({{9, 9}, {8, 8}}, "边界11");                     // another layer: none
    addCurve({{2, 2}, {3, 2}, {3, 3}, {2, 2}}, kFaultLayer);  // closed by its repeated first point
    addCurve({{7, 7}, {6, 6}}, nullptr);                      // on no layer: none
    addCurve({}, kFaultLayer);                                // no point: none
    doc->setElementLayer(doc->addElement(std::make_unique<mapdoc::Mesh>()), kFaultLayer);  // not a curve
    addCurve({{4, 0}, {4, 1}}, kFaultLayer);

    const std::vector<LineSegment> expected = {
        {0, 0, 1, 0}, {1, 0, 1, 1}, {2, 2, 3, 2}, {3, 2, 3, 3}, {3, 3, 2, 2}, {4, 0, 4, 1},
    };
    const std::vector<LineSegment> got = halvern::fault_segments(*doc);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].x1, expected[k].x1) << k;
        EXPECT_EQ(got[k].y1, expected[k].y1) << k;
        EXPECT_EQ(got[k].x2, expected[k].x2) << k;
        EXPECT_EQ(got[k].y2, expected[k].y2) << k;
    }
}

// ---------------------------------------------------------------------------
// Smoothing

// nx by ny nodes at (x0 + i d, y0 + j d), z range [zMin, zMax], values from
// rows listed top row (largest j) first, as a map shows them.
Grid gridFromRows(const std::vector<std::vector<double>>& rowsTopFirst, double zMin, double zMax, double x0 = 0.0,
                  double y0 = 0.0, double d = 1.0) {
    Grid g;
    const int ny = static_cast<int>(rowsTopFirst.size());
    const int nx = static_cast<int>(rowsTopFirst.front().size());
    g.create(nx, ny, x0, y0, d, d);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) g.setValue(i, j, rowsTopFirst[static_cast<std::size_t>(ny - 1 - j)][i]);
    g.zMin = zMin;
    g.zMax = zMax;
    return g;
}

// The centre of a 3 x 3 grid after one pass.
double smoothedCentre(double centre, const std::vector<double>& eightInOrder, double weight,
                      const std::shared_ptr<Document>& doc = nullptr, double zMin = -100.0, double zMax = 100.0) {
    // The neighbours in the pass's order: (-1,-1) (0,-1) (1,-1) (-1,0) (1,0)
    // (-1,1) (0,1) (1,1).
    const auto& n = eightInOrder;
    Grid g = gridFromRows({{n[5], n[6], n[7]}, {n[3], centre, n[4]}, {n[0], n[1], n[2]}}, zMin, zMax);
    const Grid before = g;
    halvern::smooth_grid_across_faults(doc, g, weight);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != 1 || j != 1) {
                // NaN neighbours compare unequal to themselves.
                const bool same = g.value(i, j) == before.value(i, j) ||
                                  (std::isnan(g.value(i, j)) && std::isnan(before.value(i, j)));
                EXPECT_TRUE(same) << "outer node (" << i << ", " << j << ") changed";
            }
    return g.value(1, 1);
}

TEST(Smoothing, WeightedMeanOfTheNeighbours) {
    struct Case {
        double centre;
        std::vector<double> neighbors;
        double weight;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {2.0, {1, 2, 3, 4, 5, 6, 7, 8}, 1.0, 3.25, "weight 1: (2 + 4.5) / 2"},
        {0.0, {4, 4, 4, 4, 4, 4, 4, 4}, 3.0, 3.0, "weight 3: (0 + 3 * 4) / 4"},
        {8.0, {0, 0, 0, 0, 0, 0, 0, 0}, 0.25, 6.4, "weight 0.25: (8 + 0) / 1.25"},
        {-6.0, {-2, -2, -2, -2, 6, 6, 6, 6}, 1.0, -2.0, "negative values: (-6 + 2) / 2"},
        {5.0, {9, 9, 9, 9, 9, 9, 9, 9}, 0.5e-10, 5.0, "weight below 1e-10: nothing"},
        {5.0, {9, 9, 9, 9, 9, 9, 9, 9}, 0.0, 5.0, "weight 0: nothing"},
        {5.0, {9, 9, 9, 9, 9, 9, 9, 9}, -1.0, 5.0, "negative weight: nothing"},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(smoothedCentre(k.centre, k.neighbors, k.weight), k.expected) << k.why;
    // 1e-10 itself is not below the limit: (0 + 1e-10 * 4) / (1 + 1e-10).
    EXPECT_NEAR(smoothedCentre(0.0, {4, 4, 4, 4, 4, 4, 4, 4}, 1e-10), 4e-10, 1e-18);
}

TEST(Smoothing, BlankAndOutOfRangeNeighboursNeitherChangeNorCount) {
    const double blank = Grid::kBlank;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // z range [0, 10], widened to [-0.001, 10.001].
    struct Case {
        double centre;
        std::vector<double> neighbors;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {5.0, {blank, 2, blank, 4, blank, blank, blank, blank}, 4.0, "blanks left out: (5 + 3) / 2"},
        {5.0, {10.0009, -0.0009, 10.0011, -0.0011, 2, 4, 12, -5}, 4.5,
         "inside the widened range counts, outside it not: (5 + 16 / 4) / 2"},
        {5.0, {nan, inf, -inf, 1, 1, 1, 1, 1}, 3.0, "not a number, infinities left out: (5 + 1) / 2"},
        {1.0, {10.0 + 0.001, 10.0 + 0.001, 0.0 - 0.001, 0.0 - 0.001, blank, blank, blank, blank}, 3.0,
         "the widened bounds themselves count: (1 + 20 / 4) / 2"},
        {5.0, {blank, blank, blank, blank, blank, blank, blank, blank}, 5.0, "no neighbour counts: kept"},
        {5.0, {11, 11, 11, 11, 11, 11, 11, 11}, 5.0, "all above the range: kept"},
        {blank, {1, 1, 1, 1, 1, 1, 1, 1}, blank, "a blank node stays blank"},
        {10.0011, {1, 1, 1, 1, 1, 1, 1, 1}, 10.0011, "a node above the range stays"},
        {-0.0011, {1, 1, 1, 1, 1, 1, 1, 1}, -0.0011, "a node below the range stays"},
        {10.0009, {1, 1, 1, 1, 1, 1, 1, 1}, (10.0009 + 1) / 2, "a node just inside the range changes"},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(smoothedCentre(k.centre, k.neighbors, 1.0, nullptr, 0.0, 10.0), k.expected) << k.why;
    EXPECT_TRUE(std::isnan(smoothedCentre(nan, {1, 1, 1, 1, 1, 1, 1, 1}, 1.0, nullptr, 0.0, 10.0)))
        << "a node that is not a number stays so";
}

TEST(Smoothing, FaultsAroundTheNode) {
    // Nodes at 0, 1, 2 in x and y; the centre (1, 1) holds 0, its neighbours
    // 8, except (0, 1), the left one, which holds 4.
    const std::vector<double> neighbors = {8, 8, 8, 4, 8, 8, 8, 8};
    const std::vector<mapdoc::Point> square = {{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}, {0.5, 0.5}};
    const std::vector<mapdoc::Point> openSquare(square.begin(), square.end() - 1);  // left side missing
    struct Case {
        std::vector<std::vector<mapdoc::Point>> faults;
        double expected;
        const char* why;
    };
    const Case cases[] = {
        {{}, (0.0 + 60.0 / 8) / 2, "no fault: the mean of all eight"},
        {{square}, 0.0, "closed square round the node: every link cut, kept"},
        {{openSquare}, (0.0 + 4.0) / 2,
         "open square: only the link through the missing left side counts (the diagonals touch its corners)"},
        {{{{0.5, -1.0}, {0.5, 3.0}}}, (0.0 + 40.0 / 5) / 2, "a line left of the node cuts the three on the left"},
        {{{{0.5, -1.0}, {0.5, 3.0}}, {{1.5, -1.0}, {1.5, 3.0}}, {{-1.0, 0.5}, {3.0, 0.5}}, {{-1.0, 1.5}, {3.0, 1.5}}},
         0.0, "four separate lines, one on every side: kept"},
        {{{{1.0, 1.0}, {1.0, 1.0}}, {{1.0, 1.0}}}, 0.0,
         "a zero-length segment on the node touches every link; a one-point curve gives no segment"},
        {{{{1.0, 1.0}}}, (0.0 + 60.0 / 8) / 2, "a one-point curve alone: nothing is cut"},
        {{{{0.0, 0.0}, {2.0, 2.0}}}, 0.0, "a fault through the node: every link starts on it, kept"},
        {{{{2.5, -1.0}, {2.5, 3.0}}}, (0.0 + 60.0 / 8) / 2, "a line beyond the neighbours cuts nothing"},
    };
    for (const Case& k : cases) {
        std::vector<Curve> curves;
        for (const auto& points : k.faults) curves.push_back(polyline(points));
        EXPECT_DOUBLE_EQ(smoothedCentre(0.0, neighbors, 1.0, faultDocument(curves)), k.expected) << k.why;
    }
}

TEST(Smoothing, ValuesAreWrittenAtOnceInColumnOrder) {
    // 4 x 4 nodes, all 0 but node (1, 1) = 8; weight 1. The inner nodes come
    // in the order (1,1) (1,2) (2,1) (2,2), each seeing the values written
    // before it:
    //   (1,1): (8 + 0) / 2 = 4
    //   (1,2): (0 + 4 / 8) / 2 = 0.25
    //   (2,1): (0 + (4 + 0.25) / 8) / 2 = 0.265625
    //   (2,2): (0 + (4 + 0.25 + 0.265625) / 8) / 2 = 0.2822265625
    // Rows in the other order would give (2,1) 0.25 and (1,2) 0.265625;
    // values held back to the end of the pass would give 0.5 for all three.
    Grid g = gridFromRows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 8, 0, 0}, {0, 0, 0, 0}}, -1.0, 10.0);
    halvern::smooth_grid_across_faults(nullptr, g, 1.0);
    EXPECT_EQ(g.value(1, 1), 4.0);
    EXPECT_EQ(g.value(1, 2), 0.25);
    EXPECT_EQ(g.value(2, 1), 0.265625);
    EXPECT_EQ(g.value(2, 2), 0.2822265625);
}

// Answers false once, then true: the stop of a pass that must end after
// its first column.
int stopQuestions = 0;
bool stop_after_first_column() { return ++stopQuestions > 1; }

TEST(Smoothing, AStoppedPassEndsBeforeTheNextColumn) {
    // The grid of the test above; the pass ends before column 2, so column 1
    // holds its smoothed values and column 2 its own.
    Grid g = gridFromRows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 8, 0, 0}, {0, 0, 0, 0}}, -1.0, 10.0);
    stopQuestions = 0;
    halvern::smooth_grid_across_faults(nullptr, g, 1.0, stop_after_first_column);
    EXPECT_EQ(stopQuestions, 2);
    EXPECT_EQ(g.value(1, 1), 4.0);
    EXPECT_EQ(g.value(1, 2), 0.25);
    EXPECT_EQ(g.value(2, 1), 0.0);
    EXPECT_EQ(g.value(2, 2), 0.0);
}

TEST(Smoothing, EveryPassStartsFromThePreviousOne) {
    // The centre 0 among eights; weight 1 halves the distance to 8 each pass.
    struct Case {
        int passes;
        double expected;
    };
    const Case cases[] = {{0, 0.0}, {1, 4.0}, {2, 6.0}, {3, 7.0}, {5, 7.75}};
    for (const Case& k : cases) {
        Grid g = gridFromRows({{8, 8, 8}, {8, 0, 8}, {8, 8, 8}}, 0.0, 8.0);
        for (int p = 0; p < k.passes; ++p) halvern::smooth_grid_across_faults(nullptr, g, 1.0);
        EXPECT_EQ(g.value(1, 1), k.expected) << k.passes << " passes";
    }
}

TEST(Smoothing, RefusesAWeightThatIsNotANumber) {
    for (const double w : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Grid g = gridFromRows({{8, 8, 8}, {8, 0, 8}, {8, 8, 8}}, 0.0, 8.0);
        EXPECT_THROW(halvern::smooth_grid_across_faults(nullptr, g, w), std::invalid_argument) << w;
        EXPECT_EQ(g.value(1, 1), 0.0) << w;
    }
}

TEST(Smoothing, GridsWithoutInnerNodesStayAsTheyAre) {
    struct Case {
        std::vector<std::vector<double>> rows;
        const char* why;
    };
    const Case cases[] = {
        {{{1, 9, 1, 9, 1}, {9, 1, 9, 1, 9}}, "two rows"},
        {{{1, 9}, {9, 1}, {1, 9}, {9, 1}}, "two columns"},
        {{{5}}, "one node"},
    };
    for (const Case& k : cases) {
        Grid g = gridFromRows(k.rows, 0.0, 10.0);
        const std::vector<double> before = g.values();
        halvern::smooth_grid_across_faults(faultDocument({}), g, 1.0);
        EXPECT_EQ(g.values(), before) << k.why;
    }
}

// ---------------------------------------------------------------------------
// Step surfaces: the faults lie on the steps, so no value may pass them.

struct StepCase {
    double x0, y0, d;  // node (i, j) at (x0 + i d, y0 + j d); 21 x 21 nodes
    // Fault vertices in node units (x0 + u d, y0 + v d), one list a curve.
    std::vector<std::vector<mapdoc::Point>> faults;
    int (*side)(int i, int j);  // 0, 1 or 2: the nodes that the faults keep apart
    const char* why;
};

int leftOfNineAndAHalf(int i, int) { return i <= 9 ? 0 : 2; }
int belowTheDiagonal(int i, int j) { return i + j <= 20 ? 0 : 2; }
int onColumnTen(int i, int) { return i < 10 ? 0 : i == 10 ? 1 : 2; }
int insideTheBox(int i, int j) { return i >= 5 && i <= 12 && j >= 6 && j <= 14 ? 1 : 0; }

std::vector<mapdoc::Point> zigzag() {
    std::vector<mapdoc::Point> points;
    for (int v = -3; v <= 23; ++v) points.push_back({v % 2 == 0 ? 9.2 : 9.8, static_cast<double>(v)});
    return points;
}

const std::vector<StepCase> kStepCases = {
    {0, 0, 1, {{{9.5, -3}, {9.5, 23}}}, leftOfNineAndAHalf, "straight fault between two columns"},
    {0, 0, 1, {{{9.5, -15}, {9.5, 35}}}, leftOfNineAndAHalf, "the fault's ends outside the root box"},
    {0, 0, 1, {zigzag()}, leftOfNineAndAHalf, "zigzag fault of 26 segments between two columns"},
    {0, 0, 1, {{{-3, 23.5}, {23.5, -3}}}, belowTheDiagonal, "diagonal fault"},
    {0, 0, 1, {{{10, -3}, {10, 23}}}, onColumnTen, "fault along a column of nodes: those nodes keep theirs"},
    {0, 0, 1, {{{4.5, 5.5}, {12.5, 5.5}, {12.5, 14.5}, {4.5, 14.5}, {4.5, 5.5}}}, insideTheBox,
     "closed fault round a block"},
    {0, 0, 1, {{{4.5, 5.5}, {12.5, 5.5}}, {{12.5, 5.5}, {12.5, 14.5}}, {{12.5, 14.5}, {4.5, 14.5}}, {{4.5, 14.5}, {4.5, 5.5}}},
     insideTheBox, "four faults meeting at the corners of a block"},
    {500000, 4000000, 25, {zigzag()}, leftOfNineAndAHalf, "projected metres, 25 m spacing"},
    {100.0, 30.0, 0.0001, {{{9.5, -3}, {9.5, 23}}}, leftOfNineAndAHalf, "degrees, 0.0001 degree spacing"},
    {100.0, 30.0, 0.0001, {zigzag()}, leftOfNineAndAHalf, "degrees, zigzag"},
    {100.0, 30.0, 0.0001, {{{-3, 23.5}, {23.5, -3}}}, belowTheDiagonal, "degrees, diagonal"},
    {100.0, 30.0, 0.0001, {{{10, -3}, {10, 23}}}, onColumnTen, "degrees, along a column of nodes"},
    {-0.5, 51.25, 1e-6, {zigzag()}, leftOfNineAndAHalf, "degrees, 0.1 m spacing"},
};

Grid stepGrid(const StepCase& k, const std::vector<double> (&perSide)[3]) {
    Grid g;
    g.create(21, 21, k.x0, k.y0, k.d, k.d);
    g.zMin = -1000.0;
    g.zMax = 1000.0;
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 21; ++j) g.setValue(i, j, perSide[k.side(i, j)][static_cast<std::size_t>(j * 21 + i)]);
    return g;
}

std::shared_ptr<Document> stepFaults(const StepCase& k) {
    std::vector<Curve> curves;
    for (const auto& points : k.faults) {
        std::vector<mapdoc::Point> map;
        for (const mapdoc::Point& p : points) map.push_back({k.x0 + p.x * k.d, k.y0 + p.y * k.d});
        curves.push_back(polyline(map));
    }
    return faultDocument(curves);
}

void PrintTo(const StepCase& k, std::ostream* out) { *out << k.why; }

class StepSurface : public testing::TestWithParam<StepCase> {};

TEST_P(StepSurface, StaysAStep) {
    const StepCase& k = GetParam();
    const std::vector<double> level[3] = {std::vector<double>(441, 0.0), std::vector<double>(441, 50.0),
                                          std::vector<double>(441, 100.0)};
    Grid g = stepGrid(k, level);
    const std::vector<double> before = g.values();
    for (int pass = 0; pass < 4; ++pass) halvern::smooth_grid_across_faults(stepFaults(k), g, 1.0);
    EXPECT_EQ(g.values(), before) << k.why;

    // Without the faults the same passes wear the step down: the comparison
    // above can see a value that crosses.
    for (int pass = 0; pass < 4; ++pass) halvern::smooth_grid_across_faults(faultDocument({}), g, 1.0);
    EXPECT_NE(g.values(), before) << k.why;
}

// Rough values on every side: what one side holds must not change what any
// other side ends with.
TEST_P(StepSurface, NoSideSeesAnother) {
    const StepCase& k = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    auto field = [&] {
        std::vector<double> v(441);
        for (double& x : v) x = u(rng);
        return v;
    };
    const std::vector<double> first[3] = {field(), field(), field()};
    const std::vector<double> second[3] = {first[0], first[1], field()};  // other values on side 2 only
    Grid a = stepGrid(k, first);
    Grid b = stepGrid(k, second);
    for (int pass = 0; pass < 4; ++pass) {
        halvern::smooth_grid_across_faults(stepFaults(k), a, 1.0);
        halvern::smooth_grid_across_faults(stepFaults(k), b, 1.0);
    }
    // Far from every fault the passes do smooth: faults that cut every link
    // would pass the comparison below trivially.
    EXPECT_NE(a.value(2, 2), first[0][2 * 21 + 2]) << k.why;
    for (int i = 0; i < 21; ++i)
        for (int j = 0; j < 21; ++j)
            if (k.side(i, j) != 2) {
                ASSERT_EQ(a.value(i, j), b.value(i, j)) << k.why << " at (" << i << ", " << j << ")";
            }
}

INSTANTIATE_TEST_SUITE_P(Faults, StepSurface, testing::ValuesIn(kStepCases));

TEST(Smoothing, AFaultOutsideTheRootBoxIsNotStoredAndNeverBlocks) {
    // 11 x 11 nodes on [0, 10]: the root box is [-10, 20] on both axes.
    const double dx = 10.0;
    SegmentQuadTree root(-dx, -dx, 3 * dx, 3 * dx, 10);
    const std::vector<mapdoc::Point> far = {{25, 5}, {40, 5}};  // on the line of row 5, beyond the root
    EXPECT_FALSE(root.insert({far[0].x, far[0].y, far[1].x, far[1].y}));

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 100.0);
    Grid g;
    g.create(11, 11, 0.0, 0.0, 1.0, 1.0);
    g.zMin = 0.0;
    g.zMax = 100.0;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j) g.setValue(i, j, u(rng));
    Grid withFar = g;
    halvern::smooth_grid_across_faults(nullptr, g, 1.0);
    halvern::smooth_grid_across_faults(faultDocument({polyline(far)}), withFar, 1.0);
    EXPECT_EQ(withFar.values(), g.values());
}

// ---------------------------------------------------------------------------
// Against a literal pass that scans every fault segment for every link.

void referencePass(Grid& g, const std::vector<Curve>& faults, double weight) {
    if (weight < 1e-10) return;
    std::vector<LineSegment> segments;
    for (const Curve& c : faults)
        for (std::size_t p = 1; p < c.size(); ++p) segments.push_back({c.x[p - 1], c.y[p - 1], c.x[p], c.y[p]});
    const double lo = g.zMin - 0.001;
    const double hi = g.zMax + 0.001;
    auto counts = [&](double v) { return v >= lo && v <= hi; };
    for (int i = 1; i + 1 < g.xCount(); ++i) {
        for (int j = 1; j + 1 < g.yCount(); ++j) {
            const double h = g.value(i, j);
            if (!counts(h)) continue;
            double sum = 0.0;
            int n = 0;
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    if (ox == 0 && oy == 0) continue;
                    const double v = g.value(i + ox, j + oy);
                    if (!counts(v)) continue;
                    const LineSegment link{g.x(i), g.y(j), g.x(i + ox), g.y(j + oy)};
                    bool cut = false;
                    for (const LineSegment& s : segments) cut = cut || halvern::segments_intersect(link, s);
                    if (cut) continue;
                    sum += v;
                    ++n;
                }
            }
            if (n > 0) g.setValue(i, j, (h + sum / n * weight) / (1 + weight));
        }
    }
}

struct ReferenceCase {
    unsigned seed;
    int nx, ny;
    double x0, y0, d;
    double weight;
    const char* why;
};

void PrintTo(const ReferenceCase& k, std::ostream* out) { *out << k.why; }

class AgainstLiteralPass : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstLiteralPass, OneAndTwoPasses) {
    const ReferenceCase& k = GetParam();
    std::mt19937 rng(k.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Grid g;
    g.create(k.nx, k.ny, k.x0, k.y0, k.d, k.d);
    g.zMin = 5.0;
    g.zMax = 95.0;
    for (int i = 0; i < k.nx; ++i) {
        for (int j = 0; j < k.ny; ++j) {
            const double r = u(rng);
            // About 10% blank and 5% outside the z range.
            g.setValue(i, j, r < 0.1 ? Grid::kBlank : r < 0.15 ? 95.5 + 10 * u(rng) : 5.0 + 90.0 * u(rng));
        }
    }
    // Random walks over the grid and a little beyond, with steps of up to
    // three spacings; every third one closed.
    std::vector<Curve> faults;
    for (int f = 0; f < 12; ++f) {
        std::vector<mapdoc::Point> points;
        double px = k.x0 + (u(rng) * 1.2 - 0.1) * (k.nx - 1) * k.d;
        double py = k.y0 + (u(rng) * 1.2 - 0.1) * (k.ny - 1) * k.d;
        for (int v = 0; v < 15; ++v) {
            points.push_back({px, py});
            px += (u(rng) * 6 - 3) * k.d;
            py += (u(rng) * 6 - 3) * k.d;
        }
        if (f % 3 == 0) points.push_back(points.front());
        faults.push_back(polyline(points));
    }
    const auto doc = faultDocument(faults);
    Grid expected = g;
    for (int pass = 1; pass <= 2; ++pass) {
        halvern::smooth_grid_across_faults(doc, g, k.weight);
        referencePass(expected, faults, k.weight);
        ASSERT_EQ(g.values(), expected.values()) << k.why << " after pass " << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomGrids, AgainstLiteralPass,
    testing::Values(ReferenceCase{11, 40, 30, 1000.0, 2000.0, 2.5, 1.0, "metres, weight 1"},
                    ReferenceCase{12, 25, 45, 0.0, 0.0, 1.0, 0.3, "unit spacing, weight 0.3"},
                    ReferenceCase{13, 35, 35, 100.0, 30.0, 0.0001, 2.5, "degrees, weight 2.5"},
                    ReferenceCase{14, 30, 30, 500000.0, 4000000.0, 10.0, 1.0, "projected metres"}));

}  // namespace
