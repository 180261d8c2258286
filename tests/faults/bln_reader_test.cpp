// The BLN reader: block boundaries, header and vertex lines, and the rule
// that a later block replaces an earlier one of the same name.

#include <gtest/gtest.h>

#include <cmath>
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

// Each row gives a description, the file text and the expected summary of name=count pairs, with ?
// standing for a generated name. As the rows show, a header is count,flag,name and starts with a
// digit. A block closes after count vertices, on an empty line or on a # line. Blocks with no
// vertices or with a NaN vertex are not stored.
const Case bln_cases[] = {
    {"documented example: the unnamed second block gets a generated name",
     "3,0,F1\n0,0\n1,1\n2,0\n\n2,1\n5,5\n6,6\n", "F1=3 ?=2"},
    {"a header after a complete block starts the next: no separator needed", "2,1,A\n0,0\n1,1\n2,1,B\n2,2\n3,3\n",
     "A=2 B=2"},
    {"a block of no vertices is complete at once", "0,1,A\n1,1,B\n5,5\n", "B=1"},
    {"a vertex beyond the count starts a block whose count then fails", "2,1,A\n0,0\n1,1\n5,5\n", "A=2"},
    {"a # line inside a block closes it; later vertex lines are ignored", "3,1,A\n0,0\n# note\n0.5,1\n2.5,2\n", ""},
    {"... but a vertex line that looks like a header opens a block", "3,1,A\n0,0\n# note\n1,1\n2,2\n", "?=1"},
    {"a # line closes a complete block; -1,-1 after it is no header", "1,1,A\n0,0\n#\n-1,-1\n", "A=1"},
    {"a line of words inside a block is no vertex line", "2,1,A\n0,0\nhello world\n1,1\n", "A=2"},
    {"a line of blanks neither counts nor closes the block", "2,1,A\n0,0\n   \n1,1\n", "A=2"},
    {"a blank before the first digit: no header", " 2,1,A\n0,0\n1,1\n", ""},
    {"a count without a comma: no header", "2\n0,0\n1,1\n", ""},
    {"a header with a two-digit flag", "1,10,F1\n0,0\n", "F1=1"},
    {"a header-like line inside a block is a vertex line", "2,1,A\n0,0\n3,1,5\n", "A=2"},
    {"a repeated name keeps the later block", "1,1,A\n0,0\n\n2,1,A\n0,0\n1,1\n", "A=2"},
    {"the last block needs no line end after it", "1,1,A\n0,0", "A=1"},
    {"a block without vertices is not stored", "0,1,A\n\n1,1,B\n5,5\n", "B=1"},
    {"a count and a comma alone: generated name", "2,\n0,0\n1,1\n", "?=2"},
    {"a carriage return inside the header: no header", "1,1,A\rB\n0,0\n", ""},
    {"lines before the first header are ignored", "title\n-5\n1,1,A\n0,0\n", "A=1"},
    {"a dash line is a vertex line whose NaN vertex invalidates the block", "1,1,A\n--\n", ""},
    {"blanks instead of a comma: a NaN vertex, so no block", "2,1,A\n0,0\n1.5 2.5\n\n1,1,B\n1,1\n", "B=1"},
    {"empty file", "", ""},
};

// One template runs the table for both point types, so faults (Point2D) and break lines (Point3D)
// must agree on every row.
template <typename P>
void run_bln_table() {
    faults_test::run_reader_table<P>(bln_cases, "case.bln");
}

TEST(BlnReader, FaultTable) { run_bln_table<Point2D>(); }
TEST(BlnReader, BreakLineTable) { run_bln_table<Point3D>(); }

TEST(BlnReader, FixtureValues) {
    qel::DiscontinuityFile<Point2D> file;
    // load returns the number of blocks it stored; this fixture holds two.
    EXPECT_EQ(file.load(data_path("basic.bln").c_str()), 2u);
    const auto& f1 = file.discontinuities.at("F1");
    ASSERT_EQ(f1.points.size(), 3u);
    EXPECT_EQ(f1.points[2].x, 2.0);
    EXPECT_EQ(f1.points[2].y, 0.0);
}

// A second load into the same object replaces block A, unlike the DAT reader, which keeps the
// first.
TEST(BlnReader, LaterLoadReplacesName) {
    const TempDir dir;
    qel::DiscontinuityFile<Point2D> file;
    file.load(dir.write("a.bln", "1,1,A\n0,0\n").c_str());
    file.load(dir.write("b.bln", "2,1,A\n5,5\n6,6\n").c_str());
    ASSERT_EQ(file.discontinuities.size(), 1u);
    EXPECT_EQ(file.discontinuities.at("A").points[0].x, 5.0);
}

TEST(BlnReader, BadVertexFailsAndKeepsEarlierBlocks) {
    const TempDir dir;
    // A is complete before B's unreadable vertex x,1. Faults throw there, while break lines return
    // 1.
    const std::string path = dir.write("bad.bln", "1,1,A\n0,0\n\n1,1,B\nx,1\n");
    qel::DiscontinuityFile<Point2D> faults;
    EXPECT_THROW(faults.load(path.c_str()), std::invalid_argument);
    EXPECT_EQ(summary(faults), "A=1");
    // Break lines turn the unreadable vertex into NaN coordinates, which
    // make the block unusable.
    qel::DiscontinuityFile<Point3D> break_lines;
    EXPECT_EQ(break_lines.load(path.c_str()), 1u);
    EXPECT_EQ(summary(break_lines), "A=1");
    // An exponent beyond the range of double raises out_of_range rather than invalid_argument;
    // faults is reused after its earlier failure.
    EXPECT_THROW(faults.load(dir.write("big.bln", "1,1,C\n1e999,1\n").c_str()), std::out_of_range);
}

}  // namespace
