// Discontinuity files: the existence check, the dispatch by extension
// through the virtual readers, the reader frame's failures, and the fault
// and break-line collections kept beside the base collection.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "faults/reader_test_support.h"
#include "qediscontinuityfile.h"

namespace {

using faults_test::data_path;
using faults_test::error_function;
using faults_test::error_message;
using faults_test::TempDir;
using qel::Point2D;
using qel::Point3D;

// Records which reader `load` called; the readers are replaced, which is
// what the dispatch through the virtual table allows.
class RecordingFile : public qel::DiscontinuityFile<Point2D> {
public:
    // Tag of the last reader that load called. It stays empty until load dispatches.
    std::string called;

private:
    // The overrides read nothing and only record the call, so the file's contents never matter and
    // empty files are enough.
    std::uint64_t load_bln_file(const char*) override { return record("bln"); }
    std::uint64_t load_zvd_file(const char*) override { return record("zvd"); }
    std::uint64_t load_dat_file(const char*) override { return record("dat"); }
    // Stores the reader's tag and returns 42. The test compares that fixed value with load's
    // result to show that load hands back the reader's return value.
    std::uint64_t record(const char* reader) {
        called = reader;
        return 42;
    }
};

// Each case writes an empty file of that name and expects the reader picked by the part after the
// last dot, compared without case. So "faults.bln.txt" goes to the DAT reader. "faults", ".bln"
// and "a.bln." (an empty extension) have no usable extension and fall to DAT too.
TEST(DiscontinuityFileLoad, DispatchByLowerCasedExtension) {
    const TempDir dir;
    const struct {
        const char* file;
        const char* reader;
    } cases[] = {
        {"Faults.BLN", "bln"},      {"faults.bln", "bln"}, {"FAULTS.Bln", "bln"},
        {"curves.ZvD", "zvd"},      {"curves.zvd", "zvd"}, {"faults.bln.txt", "dat"},
        {"faults", "dat"},          {"points.dat", "dat"},
        {".bln", "dat"},  // a name whose only dot is its first character has no extension
        {"a.bln.", "dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh object for each case, so `called` starts empty and no case can pass on the
        // previous case's tag.
        RecordingFile file;
        // dir.write creates the file, because load checks that the path exists before it picks a
        // reader.
        EXPECT_EQ(file.load(dir.write(c.file, "").c_str()), 42u) << "load returns the reader's result";
        EXPECT_EQ(file.called, c.reader);
    }
}

// The test expects the missing path followed by the fixed text, thrown from load itself before any
// reader is chosen.
TEST(DiscontinuityFileLoad, MissingPath) {
    const TempDir dir;
    const std::string missing = dir.path("missing.bln");
    qel::DiscontinuityFile<Point2D> file;
    try {
        file.load(missing.c_str());
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(error_message(e.what()), missing + " is not existed!");
        EXPECT_EQ(error_function(e.what()), "load");
    }
    // The test expects a null path to behave like an empty path, which does not exist. Neither
    // failure adds an entry.
    EXPECT_THROW(file.load(nullptr), std::invalid_argument) << "a null path is the empty path";
    EXPECT_TRUE(file.discontinuities.empty());
}

// A path that exists but is no readable regular file fails in the reader
// with its name; a directory must not read as an empty file.
TEST(DiscontinuityFileLoad, DirectoryCannotBeOpened) {
    // Here the existence check passes, so the error comes from the reader the extension picks. The
    // expected function name shows which reader refused the directory.
    const TempDir dir;
    const struct {
        const char* name;
        const char* function;
    } cases[] = {
        {"dir.bln", "load_bln_file"},
        {"dir.zvd", "load_zvd_file"},
        {"dir", "load_dat_file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        // Each case makes its own directory under a distinct name, so the loop's cases do not
        // clash.
        std::filesystem::create_directory(path);
        qel::DiscontinuityFile<Point2D> file;
        try {
            file.load(path.c_str());
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(error_message(e.what()), "Can't open file " + path);
            EXPECT_EQ(error_function(e.what()), c.function);
        }
    }
}

TEST(DiscontinuityFileLoad, UnreadableFileCannotBeOpened) {
    // The superuser ignores permission bits, so the open would succeed and the test would show
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const TempDir dir;
    const std::string path = dir.write("locked.bln", "1,1,A\n1,1\n");
    // perms::none removes every permission bit, so opening the file for reading fails.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    qel::DiscontinuityFile<Point2D> file;
    try {
        file.load(path.c_str());
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(error_message(e.what()), "Can't open file " + path);
    }
}

// /proc/self/mem is a regular file that opens but fails its first read: a
// read error must not pass for the end of the file.
TEST(DiscontinuityFileLoad, ReadErrorFailsTheLoad) {
    // Only systems with a mounted /proc have this file, so the test is skipped elsewhere.
    if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc";
    const TempDir dir;
    for (const char* name : {"mem.bln", "mem.zvd", "mem.dat"}) {
        SCOPED_TRACE(name);
        const std::string link = dir.path(name);
        // A link with each extension sends the same unreadable target to each of the three
        // readers. The expected message names the link path, not its target.
        std::filesystem::create_symlink("/proc/self/mem", link);
        qel::DiscontinuityFile<Point2D> file;
        try {
            file.load(link.c_str());
            FAIL() << "a failed read passed as a complete load";
        } catch (const std::invalid_argument& e) {
            // "Can't read" rather than "Can't open" separates a failed read from a failed open.
            EXPECT_EQ(error_message(e.what()), "Can't read file " + link);
        }
    }
}

TEST(DiscontinuityFileLoad, CountsAccumulateAndClearEmpties) {
    qel::DiscontinuityFile<Point2D> file;
    EXPECT_EQ(file.load(data_path("basic.bln").c_str()), 2u);
    // basic.dat adds F2 and keeps the F1 already held.
    EXPECT_EQ(file.load(data_path("basic.dat").c_str()), 3u) << "the result counts the entries of both loads";
    file.clear();
    EXPECT_TRUE(file.discontinuities.empty());
}

TEST(DiscontinuityFileLoad, SecondLoadOfTheSameFile) {
    // first and second are the collection sizes after loading the same file once and then twice
    // into one object.
    struct Case {
        const char* file;
        std::size_t first;
        std::size_t second;
        const char* why;
    } cases[] = {
        {"basic.bln", 2, 3, "BLN replaces F1 but the unnamed block gets a new generated name"},
        {"basic.zvd", 3, 3, "ZVD keeps the entries of the first load"},
        {"basic.dat", 2, 2, "DAT keeps the entries of the first load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        qel::DiscontinuityFile<Point2D> file;
        // The second load shows how each reader treats names it already holds.
        EXPECT_EQ(file.load(data_path(c.file).c_str()), c.first);
        EXPECT_EQ(file.load(data_path(c.file).c_str()), c.second);
    }
}

// The listing without its first line, which holds the name.
template <typename D>
std::string vertex_listing(const D& d) {
    // The listing's first line is "Type: name". Cutting at the first newline lets entries with
    // different names but the same vertices compare equal.
    const std::string text = d.str();
    return text.substr(text.find('\n'));
}

// Each basic_crlf file must yield the same entries as its LF twin. Carriage returns before line
// ends must not reach names or vertex values.
TEST(DiscontinuityFileLoad, CrLfFilesReadLikeLfFiles) {
    for (const char* ext : {"bln", "zvd", "dat"}) {
        SCOPED_TRACE(ext);
        qel::DiscontinuityFile<Point3D> lf;
        qel::DiscontinuityFile<Point3D> crlf;
        lf.load(data_path(std::string("basic.") + ext).c_str());
        crlf.load(data_path(std::string("basic_crlf.") + ext).c_str());
        // An ASSERT here ends the whole test, so the remaining extensions are not checked.
        ASSERT_EQ(lf.discontinuities.size(), crlf.discontinuities.size());
        // Generated names differ from load to load, so unnamed entries are
        // compared by their vertex listings alone.
        std::multiset<std::string> lf_unnamed;
        std::multiset<std::string> crlf_unnamed;
        for (const auto& [key, entry] : lf.discontinuities) {
            // A 36-character key is taken as a generated name. Such names differ between the two
            // loads, so these entries cannot be looked up by key.
            if (key.size() == 36) {
                lf_unnamed.insert(vertex_listing(entry));
                continue;
            }
            // A named entry must exist under the same key in both. A stray carriage return kept in
            // a name would show up here as a missing key.
            ASSERT_EQ(crlf.discontinuities.count(key), 1u) << key;
            EXPECT_EQ(vertex_listing(crlf.discontinuities.at(key)), vertex_listing(entry));
        }
        for (const auto& [key, entry] : crlf.discontinuities)
            if (key.size() == 36) crlf_unnamed.insert(vertex_listing(entry));
        // Multisets compare the unnamed listings regardless of order while still counting
        // duplicates.
        EXPECT_EQ(lf_unnamed, crlf_unnamed);
    }
}

// The constructor loads the file. faults holds one Fault per base entry, under the same key, named
// by that key, with the same vertices and a closed box of five corners.
TEST(FaultFile, LoadsOnConstructionAndMirrorsEntries) {
    qel::FaultFile file(data_path("basic.zvd").c_str());
    ASSERT_EQ(file.discontinuities.size(), 3u);
    ASSERT_EQ(file.faults.size(), 3u);
    for (const auto& [key, entry] : file.discontinuities) {
        const qel::Fault& fault = file.faults.at(key);
        EXPECT_EQ(fault.name, key);
        EXPECT_EQ(fault.type(), "Fault");
        EXPECT_EQ(vertex_listing(fault), vertex_listing(entry));
        EXPECT_EQ(fault.box.size(), 5u);
    }
}

TEST(FaultFile, EveryLoadRebuildsAndClearEmptiesBoth) {
    qel::FaultFile file(data_path("basic.bln").c_str());
    // Changing a base entry shows in the mirror after the next load only.
    file.discontinuities.at("F1").points.pop_back();
    EXPECT_EQ(file.faults.at("F1").points.size(), 3u);
    // basic.dat keeps the F1 already held, so the rebuilt mirror copies the edited F1 with 2
    // vertices.
    EXPECT_EQ(file.load(data_path("basic.dat").c_str()), 3u);
    EXPECT_EQ(file.faults.size(), 3u);
    EXPECT_EQ(file.faults.at("F1").points.size(), 2u) << "old entries are rebuilt as well";
    file.clear();
    EXPECT_TRUE(file.faults.empty());
    EXPECT_TRUE(file.discontinuities.empty());
}

TEST(FaultFile, FailedLoadKeepsTheMirror) {
    const TempDir dir;
    // basic.dat alone gives 2 entries, so both collections start at 2.
    qel::FaultFile file(data_path("basic.dat").c_str());
    // The first polyline is stored, then the title line fails the load.
    const std::string bad = dir.write("bad.dat", "0 0 6 G\n1 1 8 G\nX Y CODE NAME\n");
    // Polyline G (code 6, then 8) is stored before the title line throws. That leaves 3 base
    // entries while the mirror stays at 2.
    EXPECT_THROW(file.load(bad.c_str()), std::invalid_argument);
    EXPECT_EQ(file.discontinuities.size(), 3u) << "entries stored before the failing line stay";
    EXPECT_EQ(file.faults.size(), 2u) << "no rebuild after a failed load";
    // Construction throws as well, both for a file that fails to read and for a path that does not
    // exist.
    EXPECT_THROW(qel::FaultFile(bad.c_str()), std::invalid_argument);
    EXPECT_THROW(qel::FaultFile(dir.path("none").c_str()), std::invalid_argument);
}

TEST(BreakLineFile, LoadsWithHeights) {
    qel::BreakLineFile file(data_path("basic.zvd").c_str());
    ASSERT_EQ(file.break_lines.size(), 3u);
    const qel::BreakLine& f2 = file.break_lines.at("F2");
    EXPECT_EQ(f2.type(), "BreakLine");
    ASSERT_EQ(f2.points.size(), 2u);
    // basic.zvd gives F2's second vertex a height of 2, which a break line keeps.
    EXPECT_EQ(f2.points[1].z, 2.0);
    file.clear();
    EXPECT_TRUE(file.break_lines.empty());
    EXPECT_TRUE(file.discontinuities.empty());
}

TEST(FaultFile, CopyAndMove) {
    qel::FaultFile a(data_path("basic.bln").c_str());
    // The copy is independent: clearing a leaves b's 2 faults in place, and moving b into c
    // carries both collections.
    qel::FaultFile b = a;
    a.clear();
    EXPECT_EQ(b.faults.size(), 2u);
    const qel::FaultFile c = std::move(b);
    EXPECT_EQ(c.faults.size(), 2u);
    EXPECT_EQ(c.discontinuities.size(), 2u);
}

}  // namespace
