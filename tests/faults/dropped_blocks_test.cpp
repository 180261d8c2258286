// What the readers drop, as read_fault_file tells it: each block or line not
// taken, with its line and cause, and the messages of the loads that fail,
// which name the file, the line and the cause.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "faults/reader_test_support.h"
#include "qediscontinuityfile.h"

namespace {

using faults_test::error_message;
using faults_test::TempDir;

struct DropCase {
    // A DropCase row also lists what must stay stored and each expected drop.
    const char* why;
    const char* fileName;  // its extension picks the reader
    const char* text;
    const char* entries;  // faults_test::summary of what is stored
    // "line:cause" of each drop in file order; a cause may be given by its
    // beginning only.
    std::vector<std::string> drops;
};

// A drop is a "line:cause" pair. A count past int saturates to 2147483647 and is then compared
// with the 1 vertex line actually present. A negative count makes no header, so both lines are
// reported as in no block. A replaced BLN block is reported at its own line, with the later
// block's line in the cause.
const DropCase drop_cases[] = {
    {"a clean BLN file drops nothing", "f.bln", "2,1,A\n0,0\n1,1\n\n2,1,B\n2,2\n3,3\n", "A=2 B=2", {}},
    {"BLN blocks one after another are all read", "f.bln", "2,1,A\n0,0\n1,1\n2,1,B\n2,2\n3,3\n", "A=2 B=2", {}},
    {"a count that does not match", "f.bln", "1,1,A\n0,0\n\n3,1,B\n2,2\n3,3\n", "A=1",
     {"4:the block's count 3 does not match its 2 vertex lines"}},
    {"a huge count", "f.bln", "99999999999999,1,A\n0,0\n", "",
     {"1:the block's count 2147483647 does not match its 1 vertex line"}},
    {"a negative count is no header: its lines are in no block", "f.bln", "-2,1,A\n0.5,0\n", "",
     {"1:the line \"-2,1,A\" is in no block", "2:the line \"0.5,0\" is in no block"}},
    {"vertices separated by blanks", "f.bln", "2,1,A\n0,0\n1.5 2.5\n", "",
     {"3:block A: vertex \"1.5 2.5\" is not a finite x,y pair"}},
    {"a later BLN block replaces the earlier one", "f.bln", "1,1,A\n0,0\n\n1,1,A\n5,5\n", "A=1",
     {"1:block A is replaced by the block of the same name at line 4"}},
    {"a block of no vertices", "f.bln", "0,1,A\n", "", {"1:block A holds no vertex"}},
    {"the last ZVD curve needs no empty line", "f.zvd", "Pline.A\n0,0\n1,1\n", "A=2", {}},
    {"a ZVD curve cut short by the next header", "f.zvd", "Pline.A\n0,0\nPline.B\n1,1\n\n", "B=1",
     {"1:curve A is not ended by an empty line before the next curve at line 3"}},
    {"a repeated ZVD name", "f.zvd", "Pline.A\n0,0\n\nPline.A\n1,1\n\n", "A=1",
     {"4:a curve named A is already held"}},
    {"a DAT polyline without its end code", "f.dat", "0 0 6 A\n1 1 7 A\n", "",
     {"1:polyline A has no last point (code 8)"}},
    {"DAT fields separated by tabs", "f.dat", "0\t0\t6\tA\n1\t1\t8\tA\n", "",
     {"1:the fields are separated by tabs", "2:the fields are separated by tabs"}},
    {"a DAT line of five fields", "f.dat", "0 0 6 A\n1 1 8 A 7\n2 2 8 A\n", "A=2",
     {"2:5 fields; a point line holds the four fields"}},
    {"an unknown DAT code", "f.dat", "0 0 6 A\n0 0 9 A\n1 1 8 A\n", "A=2", {"2:the code \"9\" is none of 6"}},
    {"interleaved DAT polylines", "f.dat", "0 0 6 A\n5 5 6 B\n1 1 8 A\n", "A=2",
     {"2:the point of B with code 6 lies inside polyline A (line 1)"}},
    {"a DAT 8 with no polyline open", "f.dat", "1 1 8 A\n", "", {"1:the point of A with code 8 has no polyline open"}},
};

// read_fault_file loads the file and appends one DroppedBlock per block or line it does not take.
TEST(DroppedBlocks, Table) {
    const TempDir dir;
    for (const DropCase& c : drop_cases) {
        SCOPED_TRACE(c.why);
        std::vector<qel::DroppedBlock> dropped;
        // Cases that share a file name overwrite the same file, so each case reads only its own
        // text.
        const qel::FaultFile file = qel::read_fault_file(dir.write(c.fileName, c.text).c_str(), dropped);
        EXPECT_EQ(faults_test::summary(file), c.entries);
        ASSERT_EQ(dropped.size(), c.drops.size());
        for (std::size_t i = 0; i < dropped.size(); ++i) {
            const std::string said = std::to_string(dropped[i].line) + ":" + dropped[i].cause;
            // rfind(prefix, 0) == 0 tests for a prefix, which lets the table give only the start
            // of a long cause.
            EXPECT_EQ(said.rfind(c.drops[i], 0), 0u) << said;
        }
    }
}

// The vector is filled only during read_fault_file. A later plain load of a file with a bad count
// must not append to it.
TEST(DroppedBlocks, PlainLoadDropsInSilenceAndTheListenerEnds) {
    const TempDir dir;
    const std::string path = dir.write("f.bln", "3,1,A\n0,0\n");
    std::vector<qel::DroppedBlock> dropped;
    qel::read_fault_file(path.c_str(), dropped);
    ASSERT_EQ(dropped.size(), 1u);
    qel::FaultFile again(path.c_str());
    EXPECT_EQ(dropped.size(), 1u) << "a plain load after read_fault_file reports nowhere";
}

// The loads that fail say where and why; the conversion's own text ("stod")
// and the string operation's ("basic_string::substr") named neither.
TEST(DroppedBlocks, FailuresNameFileLineAndCause) {
    const TempDir dir;
    struct {
        const char* fileName;
        const char* text;
        // Selects which of the two catch blocks must run. out_of_range and invalid_argument are
        // separate logic_error types, so neither handler catches the other.
        bool outOfRange;
        const char* message;  // after the path
    } cases[] = {
        {"f.bln", "1,1,A\n0,0\n\n1,1,B\nx,1\n", false, " line 5: vertex \"x,1\" is not an x,y pair of numbers"},
        {"f.bln", "1,1,C\n1e999,1\n", true, " line 2: vertex \"1e999,1\" holds a value beyond the range of double"},
        {"f.zvd", "Pline.A\n0,0\n\nPLINE\n1,1\n\n", true,
         " line 4: the curve header \"PLINE\" has no separator and name after \"pline\""},
        {"f.zvd", "Pline.S\n0,0\nStyle 2,3\n\n", false, " line 3: vertex \"Style 2,3\" is not an x,y pair of numbers"},
        {"f.dat", "X Y CODE NAME\n0 0 6 A\n1 1 8 A\n", false,
         " line 1: x \"X\" is not a number (a point line is \"x y code name\")"},
        {"f.dat", "0 1e999 6 A\n", true, " line 1: y \"1e999\" is beyond the range of double"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.write(c.fileName, c.text);
        std::vector<qel::DroppedBlock> dropped;
        try {
            qel::read_fault_file(path.c_str(), dropped);
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
            ADD_FAILURE() << "no failure";
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_EQ(error_message(e.what()), path + c.message);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_EQ(error_message(e.what()), path + c.message);
        }
    }
}

}  // namespace
