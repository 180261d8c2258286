// The DAT point-code reader: four blank-separated fields, codes 6, 7 and 8
// spelling out one polyline at a time, the 4-decimal rounding, and the rule
// that the first polyline of a name stays.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "faults/reader_test_support.h"
#include "qediscontinuityfile.h"

namespace {

using faults_test::data_path;
using faults_test::summary;
using faults_test::TempDir;
using qel::Point2D;
using qel::Point3D;

using Case = faults_test::ReaderCase;

// Each row gives a description, the file text and the expected name=count summary. As the rows
// show, a line needs exactly four fields split by runs of blanks. Code 6 opens a polyline, 7 adds
// to it, and an 8 with the same name closes and stores it. Only one polyline is open at a time, so
// with interleaved names the first one opened wins. A tab is no separator, so a tab-separated line
// counts as one field and is skipped.
const Case dat_cases[] = {
    {"documented example", "100.5 200.25 6 F1\n101 201 7 F1\n102 202 8 F1\n", "F1=3"},
    {"tabs separate no fields: the line is skipped", "0\t0\t6\tA\n1 1 8 A\n", ""},
    {"a fifth field skips the line", "0 0 6 A 5\n1 1 8 A\n", ""},
    {"a title line of three fields is skipped", "X Y CODE\n0 0 6 A\n1 1 8 A\n", "A=2"},
    {"interleaved polylines: only the first is stored",
     "0 0 6 A\n5 5 6 B\n1 1 7 A\n6 6 7 B\n2 2 8 A\n7 7 8 B\n", "A=3"},
    {"an 8 of another name leaves the polyline open", "0 0 6 A\n1 1 8 B\n2 2 8 A\n", "A=2"},
    {"06, 6.0 and 6a are no codes", "0 0 06 A\n0 0 6.0 A\n0 0 6a A\n1 1 8 A\n", ""},
    {"a polyline without its 8 is dropped", "0 0 6 A\n1 1 7 A\n", ""},
    {"a repeated name keeps the first polyline", "0 0 6 A\n1 1 8 A\n0 0 6 A\n1 1 7 A\n2 2 8 A\n", "A=2"},
    {"a 6 while a polyline is open is ignored", "0 0 6 A\n9 9 6 A\n1 1 8 A\n", "A=2"},
    {"a 7 or 8 with none open is ignored", "0 0 7 A\n1 1 8 A\n", ""},
    {"# lines and empty lines are skipped", "#0 0 6 A\n\n0 0 6 B\n1 1 8 B\n", "B=2"},
    {"runs of blanks are one separator, leading blanks none", "  0   0  6 A\n1 1 8   A \n", "A=2"},
    {"a comma in the name keeps its first part", "0 0 6 A,B\n1 1 8 A,B\n", "A=2"},
    {"a name of commas alone: generated name", "0 0 6 ,,\n1 1 8 ,,\n", "?=2"},
    {"only the start of a field has to be a number", "1.5abc 2 6 F1\n3 4 8 F1\n", "F1=2"},
    {"empty file", "", ""},
};

template <typename P>
void run_dat_table() {
    // Same pattern as the BLN tests: the table runs once with Point2D faults and once with Point3D
    // break lines.
    faults_test::run_reader_table<P>(dat_cases, "case.dat");
}

TEST(DatReader, FaultTable) { run_dat_table<Point2D>(); }
TEST(DatReader, BreakLineTable) { run_dat_table<Point3D>(); }

TEST(DatReader, FixtureAndRounding) {
    qel::DiscontinuityFile<Point2D> file;
    EXPECT_EQ(file.load(data_path("basic.dat").c_str()), 2u);
    EXPECT_EQ(file.discontinuities.at("F1").points[0].y, 200.25);

    const TempDir dir;
    // 1.5abc yields 1.5 because only the start of a field must parse. Rounding to four decimals
    // turns -200.98765 into -200.9877.
    file.load(dir.write("round.dat", "100.123456 -200.98765 6 R\n1.5abc 2 8 R\n").c_str());
    const auto& r = file.discontinuities.at("R").points;
    // The vertices pass through "100.1235,-200.9877".
    EXPECT_EQ(r[0].x, 100.1235);
    EXPECT_EQ(r[0].y, -200.9877);
    EXPECT_EQ(r[1].x, 1.5);
}

TEST(DatReader, BreakLinesHaveNoHeightsAndNoRing) {
    const TempDir dir;
    // The last vertex repeats the first, closing a square ring.
    const std::string path = dir.write("ring.dat", "0 0 6 A\n1 0 7 A\n1 1 7 A\n0 0 8 A\n");
    qel::DiscontinuityFile<Point2D> faults;
    faults.load(path.c_str());
    // As faults, the four vertices form a polygon. As break lines, z is NaN, no polygon is built
    // and the box holds five points.
    EXPECT_EQ(faults.discontinuities.at("A").polygon.size(), 4u);
    qel::DiscontinuityFile<Point3D> break_lines;
    break_lines.load(path.c_str());
    const auto& a = break_lines.discontinuities.at("A");
    EXPECT_TRUE(a.points[0].isNan()) << "z is NaN";
    EXPECT_TRUE(a.polygon.empty());
    EXPECT_EQ(a.box.size(), 5u);
}

// Unlike BLN, a later file cannot replace a stored name, so A keeps its first polyline of two
// vertices, starting at x = 0.
TEST(DatReader, FirstLoadKeepsName) {
    const TempDir dir;
    qel::DiscontinuityFile<Point2D> file;
    file.load(dir.write("a.dat", "0 0 6 A\n1 1 8 A\n").c_str());
    file.load(dir.write("b.dat", "5 5 6 A\n6 6 7 A\n7 7 8 A\n").c_str());
    EXPECT_EQ(summary(file), "A=2");
    EXPECT_EQ(file.discontinuities.at("A").points[0].x, 0.0);
}

TEST(DatReader, Failures) {
    const TempDir dir;
    // This local array shadows the file-level dat_cases inside this test.
    struct {
        const char* why;
        const char* text;
        bool out_of_range;
    } dat_cases[] = {
        {"a four-field title line fails whatever its code", "0 0 6 A\n1 1 8 A\nX Y CODE NAME\n", false},
        {"an unknown code does not save a line that is no number", "0 0 6 A\n1 1 8 A\n0 a 9 Z\n", false},
        {"a value beyond the range of double", "0 0 6 A\n1 1 8 A\n1e999 0 6 B\n", true},
    };
    // Each case rewrites the same bad.dat and loads it into a fresh file object, so the stored
    // polylines come from that case alone.
    for (const auto& c : dat_cases) {
        SCOPED_TRACE(c.why);
        qel::DiscontinuityFile<Point2D> file;
        const std::string path = dir.write("bad.dat", c.text);
        // Overflow such as 1e999 raises out_of_range; any other unreadable line raises
        // invalid_argument.
        if (c.out_of_range) {
            EXPECT_THROW(file.load(path.c_str()), std::out_of_range);
        } else {
            EXPECT_THROW(file.load(path.c_str()), std::invalid_argument);
        }
        EXPECT_EQ(summary(file), "A=2") << "polylines stored before the failing line stay";
    }
}

}  // namespace
