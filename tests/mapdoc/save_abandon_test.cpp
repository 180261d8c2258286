// A save that its caller abandons (a program stopping on a signal): asked
// once the file is written, before it replaces the target. Abandoned, the
// save throws SaveError and leaves the folder exactly as it was, a previous
// file of that name and its companions included; not abandoned, it completes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mapdoc/format_test_support.h"

namespace {

using mapdoc_test::readFile;
using mapdoc_test::TempDir;

TEST(SaveAbandon, LeavesTheFolderAsItWas) {
    const auto doc = mapdoc_test::sampleDocument();
    const struct {
        const char* why;
        const char* file;
        std::vector<const char*> previous;  // files already there
    } cases[] = {
        {"a new file", "out.gpkg", {}},
        {"a previous file of that name", "out.gpkg", {"out.gpkg"}},
        {"a Shapefile and its previous parts", "out.shp", {"out.shp", "out.shx", "out.dbf"}},
        {"a grid", "out.grd", {"out.grd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const TempDir dir;
        for (const char* name : c.previous) dir.write(name, std::string("previous ") + name);
        const auto before = dir.names();
        const std::string path = dir.path(c.file);
        int asked = 0;
        std::string message;
        try {
            doc->save(path, [&asked] {
                ++asked;
                return true;
            });
        } catch (const mapdoc::SaveError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "Can't save map document " + path + ": abandoned before the written file was put in place");
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(dir.names(), before) << "no staging folder, no part replaced";
        for (const char* name : c.previous) EXPECT_EQ(readFile(dir.path(name)), std::string("previous ") + name);
    }
}

TEST(SaveAbandon, NotAbandonedCompletes) {
    const TempDir dir;
    const std::string path = dir.write("out.grd", "previous");
    mapdoc_test::sampleDocument()->save(path, [] { return false; });
    EXPECT_NE(readFile(path), "previous");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.grd"});
}

}  // namespace
