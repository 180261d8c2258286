/*
 * Checks the planar and spatial point types and the free numeric helpers: missing-value NaNs,
 * has_value and isNan, tolerant equality and order, vector arithmetic and distances, the two text
 * parsers, text output, hashes, collinearity and three ways of interpolating z. Most tests run a
 * table of cases, and many view each Point3D also through a Point2D reference to show where the
 * planar rules leave z out. Expected values that may be NaN are compared with same, so a NaN
 * expectation matches a NaN result. Parser tests capture standard error to show that their
 * exceptions are thrown without writing anything there.
 */
#include "utils/qepoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "utils/qepoint_priv.h"
#include "test_support.h"

namespace {

using halvern_test::kNaN;
using halvern_test::kInf;
// Machine epsilon, 2^-52: one unit in the last place at 1.0, used to probe near-ties in the order
// and the default tolerance of is_equal.
constexpr double eps = std::numeric_limits<double>::epsilon();

// Exact equality in which NaN matches NaN: the parsers' and the
// interpolation's expected values include NaN.
using halvern_test::same;

// Compares all three coordinates exactly, NaN matching NaN, so a missing value can be expected as
// kNaN; on failure it prints the point's text form, which shows all three coordinates at once.
testing::AssertionResult same_point(const qel::Point3D& got, double x, double y, double z) {
    if (same(got.x, x) && same(got.y, y) && same(got.z, z)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << got.str();
}

// ---------------------------------------------------------------- construction

TEST(PointConstruction, DefaultsAndPartialForms) {
    // A missing coordinate is NaN; a point made from x and y alone has no
    // value, which is +infinity in z.
    const qel::Point2D p2;
    // isnan is needed because a NaN compares unequal even to itself, so EXPECT_EQ could not check
    // these.
    EXPECT_TRUE(std::isnan(p2.x) && std::isnan(p2.y));
    const qel::Point3D p3;
    EXPECT_TRUE(same_point(p3, kNaN, kNaN, kNaN));
    // The two-argument form and the Point2D-only form below both leave z at +infinity rather than
    // NaN.
    EXPECT_TRUE(same_point(qel::Point3D(1, 2), 1, 2, kInf));
    EXPECT_TRUE(same_point(qel::Point3D(1, 2, 3), 1, 2, 3));
    EXPECT_TRUE(same_point(qel::Point3D(qel::Point2D(4, 5)), 4, 5, kInf));
    EXPECT_TRUE(same_point(qel::Point3D(qel::Point2D(4, 5), 6), 4, 5, 6));
    // The pair's first member becomes x and its second becomes y.
    const qel::Point2D from_pair(std::pair<double, double>(7, 8));
    EXPECT_EQ(from_pair.x, 7);
    EXPECT_EQ(from_pair.y, 8);
}

TEST(PointConstruction, DefaultNanIsTheNanOfTextOne) {
    // The missing-value NaN is the one std::nan("1") returns, bit for bit
    // (it feeds the element hash).
    const double expected = std::nan("1");
    const qel::Point3D p;
    // memcmp compares the bits, because == is false for any NaN and two NaNs can carry different
    // payloads.
    EXPECT_EQ(std::memcmp(&p.x, &expected, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&p.z, &expected, sizeof(double)), 0);
}

TEST(PointConstruction, CopiesAreMemberWise) {
    // The matrix stores points in one buffer and copies them in bulk.
    static_assert(std::is_trivially_copyable_v<qel::Point2D>);
    static_assert(std::is_trivially_copyable_v<qel::Point3D>);
    qel::Point3D a(1, 2, 3);
    qel::Point3D b;
    b = a;
    EXPECT_TRUE(same_point(b, 1, 2, 3));
    qel::Point3D c;
    c = std::move(a);
    EXPECT_TRUE(same_point(c, 1, 2, 3));
}

// ---------------------------------------------------------------- NaN semantics

TEST(PointNan, HasValueAndIsNan) {
    // Each row holds two sets of expectations for one object: as a Point3D, and through a Point2D
    // reference that ignores z.
    struct Case {
        const char* why;
        qel::Point3D p;
        bool has_value3, is_nan3;  // as Point3D
        bool has_value2, is_nan2;  // the same point seen as Point2D
    };
    const Case cases[] = {
        {"default: all NaN", qel::Point3D(), false, true, false, true},
        {"x and y alone: infinite z counts as a value", qel::Point3D(1, 2), true, false, true, false},
        {"full point", qel::Point3D(1, 2, 3), true, false, true, false},
        {"only z missing: a Point2D view does not see it", qel::Point3D(1, 2, kNaN), false, true, true, false},
        {"only y missing", qel::Point3D(1, kNaN, 3), false, true, false, true},
        {"infinite x is not NaN", qel::Point3D(kInf, 2, 3), true, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.p.has_value(), c.has_value3) << c.why;
        EXPECT_EQ(c.p.isNan(), c.is_nan3) << c.why;
        EXPECT_EQ(qel::is_nan_point(c.p), c.is_nan3) << c.why;
        // Binding a base-class reference to the same object gives the planar view; the 'only z
        // missing' row shows that this view does not see the NaN z.
        const qel::Point2D& flat = c.p;
        EXPECT_EQ(flat.has_value(), c.has_value2) << c.why;
        EXPECT_EQ(flat.isNan(), c.is_nan2) << c.why;
    }
}

TEST(PointNan, PointsWithoutFiniteCoordinatesEqualNothingNotEvenThemselves) {
    const qel::Point3D missing;
    // Every coordinate comparison with NaN is false, so == fails even for the same object, and !=
    // is its negation.
    EXPECT_FALSE(missing == missing);
    EXPECT_TRUE(missing != missing);
    // inf - inf is NaN, so a point without a value differs from itself.
    const qel::Point3D no_value(1, 2);
    EXPECT_FALSE(no_value == no_value);
    const qel::Point2D missing2;
    EXPECT_FALSE(missing2 == missing2);
    // The order also uses coordinate comparisons, so a NaN point is not less than itself either.
    EXPECT_FALSE(missing < missing);
}

// ---------------------------------------------------------------- equality and order

TEST(PointCompare, TolerantEquality) {
    struct Case {
        const char* why;
        qel::Point3D a, b;
        bool equal2, equal3;  // as Point2D, as Point3D
    };
    // Each coordinate must differ by less than 1e-6. Point2D equality checks only x and y; Point3D
    // equality also needs the z difference to be finite and within the bound. Both z infinite
    // gives inf - inf = NaN, which fails that test.
    const Case cases[] = {
        {"5e-7 apart in x: within the tolerance", {0, 1, 2}, {5e-7, 1, 2}, true, true},
        {"5e-7 apart in y", {0, 1, 2}, {0, 1 + 5e-7, 2}, true, true},
        {"2e-6 apart in x: beyond", {0, 1, 2}, {2e-6, 1, 2}, false, false},
        {"z 5e-7 apart", {0, 1, 2}, {0, 1, 2 + 5e-7}, true, true},
        {"z apart: only the Point3D rule sees it", {0, 1, 2}, {0, 1, 3}, true, false},
        {"z NaN on one side", {0, 1, 2}, {0, 1, kNaN}, true, false},
        {"both z infinite: inf - inf is NaN", {0, 1}, {0, 1}, true, false},
    };
    for (const auto& c : cases) {
        const qel::Point2D& a2 = c.a;
        const qel::Point2D& b2 = c.b;
        EXPECT_EQ(a2 == b2, c.equal2) << c.why;
        EXPECT_EQ(c.a == c.b, c.equal3) << c.why;
        // Swapping the operands must give the same answer: the tolerance test works on the size of
        // the difference, so it is symmetric.
        EXPECT_EQ(c.b == c.a, c.equal3) << c.why << " (swapped)";
        // != is the exact negation of the Point3D ==, so a NaN or infinite z makes two points
        // unequal.
        EXPECT_EQ(c.a != c.b, !c.equal3) << c.why;
    }
}

TEST(PointCompare, ToleranceBoundaryIsExclusive) {
    // |dx| < 1e-6 is required: a difference of exactly 1e-6 is not equal.
    EXPECT_FALSE(qel::Point2D(0, 0) == qel::Point2D(1e-6, 0));
    EXPECT_TRUE(qel::Point2D(0, 0) == qel::Point2D(0.999e-6, 0));
}

TEST(PointCompare, OrderingAsymmetries) {
    struct Case {
        const char* why;
        qel::Point3D a, b;
        bool a_lt_b2, b_lt_a2;  // Point2D order
        bool a_lt_b3, b_lt_a3;  // Point3D order
    };
    // Point2D treats x values less than 1e-6 apart as a tie and then orders by y. Point3D ties
    // only on a much tighter x test, which still holds at one epsilon apart near 1.0, and also
    // breaks that tie by y. Example: (0, 5) and (5e-7, 1) differ by 5e-7 in x. Point2D calls this
    // a tie and puts b first because 1 < 5. Point3D sees no tie, yet neither x is below the other
    // by more than its own bound, so neither point is less.
    const Case cases[] = {
        {"x beyond the tolerance decides", {0, 9}, {2e-6, 0}, true, false, true, false},
        {"x tie within 1e-6: Point2D breaks it by y, Point3D leaves them unordered",
         {0, 5}, {5e-7, 1}, false, true, false, false},
        {"exact x tie: both break it by y", {1, 5}, {1, 1}, false, true, false, true},
        {"x one epsilon apart is still a Point3D tie", {1, 5}, {1 + eps, 1}, false, true, false, true},
        {"equal points: neither is less", {1, 1}, {1, 1}, false, false, false, false},
        {"z is not compared", {1, 1, 9}, {1, 2, 0}, true, false, true, false},
        {"NaN x orders nothing", {kNaN, 0}, {1, 1}, false, false, false, false},
    };
    for (const auto& c : cases) {
        const qel::Point2D& a2 = c.a;
        const qel::Point2D& b2 = c.b;
        EXPECT_EQ(a2 < b2, c.a_lt_b2) << c.why;
        EXPECT_EQ(b2 < a2, c.b_lt_a2) << c.why;
        EXPECT_EQ(c.a < c.b, c.a_lt_b3) << c.why;
        EXPECT_EQ(c.b < c.a, c.b_lt_a3) << c.why;
    }
}

TEST(PointCompare, MixedComparisonsUseThePlanarRules) {
    const qel::Point3D p3(1, 2, 3);
    const qel::Point2D p2(1, 2);
    // Once either operand is a Point2D, the planar equality applies, so the z of 3 on one side
    // plays no part.
    EXPECT_TRUE(p3 == p2);
    EXPECT_TRUE(p2 == p3);
    EXPECT_FALSE(p3 < p2);
    // The x values tie exactly and y breaks the tie: 2 < 3.
    EXPECT_TRUE(p3 < qel::Point2D(1, 3));
}

// ---------------------------------------------------------------- arithmetic and distances

TEST(PointArithmetic, VectorOperationsActOnXAndY) {
    const qel::Point2D a(1, 2);
    const qel::Point2D b(3, -4);
    // * is the dot product: 3 + (-8) = -5.
    EXPECT_EQ(a * b, 1 * 3 + 2 * -4);
    // ^ is the planar cross product x1*y2 - x2*y1: -4 - 6 = -10.
    EXPECT_EQ(a ^ b, 1 * -4 - 3 * 2);
    EXPECT_EQ((a + b).x, 4);
    EXPECT_EQ((a + b).y, -2);
    EXPECT_EQ((a - b).x, -2);
    EXPECT_EQ((a - b).y, 6);
    // Point3D inherits them: z plays no part.
    const qel::Point3D c(1, 2, 100);
    const qel::Point3D d(3, -4, -100);
    EXPECT_EQ(c * d, a * b);
    EXPECT_EQ(c ^ d, a ^ b);
    // The sum is read through a Point2D, which holds only x and y.
    const qel::Point2D sum = c + d;
    EXPECT_EQ(sum.x, 4);
    EXPECT_EQ(sum.y, -2);
}

TEST(PointDistance, PlanarAndSpatial) {
    const qel::Point2D a(0, 0);
    EXPECT_EQ(a.distance(qel::Point2D(3, 4)), 5);
    EXPECT_EQ(a.distance(std::make_pair(3.0, 4.0)), 5);
    EXPECT_EQ(a.distance(3, 4), 5);
    // distance2D also measures in the plane when both points are planar: 3-4-5 from the origin.
    EXPECT_EQ(a.distance2D(qel::Point2D(-3, -4)), 5);

    struct Case {
        const char* why;
        qel::Point3D p, q;
        double spatial, planar;
    };
    // The spatial distance uses the z difference only when that difference is finite. Otherwise it
    // falls back to the planar distance. For example, sqrt(4 + 9 + 36) = 7 against a planar
    // sqrt(13).
    const Case cases[] = {
        {"finite z counts: 2-3-6-7", {0, 0, 0}, {2, 3, 6}, 7, std::sqrt(13.0)},
        {"infinite z on one side is ignored", {0, 0, 5}, {3, 4}, 5, 5},
        {"both infinite: inf - inf is NaN, ignored", {0, 0}, {3, 4}, 5, 5},
        {"NaN z is ignored", {0, 0, kNaN}, {3, 4, 1}, 5, 5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.p.distance(c.q), c.spatial) << c.why;
        EXPECT_DOUBLE_EQ(c.p.distance2D(c.q), c.planar) << c.why;
        // Called with a Point2D argument, Point3D's distance measures in the plane even when both
        // z values are finite.
        EXPECT_DOUBLE_EQ(c.p.distance(static_cast<const qel::Point2D&>(c.q)), c.planar) << c.why;
        EXPECT_DOUBLE_EQ(c.p.distance(c.q.x, c.q.y), c.planar) << c.why;
    }
}

// ---------------------------------------------------------------- text constructors

TEST(Point2DText, ParsesTheFirstTwoFields) {
    struct Case {
        const char* text;
        double x, y;
        const char* why;
    };
    // Only commas split the text, and empty fields are dropped. Two or more fields give x and y
    // from the first two. One field leaves both NaN. No field at all leaves both at 0, not at the
    // default NaN. A blank therefore does not separate values, so "1 2" is a single field.
    const Case cases[] = {
        {"3,4", 3, 4, "two fields"},
        {"3,4,5", 3, 4, "further fields ignored"},
        {"3", kNaN, kNaN, "one field: both NaN"},
        {",,,", 0, 0, "commas only: no field, stays at 0"},
        {"", 0, 0, "empty text: no field"},
        {",3,,4", 3, 4, "empty fields dropped"},
        {"1.5abc,2", 1.5, 2, "conversion stops at the first non-number character"},
        {" 1, 2", 1, 2, "leading white space skipped"},
        {"-1e3,2.5e-1", -1000, 0.25, "exponents"},
        {"1 2", kNaN, kNaN, "one field despite the blank"},
        {nullptr, 0, 0, "null text reads as empty"},
    };
    for (const auto& c : cases) {
        const qel::Point2D p(c.text);
        EXPECT_TRUE(same(p.x, c.x) && same(p.y, c.y)) << c.why << ": got " << p.str();
    }
}

TEST(Point2DText, UnreadableFieldsThrowTheConversionErrorsDirectly) {
    struct Case {
        const char* text;
        bool out_of_range;  // else std::invalid_argument
        const char* why;
    };
    // An empty field is dropped, but a field of blanks is kept and then fails to convert. A value
    // too large for a double fails in either coordinate with the range error instead.
    const Case cases[] = {
        {"a,4", false, "first field without a number"},
        {"3,b", false, "second field without a number"},
        {"3, ", false, "second field only white space"},
        {"1e999,2", true, "beyond the range of double"},
        {"1,-1e999", true, "beyond the range in y"},
    };
    for (const auto& c : cases) {
        // Capturing standard error around the throw shows that these errors are raised directly,
        // not through the reporter that prints its message first.
        testing::internal::CaptureStderr();
        if (c.out_of_range) {
            EXPECT_THROW(qel::Point2D{c.text}, std::out_of_range) << c.why;
        } else {
            EXPECT_THROW(qel::Point2D{c.text}, std::invalid_argument) << c.why;
        }
        // Not through the reporter: nothing is written to standard error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.why;
    }
}

TEST(Point3DText, ReadsUpToThreeValues) {
    // These long inputs exceed any small fixed token size, so each value must be converted whole,
    // and a long tail must be skipped rather than read.
    const std::string long_one = "1." + std::string(100, '0');  // 102 characters, beyond a 64-byte token
    const std::string long_int = "1" + std::string(69, '0');    // 1e69 written out
    const std::string long_tail = "1,2,3," + std::string(200, '9');
    const std::string long_third = "1,2," + long_one;
    const std::string long_first = long_int + ",2,3";
    struct Case {
        std::string text;
        double x, y, z;
        const char* why;
    };
    // Unlike the Point2D parser, malformed input here does not throw. An empty field or a field
    // with no number makes all three coordinates NaN, and so does text with no comma. Values
    // arrive in order, and z stays NaN when only two are given. After the third value, the rest of
    // the text is not read, so even an out-of-range fourth value is harmless.
    const Case cases[] = {
        {"1,2,3", 1, 2, 3, "three values"},
        {"1,2", 1, 2, kNaN, "two values: z stays NaN"},
        {"1,2,3,", 1, 2, 3, "trailing comma"},
        {"1,", 1, kNaN, kNaN, "one value before a comma"},
        {"1,,3", kNaN, kNaN, kNaN, "empty field: the whole point is NaN"},
        {",1,2", kNaN, kNaN, kNaN, "leading empty field"},
        {"a,2,3", kNaN, kNaN, kNaN, "field without a number"},
        {"1,2,", 1, 2, kNaN, "trailing comma after two values"},
        {"1,2, ", kNaN, kNaN, kNaN, "third field white space only"},
        {"7", kNaN, kNaN, kNaN, "no comma: no value read"},
        {"1.5 2.5", kNaN, kNaN, kNaN, "no comma despite two numbers"},
        {"", kNaN, kNaN, kNaN, "empty text"},
        {" 1, 2, 3", 1, 2, 3, "leading white space in each value"},
        {"1.5abc,2,3", 1.5, 2, 3, "conversion stops at the first non-number character"},
        {"1,2,3\n", 1, 2, 3, "line end after the last value"},
        // Guards against writing past the three value slots.
        {"1,2,3,4", 1, 2, 3, "a fourth value is ignored"},
        {"1,2,3,4,5,6", 1, 2, 3, "any further values are ignored"},
        {"1,2,3,abc", 1, 2, 3, "what follows the third value is not read"},
        {"1,2,3,1e999", 1, 2, 3, "an out-of-range fourth value is not read either"},
        {long_tail, 1, 2, 3, "a long tail after the third value"},
        // Guards against overrunning a fixed token buffer: long values are
        // converted whole.
        {long_third, 1, 2, 1, "a 102-character last value"},
        {long_first, 1e69, 2, 3, "a 70-character first value"},
    };
    for (const auto& c : cases) {
        // c_str passes the case text as the const char* the constructor reads.
        EXPECT_TRUE(same_point(qel::Point3D(c.text.c_str()), c.x, c.y, c.z)) << c.why;
    }
    // The cast picks the const char* constructor for a null pointer, which reads as empty and
    // gives all NaN.
    EXPECT_TRUE(same_point(qel::Point3D(static_cast<const char*>(nullptr)), kNaN, kNaN, kNaN));
}

TEST(Point3DText, OnlyOutOfRangeEscapes) {
    // The only failure that escapes the Point3D parser is a value beyond the range of double. It
    // escapes in any of the three positions, without writing to standard error.
    for (const char* text : {"1e999,2,3", "1,-1e999,3", "1,2,1e999"}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(qel::Point3D{text}, std::out_of_range) << text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
    }
}

// ---------------------------------------------------------------- text form

TEST(PointText, FixedWithFourDecimals) {
    struct Case {
        std::string got;
        const char* expected;
    };
    // Finite values are printed in fixed notation with four decimals. Infinities print as inf or
    // -inf and NaN as nan. A negative value that rounds to zero keeps its sign, so -0.00004 prints
    // as -0.0000.
    const Case cases[] = {
        {qel::Point2D(1, 2).str(), "(1.0000, 2.0000)"},
        {qel::Point3D(-0.5, 2, 1e6).str(), "(-0.5000, 2.0000, 1000000.0000)"},
        {qel::Point3D(1, 2).str(), "(1.0000, 2.0000, inf)"},
        {qel::Point3D(1, 2, -kInf).str(), "(1.0000, 2.0000, -inf)"},
        {qel::Point3D(1, 2, 3.25).str(), "(1.0000, 2.0000, 3.2500)"},
        {qel::Point2D(1.23456, -0.00004).str(), "(1.2346, -0.0000)"},
        {qel::Point2D().str(), "(nan, nan)"},
        {qel::Point3D().str(), "(nan, nan, nan)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(PointText, StreamWritesTheTextWithoutLineEnd) {
    std::ostringstream out;
    // The stream operator writes the same text as str() and adds no line end, so the separator
    // sits directly between the two texts.
    out << qel::Point2D(1, 2) << "|" << qel::Point3D(1, 2, 3.25);
    EXPECT_EQ(out.str(), "(1.0000, 2.0000)|(1.0000, 2.0000, 3.2500)");
}

// ---------------------------------------------------------------- hashes

// Expected values computed independently (Python: FNV-1a 64 over the text,
// resp. over struct.pack('<d', v), shifts masked to 64 bits).
TEST(PointHash, KnownValues) {
    EXPECT_EQ(qel::Point2D(1, 2).hash(), 0xe1054a3d273344eeULL);  // "1.000000,2.000000"
    EXPECT_EQ(qel::Point2D(0, 0).hash(), 0x28b43e841a02b94bULL);  // "0.000000,0.000000"
    EXPECT_EQ(qel::Point2D(-1.5, 1e6).hash(), 0x97ca5751efb29165ULL);
    // For a Point2D, hash2D and hash give the same value.
    EXPECT_EQ(qel::Point2D(1, 2).hash2D(), qel::Point2D(1, 2).hash());
    EXPECT_EQ(qel::Point3D(1, 2, 3).hash(), 0x5995399ed9816446ULL);
    // A point with an infinite z still has a defined full hash.
    EXPECT_EQ(qel::Point3D(1, 2).hash(), 0x51e5bd9edf699352ULL);
    EXPECT_EQ(qel::Point3D(0, 0, 0).hash(), 0x5a57e89ed846ad5bULL);
    EXPECT_EQ(qel::Point3D(1, 2, 3).hash2D(), 0xfb211956798f50b2ULL);
}

TEST(PointHash, ZOnlyInTheFullHash) {
    const qel::Point3D a(1, 2, 3);
    const qel::Point3D b(1, 2, 4);
    // z changes the full hash but not hash2D, which covers x and y only.
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_EQ(a.hash2D(), b.hash2D());
}

TEST(PointHash, SignOfZeroDoesNotMatter) {
    struct Case {
        qel::Point3D a, b;
    };
    // -0.0 == 0.0 is true, so each row is a pair of equal points. Their hashes must agree too, for
    // every combination of signed zeros in x, y and z.
    const Case cases[] = {
        {{-0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {{0.0, -0.0, 0.0}, {0.0, 0.0, 0.0}},
        {{0.0, 0.0, -0.0}, {0.0, 0.0, 0.0}},
        {{-0.0, -0.0, -0.0}, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.hash(), c.b.hash()) << c.a.str();
        EXPECT_EQ(c.a.hash2D(), c.b.hash2D()) << c.a.str();
        // The Point2D hash is checked on the same planar coordinates.
        const qel::Point2D a2(c.a.x, c.a.y);
        const qel::Point2D b2(c.b.x, c.b.y);
        EXPECT_EQ(a2.hash(), b2.hash()) << c.a.str();
    }
}

// ---------------------------------------------------------------- in_line

TEST(PointInLine, CollinearAndWithinTheSegmentBox) {
    struct Case {
        qel::Point2D p, a, b;
        bool on_line, within;
        const char* why;
    };
    // Collinearity bounds the cross product (b - a) ^ (p - a), not the distance from the line.
    // With a = (0, 0) and b = (2, 0), p = (1, 4e-7) gives 2 * 4e-7 = 8e-7, which passes. With b =
    // (2000, 0), p = (1000, 4e-7) gives 8e-4, which fails. The within test also needs p inside the
    // closed box spanned by a and b, whose y range here is [0, 0].
    const Case cases[] = {
        {{1, 1}, {0, 0}, {2, 2}, true, true, "inside the segment"},
        {{3, 3}, {0, 0}, {2, 2}, true, false, "on the line beyond b"},
        {{-1, -1}, {0, 0}, {2, 2}, true, false, "on the line beyond a"},
        {{2, 2}, {0, 0}, {2, 2}, true, true, "at an end: the box is closed"},
        {{1, 1}, {2, 2}, {0, 0}, true, true, "ends in either order"},
        {{1, 1.1}, {0, 0}, {2, 2}, false, false, "off the line"},
        {{1, 4e-7}, {0, 0}, {2, 0}, true, false, "cross product 8e-7: on the line, but outside the flat box"},
        // The bound is on the cross product, not a distance: far from a long
        // segment the same offset is no longer collinear.
        {{1000, 4e-7}, {0, 0}, {2000, 0}, false, false, "cross product 8e-4"},
    };
    for (const auto& c : cases) {
        // With false, only collinearity is tested; with true, p must also lie inside the segment's
        // box.
        EXPECT_EQ(c.p.in_line(c.a, c.b, false), c.on_line) << c.why;
        EXPECT_EQ(c.p.in_line(c.a, c.b, true), c.within) << c.why;
    }
}

// ---------------------------------------------------------------- interpolation

TEST(PointInterpolation, LinearAlongTheSegmentAndBeyond) {
    struct Case {
        qel::Point3D a, b, p;
        double result;
        double z_after;
        const char* why;
    };
    const qel::Point3D a(0, 0, 0);
    const qel::Point3D b(3, 0, 4);  // z rises by 4/3 per unit of x
    // z follows the planar position along a-b. For p = (6, 0), that is 6/3 = 2 lengths from a, so
    // z = 0 + 2 * 4 = 8. A point off the line gets +infinity, both returned and stored in p.z. A
    // point more than 1e4 planar lengths from either end returns +infinity but keeps its own z.
    // Coincident ends and point give 0/0 = NaN, which is stored.
    const Case cases[] = {
        {a, b, {3, 0}, 4, 4, "at b: b's z"},
        {a, b, {1.5, 0}, 2, 2, "midway"},
        {a, b, {0, 0}, 0, 0, "at a: a's z"},
        {a, b, {6, 0}, 8, 8, "beyond b, by the same slope"},
        {a, b, {-3, 0}, -4, -4, "beyond a, by the same slope"},
        {b, a, {6, 0}, 8, 8, "ends swapped"},
        {a, b, {3, 0, 100}, 4, 4, "the point's own z plays no part"},
        {a, b, {1, 1}, kInf, kInf, "off the line: +infinity stored"},
        {a, b, {100000, 0, 7}, kInf, 7, "more than 1e4 lengths from a: z unchanged"},
        {a, b, {-100000, 0, 7}, kInf, 7, "far beyond a: z unchanged"},
        // Just within 1e4 lengths of a, just beyond 1e4 lengths of b.
        {{0, 0, 0}, {1, 0, 1}, {-9999.5, 0, 7}, kInf, 7, "more than 1e4 lengths from b only"},
        // The ratio test uses the planar length: the steep segment is short
        // in the plane, though long in space.
        {a, {1e-3, 0, 1000}, {20, 0, 7}, kInf, 7, "steep short segment seen from afar"},
        {{1, 1, 5}, {1, 1, 9}, {2, 2, 7}, kInf, 7, "segment of length 0, point apart"},
        {{0, 0, 10}, {2, 0, 10}, {1, 0}, 10, 10, "level segment"},
        {{0, 0, 1}, {0, 2, 3}, {0, 1}, 2, 2, "segment along y"},
        {{1, 1, 5}, {1, 1, 5}, {1, 1}, kNaN, kNaN, "three coincident points: 0/0"},
    };
    for (const auto& c : cases) {
        qel::Point3D p = c.p;
        const double r = p.linear_interpolation_z_value(c.a, c.b);
        // NaN and infinite results are compared exactly, with NaN matching NaN, and finite results
        // within a small tolerance; the stored z is checked the same way.
        if (std::isnan(c.result) || std::isinf(c.result)) {
            EXPECT_TRUE(same(r, c.result)) << c.why << ": got " << r;
            EXPECT_TRUE(same(p.z, c.z_after)) << c.why << ": z " << p.z;
        } else {
            EXPECT_NEAR(r, c.result, 1e-12) << c.why;
            EXPECT_NEAR(p.z, c.z_after, 1e-12) << c.why;
        }
    }
}

TEST(PointInterpolation, ThroughTheCrossingOfTwoLines) {
    struct Case {
        qel::Point3D a, b, p, c;
        double result;
        double z_after;
        const char* why;
    };
    // Expected values by hand: z of the crossing X on a-b, then carried
    // linearly along c-X to P.
    const Case cases[] = {
        // a-b: z = x on y = 0; P-c: y = 2 - x crosses at X = (2, 0), z 2;
        // P lies one |Xc| beyond X: 2 + (2 - 5) = -1.
        {{0, 0, 0}, {4, 0, 4}, {1, 1}, {3, -1, 5}, -1, -1, "both slopes finite"},
        // a-b vertical at x = 2 with z = 2y; P-c: y = 1 + x/2 crosses at
        // (2, 2), z 4; X is midway between P and c: 4 + (4 - 6) = 2.
        {{2, 0, 0}, {2, 4, 8}, {0, 1}, {4, 3, 6}, 2, 2, "only a-b vertical"},
        // a-b: y = x with z = 2x; P-c vertical at x = 1 crosses at (1, 1),
        // z 2; z along P-c rises by 1 per unit of y from c: at y = 5, 6.
        {{0, 0, 0}, {4, 4, 8}, {1, 5}, {1, -1, 0}, 6, 6, "only P-c vertical"},
        {{0, 0, 0}, {2, 0, 2}, {0, 1, 7}, {2, 1, 5}, kInf, 7, "parallel: z unchanged"},
        {{0, 0, 0}, {0, 1, 1}, {1, 0, 7}, {1, 2, 3}, kInf, 7, "both vertical: z unchanged"},
        // The crossing X = (10, 10) lies more than 1e4 lengths from the tiny
        // a-b, so X keeps z = +infinity; P lies between X and c, which gives
        // inf - inf.
        {{0, 0, 0}, {5e-4, 5e-4, 1}, {5, 15}, {0, 20, 1}, kNaN, kNaN, "crossing far off a-b"},
    };
    for (const auto& c : cases) {
        qel::Point3D p = c.p;
        // The call returns the interpolated z and also writes it to p.z, or leaves p.z alone in
        // the cases the table marks as unchanged.
        const double r = p.point_interpolate(c.a, c.b, c.c);
        if (std::isnan(c.result) || std::isinf(c.result)) {
            EXPECT_TRUE(same(r, c.result)) << c.why << ": got " << r;
            EXPECT_TRUE(same(p.z, c.z_after)) << c.why << ": z " << p.z;
        } else {
            EXPECT_NEAR(r, c.result, 1e-9) << c.why;
            EXPECT_NEAR(p.z, c.z_after, 1e-9) << c.why;
        }
    }
}

TEST(PointInterpolation, Gaussian) {
    struct Case {
        double d, zv;
        std::size_t a, b, n;
        double expected;
        const char* why;
    };
    // Both finite expectations fit zv * exp(-d^2 / (sqrt(a^2 + b^2) * n)). With 3 and 4, the root
    // is 5, times n = 2 gives 10. With 3e9 and 0, times n = 1, it gives 3e9.
    const Case cases[] = {
        {1, kNaN, 3, 4, 2, kInf, "NaN value: +infinity"},
        {0, 7.5, 3, 4, 2, 7.5, "zero distance: the value itself"},
        {2, 10, 3, 4, 2, 6.703200460356394, "10 exp(-4 / (5 * 2)), Python"},
        // 3e9 squared fits 64 bits but not 32: exp(-3e9 / 3e9) = exp(-1).
        {std::sqrt(3e9), 5, 3000000000ULL, 0, 1, 1.8393972058572117, "5 exp(-1), Python"},
    };
    for (const auto& c : cases) {
        qel::Point3D p(1, 2, 3);
        const double r = p.gaussian_interpolation_z_value(c.d, c.zv, c.a, c.b, c.n);
        if (std::isinf(c.expected)) {
            EXPECT_EQ(r, c.expected) << c.why;
        } else {
            EXPECT_NEAR(r, c.expected, 1e-12 * std::fabs(c.expected)) << c.why;
        }
        // Unlike the other two interpolations, this one returns its value without writing to the
        // point.
        EXPECT_TRUE(same_point(p, 1, 2, 3)) << c.why << ": the point is not touched";
    }
}

// ---------------------------------------------------------------- numeric helpers

TEST(PointHelpers, IsBetweenInEitherOrder) {
    struct Case {
        double v, a, b;
        bool expected;
    };
    // Both bounds are inclusive and may come in either order; NaN in the value or a bound gives
    // false.
    const Case cases[] = {
        {1, 0, 2, true}, {1, 2, 0, true}, {0, 0, 2, true}, {2, 2, 0, true},
        {3, 0, 2, false}, {-1, 2, 0, false}, {kNaN, 0, 2, false}, {1, kNaN, 2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::is_between(c.v, c.a, c.b), c.expected) << c.v << " " << c.a << " " << c.b;
    }
}

TEST(PointHelpers, IsEqualWithinTheEpsilonInclusive) {
    // The default tolerance equals eps, 2^-52.
    EXPECT_EQ(qel::default_epsilon(), std::ldexp(1.0, -52));
    struct Case {
        double a, b, tolerance;
        bool expected;
        const char* why;
    };
    // The test is |a - b| <= |tolerance|: the bound itself counts, and a negative tolerance acts
    // as its magnitude.
    const Case cases[] = {
        {1, 1.5, 0.5, true, "difference equal to the tolerance counts"},
        {1, 1.5, -0.5, true, "the tolerance's magnitude is used"},
        {1, 1.6, 0.5, false, "beyond"},
        {kNaN, kNaN, 1, false, "NaN equals nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(qel::is_equal(c.a, c.b, c.tolerance), c.expected) << c.why;
    // 1 and 1 + eps differ by exactly the default tolerance and so count as equal, while 2 * eps
    // is beyond it.
    EXPECT_TRUE(qel::is_equal(1.0, 1.0 + eps));
    EXPECT_FALSE(qel::is_equal(1.0, 1.0 + 2 * eps));
    EXPECT_TRUE(qel::is_equal(0.0, -0.0));
}

TEST(PointHelpers, LineSlopeInterceptAndIntersection) {
    // Through (1, 3) and (3, 7): slope 4 / 2 = 2, intercept 3 - 2 * 1 = 1.
    const auto line = qel::line_slope_intercept(qel::Point3D(1, 3), qel::Point3D(3, 7));
    EXPECT_EQ(line.first, 2);
    EXPECT_EQ(line.second, 1);
    // An x difference of zero or below 1e-6 in magnitude is treated as vertical, with both slope
    // and intercept +infinity.
    for (const double dx : {0.0, 9e-7, -5e-7}) {
        const auto vertical = qel::line_slope_intercept(qel::Point3D(1, 3), qel::Point3D(1 + dx, 7));
        EXPECT_EQ(vertical.first, kInf) << dx;
        EXPECT_EQ(vertical.second, kInf) << dx;
    }
    // y = 2x + 1 and y = -x + 4 meet at (1, 3).
    const qel::Point2D x = qel::line_intersection({2, 1}, {-1, 4});
    EXPECT_EQ(x.x, 1);
    EXPECT_EQ(x.y, 3);
}

TEST(PointHelpers, NanValue) {
    // Only NaN counts; infinity and zero do not.
    EXPECT_TRUE(qel::is_nan_value(kNaN));
    EXPECT_FALSE(qel::is_nan_value(kInf));
    EXPECT_FALSE(qel::is_nan_value(0.0));
}

}  // namespace
