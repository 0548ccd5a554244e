// Which files of a directory the include and exclusion lists let through,
// decided once per directory and asked per file name, without a file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fscommon/paths/walklists.h"
#include "fscommon/scan/directorycoverage.h"
#include "textconv.h"

using namespace fscommon;

namespace {

// Checks which of three fixed file names get past include and exclusion lists in a given
// directory. For each row, the lists are built, decideCoverage settles what they mean for the
// directory, and coversFile then answers per name from that result, so the decision has to come
// before the questions. Case handling for directories is fixed when the lists are built, while
// that for file names is passed with each question.
struct CoverageCase {
    const char* name;
    std::vector<FsPath> includes, exclusions;
    const char16_t* directory;
    bool directoriesCaseSensitive;
    bool namesCaseSensitive;
    std::vector<std::string> covered;  // of x.txt, y.doc, xy.doc
};

TEST(DirectoryCoverageTest, EachDirectoryLetsThroughTheFilesItsListsCover) {
    // The second FsPath argument is 1 in the recursive rows and 0 in the flat ones. With no
    // includes everything is let through unless excluded. Where both lists apply, the exclusion
    // wins: "C:\a\*" admits all three names, "C:\a\x*" takes away x.txt and xy.doc, and y.doc
    // remains.
    const std::vector<CoverageCase> cases{
        {"no lists", {}, {}, uR"(C:\a)", true, true, {"x.txt", "y.doc", "xy.doc"}},
        {"a flat include", {FsPath(uR"(C:\a)", 0)}, {}, uR"(C:\a)", true, true, {"x.txt", "y.doc", "xy.doc"}},
        {"a flat include, below it", {FsPath(uR"(C:\a)", 0)}, {}, uR"(C:\a\b)", true, true, {}},
        {"a recursive include, below it",
         {FsPath(uR"(C:\a)", 1)},
         {},
         uR"(C:\a\b)",
         true,
         true,
         {"x.txt", "y.doc", "xy.doc"}},
        {"a name pattern", {FsPath(uR"(C:\a\*.txt)", 0)}, {}, uR"(C:\a)", true, true, {"x.txt"}},
        {"a flat name pattern, below it", {FsPath(uR"(C:\a\*.txt)", 0)}, {}, uR"(C:\a\b)", true, true, {}},
        {"a recursive name pattern, below it", {FsPath(uR"(C:\a\*.txt)", 1)}, {}, uR"(C:\a\b)", true, true, {"x.txt"}},
        {"a flat exclusion", {}, {FsPath(uR"(C:\a)", 0)}, uR"(C:\a)", true, true, {}},
        {"a flat exclusion, below it",
         {},
         {FsPath(uR"(C:\a)", 0)},
         uR"(C:\a\b)",
         true,
         true,
         {"x.txt", "y.doc", "xy.doc"}},
        {"an excluded name pattern", {}, {FsPath(uR"(C:\a\*.doc)", 1)}, uR"(C:\a\b)", true, true, {"x.txt"}},
        {"an include and an exclusion by name",
         {FsPath(uR"(C:\a\*)", 0)},
         {FsPath(uR"(C:\a\x*)", 0)},
         uR"(C:\a)",
         true,
         true,
         {"y.doc"}},
        {"names in another case, case told apart", {FsPath(uR"(C:\a\*.TXT)", 0)}, {}, uR"(C:\a)", true, true, {}},
        {"names in another case, case ignored", {FsPath(uR"(C:\a\*.TXT)", 0)}, {}, uR"(C:\a)", true, false, {"x.txt"}},
        {"a directory in another case, case folded",
         {FsPath(uR"(C:\A)", 0)},
         {},
         uR"(C:\a)",
         false,
         true,
         {"x.txt", "y.doc", "xy.doc"}},
        {"a directory in another case, case told apart", {FsPath(uR"(C:\A)", 0)}, {}, uR"(C:\a)", true, true, {}},
    };
    // One coverage for every case, as a directory state is reused for the
    // directories at its depth: nothing of one may remain for the next.
    DirectoryCoverage coverage;
    for (const CoverageCase& c : cases) {
        const WalkLists lists(c.includes, c.exclusions, c.directoriesCaseSensitive);
        // This call has to replace whatever the previous row left in coverage, for example the
        // name pattern of an earlier include.
        decideCoverage(lists, c.directory, coverage);
        std::vector<std::string> covered;
        // The names are asked in the order the rows list them, since the vectors are compared
        // element by element.
        for (const char16_t* name : {u"x.txt", u"y.doc", u"xy.doc"}) {
            if (coversFile(lists, coverage, name, c.namesCaseSensitive)) covered.push_back(toUtf8(name));
        }
        EXPECT_EQ(covered, c.covered) << c.name;
    }
}

}  // namespace
