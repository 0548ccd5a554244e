// Directories whose names differ only in case: two directories where the file
// system tells case apart, one directory in any spelling where it folds case;
// either way no scan path or exclusion is dropped as a repeat of another.
#include <gtest/gtest.h>

#include <utility>

#include "platform/testsupport/testsupport.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;

class PathCaseTest : public ::testing::Test {
protected:
    PathCaseTest() : drives_(tree.driveEntry()) {}

    Names names(TestQuery& query) { return fixture.run(query).relativeNames(tree); }

    TempTree tree;
    ScopedDrives drives_;
    ProviderFixture fixture;
};

TEST_F(PathCaseTest, WhereCaseTellsNamesApartBothDirectoriesAreWalkedAndExcluded) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "Windows names one directory in any case";
    tree.makeFile("Data/lower.txt");
    tree.makeFile("DATA/upper.txt");
    tree.makeFile("other.txt");
    for (const bool dataFirst : {true, false}) {
        for (const bool caseSensitive : {false, true}) {
            std::pair<std::string, std::string> order{"Data", "DATA"};
            if (!dataFirst) std::swap(order.first, order.second);
            TestQuery both;
            both.scan(at(tree, order.first), true).scan(at(tree, order.second), true);
            both.caseSensitiveMatching(caseSensitive);
            EXPECT_EQ(names(both), (Names{"DATA/upper.txt", "Data/lower.txt"})) << dataFirst << caseSensitive;

            TestQuery excluded;
            excluded.scan(at(tree), true).exclude(at(tree, order.first), true).exclude(at(tree, order.second), true);
            excluded.caseSensitiveMatching(caseSensitive);
            EXPECT_EQ(names(excluded), Names{"other.txt"}) << dataFirst << caseSensitive;
        }
    }
}

TEST_F(PathCaseTest, WhereCaseIsFoldedACaseSensitiveQueryLosesNoFileToTheMerge) {
    if (platform::testsupport::usesDriveTable()) GTEST_SKIP() << "Linux tells names apart by case";
    tree.makeFile("Windows/a.ini");
    tree.makeFile("Windows/B.INI");
    tree.makeFile("Windows/System32/c.dll");
    tree.makeFile("Windows/System32/D.DLL");
    // The second entry lies below the first in another spelling: the merge
    // keeps one walk, and that walk still reports the second entry's files.
    TestQuery query;
    query.scan(at(tree, "Windows") + u"\\*.ini", false).scan(at(tree, "WINDOWS") + u"\\System32\\*.dll", true);
    query.caseSensitiveMatching(true);
    EXPECT_EQ(names(query), (Names{"Windows/System32/c.dll", "Windows/a.ini"}));

    // Name patterns that differ only in case are two patterns, not one.
    TestQuery patterns;
    patterns.scan(at(tree, "Windows") + u"\\*.ini", false).scan(at(tree, "windows") + u"\\*.INI", false);
    patterns.caseSensitiveMatching(true);
    EXPECT_EQ(names(patterns), (Names{"Windows/B.INI", "Windows/a.ini"}));

    // An exclusion names the directory in any spelling.
    TestQuery excluded;
    excluded.scan(at(tree), true).exclude(at(tree, "WINDOWS") + u"\\system32", true);
    excluded.caseSensitiveMatching(true);
    EXPECT_EQ(names(excluded), (Names{"Windows/B.INI", "Windows/a.ini"}));
}

}  // namespace
