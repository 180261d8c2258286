// The ZVD curve-text reader: "pline" headers, vertex lines, the empty line
// that ends a curve, and the rule that the first curve of a name stays.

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

// Both the 2D and 3D runs load every row, so each expected summary must hold for either point
// type; "?" marks a generated name.
const Case zvd_cases[] = {
    {"the end of the file ends the last curve as an empty line would", "Pline.A\n0,0\n", "A=1"},
    {"with an empty line after it (two line feeds) it is stored", "Pline.A\n0,0\n\n", "A=1"},
    {"a second header drops the unfinished first curve", "Pline.A\n0,0\nPline.B\n1,1\n\n", "B=1"},
    {"a repeated name keeps the first curve", "Pline.A\n0,0\n\nPline.A\n1,1\n2,2\n\n", "A=1"},
    {"nothing after the separator: generated name", "Pline.\n0,0\n\n", "?=1"},
    {"a comma in the name keeps its first part", "Pline.A,B\n0,0\n\n", "A=1"},
    {"a name of commas alone: generated name", "Pline.,\n0,0\n\n", "?=1"},
    {"any letter case; the first character after pline is dropped", "PLINE F1\n0,0\n\npLiNexyz\n1,1\n\n", "F1=1 yz=1"},
    {"blanks before pline: no header outside a curve", "  Pline.B\n0,0\n\n", ""},
    {"blanks before pline with a digit inside a curve: a NaN vertex, no curve", "Pline.A\n0,0\n  Pline.B 1\n\n", ""},
    {"a line with a digit inside a curve: a NaN vertex, no curve", "Pline.A\n0,0\nStyle 2\n\nPline.B\n1,1\n\n",
     "B=1"},
    {"a line of letters and blanks is skipped", "Pline.A\n0,0\nStyle\n1,1\n\n", "A=2"},
    {"a # line with a digit inside a curve is a vertex (NaN here, so no curve)", "Pline.A\n0,0\n# 5\n\n", ""},
    {"other lines outside curves are ignored", "Version 2030\n0,0\n# 1,1\n\nPline.A\n0,0\n\n", "A=1"},
    {"a curve without vertex lines is not stored", "Pline.A\n\nPline.B\n1,1\n\n", "B=1"},
    {"a carriage return inside the header ends the name", "Pline.A\rB\n0,0\n\n", "A=1"},
    {"a header inside an open curve starts a new curve", "Pline.A\n0,0\npline.B\n\n", ""},
    {"empty file", "", ""},
};

template <typename P>
void run_zvd_table() {
    // The .zvd extension picks the reader; each row overwrites case.zvd in a fresh directory.
    faults_test::run_reader_table<P>(zvd_cases, "case.zvd");
}

// Fault table: the rows read into 2D points.
TEST(ZvdReader, FaultTable) { run_zvd_table<Point2D>(); }
// Break-line table: the same rows read into 3D points.
TEST(ZvdReader, BreakLineTable) { run_zvd_table<Point3D>(); }

TEST(ZvdReader, FixtureKeepsLastCurveWithoutEmptyLine) {
    qel::DiscontinuityFile<Point3D> file;
    // load returns the number of entries held, three for this fixture.
    EXPECT_EQ(file.load(data_path("basic.zvd").c_str()), 3u);
    EXPECT_EQ(summary(file), "F1=3 F2=2 F3=1");
    const auto& f2 = file.discontinuities.at("F2");
    // The third coordinate of F2's first vertex shows that heights are read into 3D points.
    EXPECT_EQ(f2.points[0].z, 1.0);
}

// Two loads into one collection: the second file's A, with two vertices, is not stored because A
// is already held.
TEST(ZvdReader, FirstLoadKeepsName) {
    const TempDir dir;
    qel::DiscontinuityFile<Point2D> file;
    file.load(dir.write("a.zvd", "Pline.A\n0,0\n\n").c_str());
    file.load(dir.write("b.zvd", "Pline.A\n5,5\n6,6\n\n").c_str());
    EXPECT_EQ(summary(file), "A=1");
}

TEST(ZvdReader, Failures) {
    const TempDir dir;
    // "pline" with nothing after it has no separator to drop.
    const std::string bare = dir.write("bare.zvd", "Pline.A\n0,0\n\nPLINE\n1,1\n\n");
    qel::DiscontinuityFile<Point2D> file;
    // The bare header fails with std::out_of_range rather than a parse error of its own.
    EXPECT_THROW(file.load(bare.c_str()), std::out_of_range);
    EXPECT_EQ(summary(file), "A=1") << "curves stored before the failing line stay";

    // A first field that is no number fails faults; break lines get NaN.
    const std::string style = dir.write("style.zvd", "Pline.S\n0,0\nStyle 2,3\n\n");
    // The same file gives opposite results by point type: the 2D load throws, while the 3D load
    // completes.
    qel::DiscontinuityFile<Point2D> faults;
    EXPECT_THROW(faults.load(style.c_str()), std::invalid_argument);
    qel::DiscontinuityFile<Point3D> break_lines;
    // load returns 0 because the only curve is dropped, not because the file was refused.
    EXPECT_EQ(break_lines.load(style.c_str()), 0u) << "a NaN vertex makes the curve unusable";
}

}  // namespace
