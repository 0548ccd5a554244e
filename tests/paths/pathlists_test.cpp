// Path lists around the resolver: roots, difference, selections, the merge into
// the scan list, and the exclusion and root tests.
#include <gtest/gtest.h>

#include "fscommon/paths/pathhelper.h"
#include "pathtesting.h"

using namespace fscommon;

namespace {

using Strings = std::vector<std::string>;

// The last argument is the drive type, one bit for each kind (1, 2, 4, 8, 16), so that a group of
// drives can be tested as a mask.
const DriveInfo kFixedC = fakeDrive(u"C:", u"NTFS", 2);
const DriveInfo kFixedD = fakeDrive(u"D:", u"FAT32", 2);
const DriveInfo kRemoteZ = fakeDrive(u"Z:", u"NTFS", 4);
const DriveInfo kRemovableA = fakeDrive(u"A:", u"FAT", 1);
const DriveInfo kCdromE = fakeDrive(u"E:", u"CDFS", 8);
const DriveInfo kRamdiskR = fakeDrive(u"R:", u"NTFS", 16);

TEST(PathListsTest, RootListsAndTheirDifference) {
    PathHelper helper;
    std::vector<FsPath> all, kept, dropped;
    helper.buildRootList({kFixedC, kFixedD, kRemoteZ}, all);
    helper.buildRootList({kFixedC, kRemoteZ}, kept);
    EXPECT_EQ(describe(all), (Strings{"C: 1", "D: 1", "Z: 1"}));
    // The first list minus the second goes to the third: D: is the one root of the full table that
    // the kept table lacks.
    helper.subtractPathList(all, kept, dropped);
    EXPECT_EQ(describe(dropped), (Strings{"D: 1"}));

    // Equality takes the flag and the case into account; duplicates of a all stay.
    std::vector<FsPath> out{FsPath(u"keep", 0)};
    // Nothing is removed here, as C: with flag 1 differs from C: with flag 0 in the flag, and c:
    // with flag 0 differs in case. The results are appended, which is why the entry already in the
    // output stays in front.
    helper.subtractPathList({FsPath(u"C:", 1), FsPath(u"C:", 1), FsPath(u"c:", 0)}, {FsPath(u"C:", 0)}, out);
    EXPECT_EQ(describe(out), (Strings{"keep 0", "C: 1", "C: 1", "c: 0"}));
}

TEST(PathListsTest, SelectionsByDriveTypeAndByDrive) {
    PathHelper helper;
    const std::vector<PathEntry> entries{entryOn(u"C:\\a", 1, kFixedC), entryOn(u"A:\\b", 0, kRemovableA),
                                         entryOn(u"Z:\\c", 1, kRemoteZ), entryOn(u"E:\\d", 1, kCdromE),
                                         entryOn(u"R:\\e", 0, kRamdiskR)};
    std::vector<FsPath> other, local;
    // Each entry is chosen by the type of its drive, and the input order is kept. The remote Z:
    // belongs to neither of the two groups, so it appears in neither result.
    helper.selectPathsByDriveType(entries, kOtherDriveGroup, other);
    helper.selectPathsByDriveType(entries, kLocalDriveGroup, local);
    EXPECT_EQ(describe(other), (Strings{R"(A:\b 0)", R"(E:\d 1)", R"(R:\e 0)"}));
    EXPECT_EQ(describe(local), (Strings{R"(C:\a 1)"}));

    const std::vector<FsPath> list{FsPath(uR"(c:\data\*.txt)", 1), FsPath(uR"(C:\x)", 0), FsPath(uR"(D:\y)", 1),
                                   FsPath(u"C", 1), FsPath(nullptr, 1)};
    std::vector<FsPath> sameDrive;
    // The drive letters are compared without regard to case, so c:\data\*.txt is taken for
    // C:\Data\. The text C without a colon and the entry with no text are passed over.
    helper.selectSameDrivePaths(entryOn(uR"(C:\Data\)", 1, kFixedC), list, sameDrive);
    EXPECT_EQ(describe(sameDrive), (Strings{R"(c:\data\*.txt 1)", R"(C:\x 0)"}));
    std::vector<FsPath> none;
    // The drive is read from the path text: \Data has no drive letter and selects nothing,
    // although its DriveInfo is that of C:.
    helper.selectSameDrivePaths(entryOn(uR"(\Data)", 1, kFixedC), list, none);
    EXPECT_TRUE(none.empty());
}

TEST(PathListsTest, ExclusionTestFollowsTheFlags) {
    const std::vector<FsPath> recursiveTemp{FsPath(uR"(C:\Temp)", 1)};
    const std::vector<FsPath> flatTemp{FsPath(uR"(C:\Temp)", 0)};
    EXPECT_TRUE(isExcludedPath(uR"(C:\Temp\a.txt)", recursiveTemp, false, false));
    EXPECT_TRUE(isExcludedPath(uR"(c:\temp\a\b.txt)", recursiveTemp, false, false));
    // The third argument asks for a case-sensitive comparison, so c:\temp no longer meets C:\Temp.
    EXPECT_FALSE(isExcludedPath(uR"(c:\temp\a.txt)", recursiveTemp, true, false));
    EXPECT_FALSE(isExcludedPath(uR"(C:\Temp\a.txt)", flatTemp, false, false));
    // A flat entry still covers the very path it names, only nothing below it.
    EXPECT_TRUE(isExcludedPath(uR"(C:\Temp)", flatTemp, false, false));
    // With only-recursive, flat entries are ignored and the rest match below themselves.
    EXPECT_FALSE(isExcludedPath(uR"(C:\Temp)", flatTemp, false, true));
    // The flag 2 counts as recursive in the ordinary test, where it is merely not zero, but the
    // only-recursive test does not accept it. The next check runs the same data without that
    // restriction and matches.
    EXPECT_FALSE(isExcludedPath(uR"(C:\Temp\a)", {FsPath(uR"(C:\Temp)", 2)}, false, true));
    EXPECT_TRUE(isExcludedPath(uR"(C:\Temp\a)", {FsPath(uR"(C:\Temp)", 2)}, false, false));
    EXPECT_FALSE(isExcludedPath(uR"(C:\Temp)", {}, false, false));
    // An entry without text is skipped and the search goes on to the next one. There the star runs
    // across a backslash, since it has to stand for x\y.
    EXPECT_TRUE(isExcludedPath(uR"(C:\x\y.log)", {FsPath(nullptr, 1), FsPath(uR"(C:\*.log)", 0)}, false, false));
}

TEST(PathListsTest, LongestMatchAndAllowedRoots) {
    // C:\Data and C:\Dat? are both seven characters long and both cover C:\Data\x, so the length
    // alone cannot decide between them. The results below are indexes into this list, with -1 for
    // no match.
    const std::vector<FsPath> list{FsPath(uR"(C:\)", 1), FsPath(uR"(C:\Data)", 1), FsPath(uR"(C:\Dat?)", 1),
                                   FsPath(uR"(C:\Data\Sub)", 0)};
    EXPECT_EQ(findLongestMatch(uR"(C:\Data\x)", list, true), 1);  // the earliest of equal lengths
    EXPECT_EQ(findLongestMatch(uR"(C:\Data\Sub)", list, true), 3);
    EXPECT_EQ(findLongestMatch(uR"(C:\Data\Sub\x)", list, true), 1);  // the flat entry covers itself only
    EXPECT_EQ(findLongestMatch(uR"(D:\x)", list, true), -1);

    PathHelper helper;
    const std::vector<FsPath> kept{FsPath(u"C:", 1)}, excluded{FsPath(u"D:", 1)};
    EXPECT_TRUE(helper.isPathAllowed(uR"(C:\x)", kept, excluded));
    // E: is in neither list and is still allowed: a path is refused through a match among the
    // excluded roots, not for want of a kept one.
    EXPECT_TRUE(helper.isPathAllowed(uR"(E:\x)", kept, excluded));
    EXPECT_FALSE(helper.isPathAllowed(uR"(D:\x)", kept, excluded));
    EXPECT_TRUE(helper.isPathAllowed(uR"(d:\x)", kept, excluded));  // roots compare with case
    // A kept root as long as the excluded one wins.
    EXPECT_TRUE(helper.isPathAllowed(uR"(D:\x)", {FsPath(u"D:", 1)}, excluded));
}

struct MergeCase {
    // Becomes the last part of the test name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest demands.
    const char* name;
    std::vector<PathEntry> entries;
    PathCase pathCase;
    Strings expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case;
// without it the parameter would be shown as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsEveryWalkThatNoOtherCovers) {
    PathHelper helper;
    std::vector<PathEntry> scanList;
    // The scan list starts empty, so whatever is dropped here is covered by another entry of the
    // same call. Merging into a filled list has a test of its own below.
    helper.mergeResolvedPaths(GetParam().entries, scanList, GetParam().pathCase);
    EXPECT_EQ(describe(scanList), GetParam().expected);
}

// Same root and type as kFixedC but another file system, so neither may cover paths below the
// other.
const DriveInfo kOtherFileSystemC = fakeDrive(u"C:", u"FAT32", 2);
// The root has three characters against the two of kFixedC. The cases use this to see which
// DriveInfo survives when two entries have the same text.
const DriveInfo kLongRootC = fakeDrive(u"C:\\", u"FAT32", 2);

// Survivors keep their input order, and an entry is dropped even when the one covering it comes
// later, as with C:\a\x before C:\a. Twins share one place and are recursive if either is. That
// can widen an entry after it was compared: C:\y is flat when it meets C:\y\sub and turns
// recursive through C:\y\, so C:\y\sub has to be tested again and goes. A merge that makes one
// pass without going back would leave it in.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    testing::Values(MergeCase{"RecursiveRootCoversItsSubtree",
                              {entryOn(uR"(C:\)", 1, kFixedC), entryOn(uR"(C:\Windows\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\ 1 C:)"}},
                    MergeCase{"SubtreeBelowARecursiveEntryGoesWhateverItsOrder",
                              {entryOn(uR"(C:\b)", 1, kFixedC), entryOn(uR"(C:\a\x)", 0, kFixedC),
                               entryOn(uR"(C:\a)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\b 1 C:)", R"(C:\a 1 C:)"}},
                    MergeCase{"FlatRootLeavesARecursiveSubtree",
                              {entryOn(uR"(C:\)", 0, kFixedC), entryOn(uR"(C:\Windows\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\ 0 C:)", R"(C:\Windows\ 1 C:)"}},
                    MergeCase{"ContainmentIsByComponent",
                              {entryOn(uR"(C:\dir)", 1, kFixedC), entryOn(uR"(C:\dirx\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\dir 1 C:)", R"(C:\dirx\ 1 C:)"}},
                    MergeCase{"SameDirectoryKeepsTheLaterWithEitherFlag",
                              {entryOn(uR"(C:\Windows\)", 1, kFixedC), entryOn(uR"(C:\Windows\)", 0, kFixedC)},
                              PathCase::exact,
                              {R"(C:\Windows\ 1 C:)"}},
                    MergeCase{"SameDirectoryFlatFirst",
                              {entryOn(uR"(C:\Windows\)", 0, kFixedC), entryOn(uR"(C:\Windows\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\Windows\ 1 C:)"}},
                    MergeCase{"TrailingBackslashNamesTheSameDirectory",
                              {entryOn(uR"(C:\Windows)", 0, kFixedC), entryOn(uR"(C:\Windows\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\Windows 1 C:)"}},
                    MergeCase{"OtherTypeOrFileSystemNeverCovers",
                              {entryOn(uR"(C:\)", 1, kFixedC), entryOn(uR"(C:\a)", 1, kOtherFileSystemC),
                               entryOn(uR"(C:\b)", 1, fakeDrive(u"C:", u"NTFS", 16))},
                              PathCase::exact,
                              {R"(C:\ 1 C:)", R"(C:\a 1 C:)", R"(C:\b 1 C:)"}},
                    MergeCase{"ParentComponentIsNotBelow",
                              {entryOn(uR"(C:\a)", 1, kFixedC), entryOn(uR"(C:\a\..\b\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\a 1 C:)", R"(C:\a\..\b\ 1 C:)"}},
                    MergeCase{"CaseFoldedWhereTheFileSystemIgnoresCase",
                              {entryOn(uR"(C:\Data)", 1, kFixedC), entryOn(uR"(C:\DATA\Sub)", 1, kFixedC),
                               entryOn(uR"(c:\data\)", 0, kFixedC)},
                              PathCase::folded,
                              {R"(C:\Data 1 C:)"}},
                    MergeCase{"CaseKeptWhereTheFileSystemTellsItApart",
                              {entryOn(uR"(C:\Data)", 1, kFixedC), entryOn(uR"(C:\DATA\Sub)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\Data 1 C:)", R"(C:\DATA\Sub 1 C:)"}},
                    MergeCase{"EqualTextsOnOneTypeKeepTheLongerRoot",
                              {entryOn(uR"(C:\x)", 1, kLongRootC), entryOn(uR"(C:\x)", 0, kFixedC),
                               entryOn(uR"(C:\y)", 1, kFixedC), entryOn(uR"(C:\y)", 0, kLongRootC)},
                              PathCase::exact,
                              {R"(C:\x 1 C:\)", R"(C:\y 1 C:\)"}},
                    MergeCase{"AnEntryMadeRecursiveByItsTwinCoversWhatItWasComparedWithBefore",
                              {entryOn(uR"(C:\y)", 0, kFixedC), entryOn(uR"(C:\y\sub)", 0, kFixedC),
                               entryOn(uR"(C:\y\)", 1, kFixedC)},
                              PathCase::exact,
                              {R"(C:\y 1 C:)"}},
                    MergeCase{"AnEntryMadeRecursiveByItsDuplicateCoversWhatLiesBelow",
                              {entryOn(uR"(C:\)", 0, kLongRootC), entryOn(uR"(C:\)", 1, kFixedC),
                               entryOn(uR"(C:\work)", 0, kLongRootC)},
                              PathCase::exact,
                              {R"(C:\ 1 C:\)"}}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(PathListsTest, MergeTakesInTheEntriesAlreadyInTheScanList) {
    PathHelper helper;
    std::vector<PathEntry> scanList{entryOn(uR"(C:\Data\Sub)", 0, kFixedC), entryOn(uR"(D:\)", 1, kFixedD)};
    helper.mergeResolvedPaths({entryOn(uR"(C:\Data\)", 1, kFixedC), entryOn(uR"(D:\x)", 1, kFixedD)}, scanList);
    EXPECT_EQ(describe(scanList), (Strings{R"(D:\ 1 D:)", R"(C:\Data\ 1 C:)"}));
}

}  // namespace
