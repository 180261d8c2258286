// Faults and break lines built from block texts and from points: count and
// name rules, the ring search, the box, the listing and the virtual type.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qediscontinuity.h"
#include "qediscontinuity_priv.h"
#include "test_support.h"

namespace {

using qel::BreakLine;
using qel::Fault;
using qel::Point2D;
using qel::Point3D;

using halvern_test::kInf;
using halvern_test::kNaN;

// A generated name: 36 characters, version-4 layout, lower-case hex.
bool is_uuid(const std::string& s) {
    // Hyphens must sit at offsets 8, 13, 18 and 23, and every other character must be lower-case
    // hex. Offset 14 must be '4' and offset 19 one of 8, 9, a or b.
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

// check_block compares the name against these markers by pointer, not by text, so the table must
// use these constants.
constexpr const char* generated = "<uuid>";
constexpr const char* rejected = "<rejected>";

struct BlockCase {
    const char* why;
    const char* text;
    // The expected point count follows name.
    const char* name;  // `generated`, `rejected` (empty object) or the exact name
    std::size_t points;
};

// A block is read as a "count,flag,name" header and then its non-empty vertex lines. When the
// count does not equal the number of vertex lines, the object stays empty. In "3,,A" the empty
// flag field is dropped, so A becomes the flag and the name is generated. 4294967298 is 2^32 + 2,
// which must not be read as 2.
const BlockCase block_cases[] = {
    {"documented example: the empty line between vertices is ignored", "3,1,F7\n0.5,1.0\n\n2.0,3.5\n4.0,1.0\n", "F7", 3},
    {"count 0 without vertex lines is accepted", "0,1,A", "A", 0},
    {"count 2 with three vertex lines", "2,1,A\n1,1\n2,2\n3,3\n", rejected, 0},
    {"count 2 with one vertex line", "2,1,A\n1,1\n", rejected, 0},
    {"no name field", "3,1\n1,1\n2,2\n3,3\n", generated, 3},
    {"empty name field after the comma", "3,1,\n1,1\n2,2\n3,3\n", generated, 3},
    {"empty flag dropped: A becomes the flag", "3,,A\n1,1\n2,2\n3,3\n", generated, 3},
    {"name is not trimmed", "1,1, F7\n1,1\n", " F7", 1},
    {"quotes stay in the name", "1,1,\"F7\"\n1,1\n", "\"F7\"", 1},
    {"a comma in the name keeps its first part", "1,1,F7,rest\n1,1\n", "F7", 1},
    {"a carriage return is no separator: it stays in the name", "1,1,A\r\n1,1\r\n", "A\r", 1},
    {"negative count never matches", "-1,1,A\n1,1\n", rejected, 0},
    {"non-numeric count reads as 0 and fails one vertex", "x,1,A\n1,1\n", rejected, 0},
    {"non-numeric count reads as 0 and matches no vertex", "x,1,A", "A", 0},
    {"atoi skips leading blanks", "  2,1,A\n1,1\n2,2\n", "A", 2},
    {"atoi takes a plus sign", "+2,1,A\n1,1\n2,2\n", "A", 2},
    {"atoi stops at the first non-digit", "2abc,1,A\n1,1\n2,2\n", "A", 2},
    {"count beyond int saturates and never matches", "99999999999999999999,1,A", rejected, 0},
    {"count below int saturates and never matches", "-99999999999999999999,1,A", rejected, 0},
    {"2^32 + 2 must not wrap to 2", "4294967298,1,A\n1,1\n2,2\n", rejected, 0},
    {"a header without any field is rejected", ",,\n1,1\n", rejected, 0},
    {"a header of commas alone is rejected", ",,", rejected, 0},
    {"one-field header with a comma: generated name", "2,\n1,1\n2,2\n", generated, 2},
    {"one-field header without a comma: generated name", "2\n1,1\n2,2\n", generated, 2},
    {"empty text", "", rejected, 0},
    {"empty lines only", "\n\n\n", rejected, 0},
    {"leading empty lines before the header", "\n\n1,1,A\n1,1", "A", 1},
};

// Runs one table row against Fault or BreakLine, so both types are held to the same header and
// count rules.
template <typename T>
void check_block(const BlockCase& c) {
    SCOPED_TRACE(c.why);
    const T d(c.text);
    if (c.name == rejected) {
        EXPECT_TRUE(d.name.empty());
    } else if (c.name == generated) {
        EXPECT_TRUE(is_uuid(d.name)) << d.name;
    } else {
        EXPECT_EQ(d.name, c.name);
    }
    EXPECT_EQ(d.points.size(), c.points);
    // Without points there is no vertex to bound or to close a ring, so both must be empty.
    if (c.points == 0) {
        EXPECT_TRUE(d.box.empty());
        EXPECT_TRUE(d.polygon.empty());
    }
}

TEST(DiscontinuityBlock, FaultTable) {
    for (const BlockCase& c : block_cases) check_block<Fault>(c);
}

TEST(DiscontinuityBlock, BreakLineTable) {
    for (const BlockCase& c : block_cases) check_block<BreakLine>(c);
}

// Values must keep file order, and the empty line must not become a vertex.
TEST(DiscontinuityBlock, VertexValuesInOrder) {
    const Fault f("3,1,F7\n0.5,1.0\n\n2.0,3.5\n4.0,1.0\n");
    ASSERT_EQ(f.points.size(), 3u);
    EXPECT_EQ(f.points[0].x, 0.5);
    EXPECT_EQ(f.points[0].y, 1.0);
    EXPECT_EQ(f.points[1].x, 2.0);
    EXPECT_EQ(f.points[1].y, 3.5);
    EXPECT_EQ(f.points[2].x, 4.0);

    // The second vertex line has only x,y, so its z must come out NaN.
    const BreakLine b("2,1,B\n1,2,3\n4,5\n");
    ASSERT_EQ(b.points.size(), 2u);
    EXPECT_EQ(b.points[0].z, 3.0);
    EXPECT_TRUE(std::isnan(b.points[1].z)) << "an x,y line leaves z NaN";
}

TEST(DiscontinuityBlock, GeneratedNamesDiffer) {
    // Two identical blocks without a name must still get different generated names.
    const Fault a("1,1\n1,1\n");
    const Fault b("1,1\n1,1\n");
    EXPECT_NE(a.name, b.name);
}

TEST(DiscontinuityBlock, VertexConversionFailures) {
    // Faults let the conversion's exceptions through; break lines turn an
    // unreadable field into an all-NaN vertex.
    EXPECT_THROW(Fault("1,1,A\na,4\n"), std::invalid_argument);
    // 1e999 overflows double, so both types let out_of_range through. Only the unreadable "a" is
    // turned into a NaN vertex, and only by the break line.
    EXPECT_THROW(Fault("1,1,A\n1e999,4\n"), std::out_of_range);
    EXPECT_THROW(BreakLine("1,1,A\n1e999,4\n"), std::out_of_range);
    const BreakLine b("1,1,A\na,4\n");
    ASSERT_EQ(b.points.size(), 1u);
    EXPECT_TRUE(b.points[0].isNan());
    // One field: NaN coordinates, no exception.
    const Fault f("1,1,A\nStyle 2\n");
    ASSERT_EQ(f.points.size(), 1u);
    EXPECT_TRUE(f.points[0].isNan());
}

// Ring search on letters: A (0,0), B (1,0), C (1,1), D (0,1), a (5e-7, 0)
// which equals A within the tolerance.
Point2D letter(char c) {
    switch (c) {
        case 'A': return {0, 0};
        case 'B': return {1, 0};
        case 'C': return {1, 1};
        case 'D': return {0, 1};
        // 'a' lies 5e-7 from A in x, inside the 1e-6 tolerance, so the ring search treats it as A.
        case 'a': return {5e-7, 0};
        default: return {};
    }
}

std::vector<Point2D> letters(const std::string& s) {
    std::vector<Point2D> v;
    for (const char c : s) v.push_back(letter(c));
    return v;
}

// The polygon runs from the earliest vertex that recurs to its first recurrence. In ABCBD, A never
// recurs and B recurs at index 3, giving BCB. In ABCBA, A recurs at index 4 and wins over B. In
// ABACA, A's first twin at index 2 gives ABA.
TEST(DiscontinuityRing, FirstRevisitedVertex) {
    struct Case {
        const char* vertices;
        const char* polygon;
        const char* why;
    } cases[] = {
        {"ABCA", "ABCA", "closed outline"},
        {"ABC", "", "no vertex recurs"},
        {"AAB", "AA", "two equal consecutive vertices"},
        {"ABCBD", "BCB", "ring in the middle"},
        {"ABCBA", "ABCBA", "earliest revisited vertex wins over the shorter ring B C B"},
        {"ABCa", "ABCa", "twin within the 1e-6 tolerance"},
        {"ABACA", "ABA", "first twin of the earliest vertex closes the ring"},
        {"", "", "no vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Fault f("F", letters(c.vertices));
        const std::vector<Point2D> expected = letters(c.polygon);
        ASSERT_EQ(f.polygon.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(f.polygon[i].x, expected[i].x);
            EXPECT_EQ(f.polygon[i].y, expected[i].y);
        }
    }
}

// A break line's ring also needs equal finite heights. The listing test shows Point3D(x, y)
// carries an infinite z.
TEST(DiscontinuityRing, BreakLinesNeedFiniteHeights) {
    // The same outline closes with equal finite heights, not with NaN
    // heights (x,y vertex lines) nor with differing heights.
    EXPECT_EQ(BreakLine("4,1,B\n0,0,5\n1,0,5\n1,1,5\n0,0,5\n").polygon.size(), 4u);
    EXPECT_TRUE(BreakLine("4,1,B\n0,0\n1,0\n1,1\n0,0\n").polygon.empty());
    EXPECT_TRUE(BreakLine("4,1,B\n0,0,5\n1,0,5\n1,1,5\n0,0,6\n").polygon.empty());
    EXPECT_TRUE(BreakLine("B", {Point3D(0, 0), Point3D(1, 0), Point3D(0, 0)}).polygon.empty())
        << "infinite heights never compare equal";
}

// build_polygon_box recomputes after points are edited. When it finds no recurring vertex, it
// keeps the previous polygon instead of clearing it.
TEST(DiscontinuityRing, RecomputeKeepsRingWhenNoneFound) {
    Fault f("F", letters("ABCA"));
    f.points = letters("ABC");
    f.build_polygon_box();
    EXPECT_EQ(f.polygon.size(), 4u) << "without a recurring vertex the previous ring stays";
}

struct BoxCase {
    const char* why;
    std::vector<Point2D> points;
    bool empty;
    double xmin, ymin, xmax, ymax;
};

// The box lists (xmin,ymin), (xmin,ymax), (xmax,ymax), (xmax,ymin) and then the first corner
// again, over finite vertices only. In the first case x spans -1 to 2 and y spans 0 to 3.
TEST(DiscontinuityBox, Table) {
    const BoxCase cases[] = {
        {"three vertices", {{0, 0}, {2, 3}, {-1, 1}}, false, -1, 0, 2, 3},
        {"a single vertex gives five equal corners", {{4, 5}}, false, 4, 5, 4, 5},
        {"no vertices", {}, true, 0, 0, 0, 0},
        {"a NaN vertex is left out of the box", {{0, 0}, {kNaN, kNaN}, {2, 3}}, false, 0, 0, 2, 3},
        {"a vertex with one NaN coordinate is left out", {{0, 0}, {9, kNaN}, {2, 3}}, false, 0, 0, 2, 3},
        {"an infinite vertex is left out", {{0, 0}, {kInf, 1}, {2, 3}}, false, 0, 0, 2, 3},
        {"only NaN vertices: empty box", {{kNaN, kNaN}, {kNaN, kNaN}}, true, 0, 0, 0, 0},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.why);
        const Fault f("F", c.points);
        if (c.empty) {
            EXPECT_TRUE(f.box.empty());
            continue;
        }
        ASSERT_EQ(f.box.size(), 5u);
        const Point2D expected[] = {{c.xmin, c.ymin}, {c.xmin, c.ymax}, {c.xmax, c.ymax}, {c.xmax, c.ymin}, {c.xmin, c.ymin}};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(f.box[i].x, expected[i].x) << "corner " << i;
            EXPECT_EQ(f.box[i].y, expected[i].y) << "corner " << i;
        }
    }
}

// Heights of 100 and -100 leave the box untouched, because only x and y are bounded.
TEST(DiscontinuityBox, BreakLineBoundsXYOnly) {
    const BreakLine b("2,1,B\n0,0,100\n2,3,-100\n");
    ASSERT_EQ(b.box.size(), 5u);
    EXPECT_EQ(b.box[0].x, 0);
    EXPECT_EQ(b.box[2].x, 2);
    EXPECT_EQ(b.box[2].y, 3);
}

TEST(DiscontinuityBox, NaNVertexFromTextKeepsBox) {
    // "1.5 2.5" is a vertex line without a comma: a NaN vertex. The other
    // vertices still bound the fault, so it stays visible to the fault tests.
    const Fault f("3,1,F\n0,0\n1.5 2.5\n2,2\n");
    ASSERT_EQ(f.box.size(), 5u);
    EXPECT_EQ(f.box[2].x, 2);
    EXPECT_EQ(f.box[2].y, 2);
}

// An empty point list keeps the old box, while points with no finite vertex clear it.
TEST(DiscontinuityBox, RecomputeAfterEdit) {
    Fault f("F", {{0, 0}, {1, 1}});
    f.points.clear();
    f.build_polygon_box();
    EXPECT_EQ(f.box.size(), 5u) << "without vertices the previous box stays";
    f.points = {{kNaN, kNaN}};
    f.build_polygon_box();
    EXPECT_TRUE(f.box.empty()) << "vertices without a finite one give no box";
}

// The rule line of 47 hyphens that follows each listing's header line.
const std::string dashes(47, '-');

// A listing is "Type: name", the rule line, then one line per vertex with four decimals. The " P"
// mark appears only when every coordinate is finite, and NaN or infinity prints as nan or inf.
TEST(DiscontinuityText, Listing) {
    struct Case {
        const char* why;
        std::string got;
        std::string expected;
    } cases[] = {
        {"fault with finite vertices", Fault("F7", {{0.5, 1}, {2, 3.5}}).str(),
         "Fault: F7\n" + dashes + "\n(0.5000, 1.0000) P\n(2.0000, 3.5000) P\n"},
        {"break line with heights", BreakLine("B1", {{1, 2, 3.25}}).str(),
         "BreakLine: B1\n" + dashes + "\n(1.0000, 2.0000, 3.2500) P\n"},
        {"break line from x,y lines: NaN heights, no marks", BreakLine("2,1,B\n0.5,1\n2,3.5\n").str(),
         "BreakLine: B\n" + dashes + "\n(0.5000, 1.0000, nan)\n(2.0000, 3.5000, nan)\n"},
        {"infinite height: no mark", BreakLine("B", {Point3D(1, 2)}).str(),
         "BreakLine: B\n" + dashes + "\n(1.0000, 2.0000, inf)\n"},
        {"NaN fault vertex: no mark", Fault("1,1,F\nStyle 2\n").str(), "Fault: F\n" + dashes + "\n(nan, nan)\n"},
        {"empty fault", Fault().str(), "Fault: \n" + dashes + "\n"},
        {"base class", qel::Discontinuity<Point2D>("D", {{0, 0}}).str(),
         "Discontinuity: D\n" + dashes + "\n(0.0000, 0.0000) P\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.got, c.expected);
    }
}

// The stream operator writes str() and nothing else, so the "|" follows the listing's final
// newline directly.
TEST(DiscontinuityText, StreamWritesListingWithoutLineEnd) {
    const Fault f("F7", {{0.5, 1}});
    std::ostringstream out;
    out << f << "|";
    EXPECT_EQ(out.str(), f.str() + "|");
}

// type() dispatches virtually, so a base reference still reports the derived type.
TEST(DiscontinuityType, ThroughBaseReference) {
    const Fault f("F", {{0, 0}});
    const BreakLine b("B", {{0, 0, 0}});
    const qel::Discontinuity<Point2D> d;
    const qel::Discontinuity<Point2D>& fb = f;
    const qel::Discontinuity<Point3D>& bb = b;
    EXPECT_EQ(fb.type(), "Fault");
    EXPECT_EQ(bb.type(), "BreakLine");
    EXPECT_EQ(d.type(), "Discontinuity");
    // str() takes its header from type(), so listing through the base reference still says Fault.
    EXPECT_EQ(fb.str().substr(0, 9), "Fault: F\n");
}

TEST(DiscontinuityConstruct, FromPoints) {
    const Fault named("N", {{0, 0}, {1, 0}, {0, 0}});
    EXPECT_EQ(named.name, "N");
    EXPECT_EQ(named.polygon.size(), 3u);
    EXPECT_EQ(named.box.size(), 5u);

    // Point lists without a name get a generated name, for break lines as well as faults.
    const Fault unnamed(std::vector<Point2D>{{0, 0}, {1, 1}});
    EXPECT_TRUE(is_uuid(unnamed.name)) << unnamed.name;
    EXPECT_EQ(unnamed.points.size(), 2u);
    const BreakLine unnamed3(std::vector<Point3D>{{0, 0, 1}});
    EXPECT_TRUE(is_uuid(unnamed3.name)) << unnamed3.name;
    EXPECT_EQ(unnamed3.box.size(), 5u);

    // A default object has no name, no vertices and no box.
    const Fault empty;
    EXPECT_TRUE(empty.name.empty());
    EXPECT_TRUE(empty.points.empty());
    EXPECT_TRUE(empty.box.empty());
}

TEST(DiscontinuityConstruct, CopyIsDeep) {
    Fault a("A", {{0, 0}, {1, 1}, {0, 0}});
    const Fault b = a;
    // Clearing and renaming the source must not reach the copy's name, points, polygon or type.
    a.points.clear();
    a.name = "changed";
    EXPECT_EQ(b.name, "A");
    EXPECT_EQ(b.points.size(), 3u);
    EXPECT_EQ(b.polygon.size(), 3u);
    EXPECT_EQ(b.type(), "Fault");
}

}  // namespace
