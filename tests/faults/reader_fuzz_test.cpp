// Robustness of the three readers: random bytes, random mixes of the
// formats' own line kinds, and megabyte lines. A reader may refuse a file
// with a standard exception; it must never crash or hang, and the entries
// it holds must be well-formed.

#include <gtest/gtest.h>

#include <exception>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "faults/reader_test_support.h"
#include "qediscontinuityfile.h"

namespace {

using faults_test::TempDir;
using qel::Point2D;
using qel::Point3D;

const char* const extensions[] = {".bln", ".zvd", ".dat"};

template <typename P>
void load_and_check(const std::string& path) {
    qel::DiscontinuityFile<P> file;
    try {
        file.load(path.c_str());
    } catch (const std::exception&) {
        // Refusing a malformed file is allowed.
    }
    for (const auto& [key, entry] : file.discontinuities) {
        EXPECT_EQ(key, entry.name);
        EXPECT_FALSE(entry.points.empty()) << "entries without vertices are never stored";
        EXPECT_TRUE(entry.box.empty() || entry.box.size() == 5u);
        EXPECT_LE(entry.polygon.size(), entry.points.size());
        EXPECT_FALSE(entry.str().empty());
    }
}

void load_with_both(const std::string& path) {
    load_and_check<Point2D>(path);
    load_and_check<Point3D>(path);
}

TEST(ReaderFuzz, RandomBytes) {
    const TempDir dir;
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 4096);
    for (int n = 0; n < 150; ++n) {
        std::string text(static_cast<std::size_t>(length(engine)), '\0');
        for (char& c : text) c = static_cast<char>(byte(engine));
        for (const char* ext : extensions) load_with_both(dir.write(std::string("bytes") + ext, text));
    }
}

// Lines made of pieces of all three formats, so that the readers' state
// machines are driven through opened, closed and broken blocks.
TEST(ReaderFuzz, MixedFormatLines) {
    const std::vector<std::string> pieces = {
        "3,1,F1", "2,", "1,0,", "0,0", "1.5,2.5", "1.5 2.5", "-", ".", "", "", "#", "# 1", "Pline.A", "PLINE",
        "pline", "Pline.,", "Style 2", "Style 2,3", "0 0 6 A", "1 1 7 A", "2 2 8 A", "3 3 8 B", "X Y CODE NAME",
        "1e999,1", "nan,inf", "\r", "9999999999999999999999,1,Z", ",,", "1,1,A\r", "0\t0\t6\tA", "a,b,c"};
    const TempDir dir;
    std::mt19937 engine(11);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> lines(0, 60);
    for (int n = 0; n < 300; ++n) {
        std::string text;
        const int count = lines(engine);
        for (int i = 0; i < count; ++i) {
            text += pieces[pick(engine)];
            text += (i % 7 == 3) ? "\r\n" : "\n";
        }
        for (const char* ext : extensions) load_with_both(dir.write(std::string("mixed") + ext, text));
    }
}

// Joins the pieces by appending (GCC 12 misreports operator+ chains of long
// strings under -Wrestrict).
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string s;
    for (const std::string_view p : pieces) s.append(p);
    return s;
}

TEST(ReaderFuzz, MegabyteLines) {
    const std::size_t mb = std::size_t{1} << 20;
    const std::string name(mb, 'N');
    const struct {
        const char* file;
        std::string text;
        std::size_t entries;  // held after the load, whether it completes or throws
    } cases[] = {
        {"name.bln", join({"1,1,", name, "\n0,0\n"}), 1},
        {"commas.bln", join({"1", std::string(mb, ','), "\n0,0\n"}), 1},
        {"vertex.bln", join({"1,1,A\n1.", std::string(mb, '0'), ",2\n"}), 1},
        {"digits.bln", join({"1,1,A\n", std::string(mb, '7'), ",2\n"}), 0},  // beyond double: out_of_range
        {"dashes.bln", join({"1,1,A\n", std::string(mb, '-'), "\n"}), 0},  // a NaN vertex: no block
        {"name.zvd", join({"Pline.", name, "\n0,0\n\n"}), 1},
        {"vertex.zvd", join({"Pline.A\n", std::string(mb, '.'), "\n\n"}), 0},  // a NaN vertex: no curve
        {"letters.zvd", join({"Pline.A\n0,0\n", std::string(mb, 'x'), "\n\n"}), 1},
        {"name.dat", join({"0 0 6 ", name, "\n1 1 8 ", name, "\n"}), 1},
        {"blanks.dat", join({std::string(mb, ' '), "\n"}), 0},
        {"fields.dat", [&] {
             std::string s;
             while (s.size() < mb) s += "1 ";
             return s + "\n";
         }(),
         0},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        qel::DiscontinuityFile<Point2D> file;
        try {
            file.load(dir.write(c.file, c.text).c_str());
        } catch (const std::out_of_range&) {
        }
        EXPECT_EQ(file.discontinuities.size(), c.entries);
        load_and_check<Point3D>(dir.path(c.file));
    }
}

TEST(ReaderFuzz, OneLineWithoutLineEnd) {
    // A file of one megabyte-long line without any line feed at all.
    const TempDir dir;
    for (const char* ext : extensions) load_with_both(dir.write(std::string("flat") + ext, std::string(1 << 20, '1')));
}

}  // namespace
