// The lists each scan entry's walk receives: taken once per drive group and
// drive, they must equal those selected for the entry alone.
#include <gtest/gtest.h>

#include "fscommon/paths/drivelists.h"
#include "pathtesting.h"

using namespace fscommon;

namespace {

struct SelectedLists {
    std::vector<FsPath> includes;
    std::vector<FsPath> exclusions;
};

// The lists of one entry selected for it alone: its group's paths, then those
// on its drive.
SelectedLists selectedForEntry(PathHelper& paths, const PathEntry& entry, const std::vector<PathEntry>& includePatterns,
                               const std::vector<PathEntry>& exclusionPatterns) {
    const bool local = (entry.drive.type() & kLocalDriveGroup) != 0;
    std::vector<FsPath> groupIncludes, groupExclusions;
    for (const std::uint32_t mask : local ? std::vector<std::uint32_t>{kLocalDriveGroup}
                                          : std::vector<std::uint32_t>{kRemoteDriveGroup, kOtherDriveGroup}) {
        paths.selectPathsByDriveType(includePatterns, mask, groupIncludes);
        paths.selectPathsByDriveType(exclusionPatterns, mask, groupExclusions);
    }
    SelectedLists lists;
    paths.selectSameDrivePaths(entry, groupIncludes, lists.includes);
    paths.selectSameDrivePaths(entry, groupExclusions, lists.exclusions);
    return lists;
}

TEST(DriveGroupListsTest, EveryEntryGetsTheListsSelectedForItAlone) {
    const DriveInfo c = fakeDrive(u"C:", u"NTFS", 2), d = fakeDrive(u"D:", u"FAT32", 2);
    const DriveInfo z = fakeDrive(u"Z:", u"NTFS", 4), e = fakeDrive(u"E:", u"CDFS", 8);
    const DriveInfo r = fakeDrive(u"R:", u"tmpfs", 16), longRoot = fakeDrive(u"C:\\mnt:", u"NTFS", 4);
    const std::vector<PathEntry> includePatterns{
        entryOn(uR"(C:\a\*.txt)", 0, c),       entryOn(uR"(c:\b)", 1, c),    entryOn(uR"(D:\x)", 1, d),
        entryOn(uR"(Z:\share\*)", 1, z),       entryOn(uR"(E:\disc)", 1, e), entryOn(uR"(R:\ram\*.tmp)", 0, r),
        entryOn(uR"(C:\mnt:\y)", 1, longRoot), entryOn(uR"(C:\z)", 1, z),
    };
    const std::vector<PathEntry> exclusionPatterns{
        entryOn(uR"(C:\a\old)", 1, c), entryOn(uR"(Z:\share\tmp)", 1, z), entryOn(uR"(R:\ram\keep)", 0, r),
        entryOn(uR"(c:\A)", 0, c),     entryOn(uR"(E:\disc\x)", 1, e),    entryOn(uR"(D:\x\y)", 1, d),
    };
    // Entries of both groups, drives met more than once and in either case,
    // a drive of one letter in two groups, and entries with no drive.
    const std::vector<PathEntry> scanList{
        entryOn(uR"(C:\a\)", 1, c),       entryOn(uR"(Z:\share\)", 1, z),
        entryOn(uR"(c:\b)", 1, c),        entryOn(uR"(D:\x)", 1, d),
        entryOn(uR"(C:\z)", 1, z),        entryOn(uR"(E:\disc)", 1, e),
        entryOn(uR"(R:\ram\)", 1, r),     entryOn(uR"(C:\mnt:\y)", 1, longRoot),
        entryOn(uR"(\nodrive)", 1, c),    entryOn(uR"(C:\a\)", 0, c),
        PathEntry{FsPath(nullptr, 1), c},
    };

    PathHelper paths;
    const DriveGroupLists lists(paths, includePatterns, exclusionPatterns, scanList);
    for (std::size_t i = 0; i < scanList.size(); ++i) {
        const PathEntry& entry = scanList[i];
        const SelectedLists expected = selectedForEntry(paths, entry, includePatterns, exclusionPatterns);
        const DriveGroupLists::Lists& given = lists.of(i);
        const std::string name = entry.path.text() != nullptr ? describe({entry})[0] : "null text";
        EXPECT_EQ(describe(given.includes), describe(expected.includes)) << name;
        EXPECT_EQ(describe(given.exclusions), describe(expected.exclusions)) << name;
    }
    // The C: entries of the local group see both spellings of the drive, and
    // share one place; C: of the remote group has its own.
    EXPECT_EQ(describe(lists.of(0).includes), (std::vector<std::string>{R"(C:\a\*.txt 0)", R"(c:\b 1)"}));
    EXPECT_EQ(lists.driveOf(0), lists.driveOf(2));
    EXPECT_EQ(lists.driveOf(0), lists.driveOf(9));
    EXPECT_NE(lists.driveOf(0), lists.driveOf(4));
    EXPECT_EQ(lists.driveOf(4), lists.driveOf(7));
    // Entries without a drive share one place with empty lists.
    EXPECT_EQ(lists.driveOf(8), lists.driveOf(10));
    EXPECT_EQ(lists.drives().size(), 7u);
}

}  // namespace
