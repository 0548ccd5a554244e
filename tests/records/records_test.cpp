// FsPath, FsString and DriveInfo: deep copies on the text heap, null kept null.
#include <gtest/gtest.h>

#include "base/heap_stats.h"
#include "fscanner/fsrecords.h"
#include "fscommon/drives/driveinfo.h"

using namespace fscommon;

namespace {

// The tests compare this count before and after a scope, so a text that is never freed leaves the
// second count higher.
std::int64_t liveBlocks() { return zelmHeapStats().liveBlocks; }

TEST(FsPathTest, CopiesKeepNullAndEmptyApart) {
    // The flag is 1 although there is no text, to show that a copy keeps the flag even when there
    // is nothing to duplicate.
    const FsPath null(nullptr, 1);
    const FsPath copyOfNull(null);
    EXPECT_EQ(copyOfNull.text(), nullptr);
    EXPECT_EQ(copyOfNull.recursive(), 1);

    const FsPath empty(u"", 0);
    const FsPath copyOfEmpty(empty);
    ASSERT_NE(copyOfEmpty.text(), nullptr);
    EXPECT_EQ(copyOfEmpty.text()[0], 0);
    // Even an empty text gets a block of its own; sharing the source's would have both destructors
    // free it.
    EXPECT_NE(copyOfEmpty.text(), empty.text());
    EXPECT_FALSE(null == empty);
}

TEST(FsPathTest, EqualityNeedsSameFlagAndExactText) {
    const FsPath dir(u"C:\\dir", 1);
    EXPECT_TRUE(dir == FsPath(u"C:\\dir", 1));
    EXPECT_FALSE(dir == FsPath(u"C:\\dir", 0));
    // The comparison is exact, so a path that differs only in case is another path here, unlike
    // the file system names a query drops.
    EXPECT_FALSE(dir == FsPath(u"c:\\dir", 1));
    EXPECT_FALSE(dir == FsPath(u"C:\\di", 1));
    EXPECT_TRUE(FsPath(nullptr, 0) == FsPath(nullptr, 0));
    // The flag counts even when both texts are null, and a null text is not equal to an empty one.
    EXPECT_FALSE(FsPath(nullptr, 0) == FsPath(nullptr, 1));
    EXPECT_FALSE(FsPath(nullptr, 0) == FsPath(u"", 0));
}

TEST(FsPathTest, CopyOutlivesSourceAndSelfAssignmentKeepsText) {
    // Taken outside the inner block, so that the destructors of all the paths have run before the
    // second count.
    const auto before = liveBlocks();
    {
        // On the heap so that it can be deleted while both copies live; a copy that merely shared
        // its text would then read freed memory.
        auto* source = new FsPath(u"C:\\data", 1);
        FsPath copy(*source);
        FsPath assigned;
        assigned = *source;
        delete source;
        EXPECT_EQ(std::u16string(copy.text()), u"C:\\data");
        EXPECT_EQ(std::u16string(assigned.text()), u"C:\\data");
        FsPath& alias = assigned;
        // Self-assignment through a reference, which keeps compilers from warning about it. An
        // assignment that freed its old text before copying would lose the text here.
        assigned = alias;
        EXPECT_EQ(std::u16string(assigned.text()), u"C:\\data");
        // Null replaces a real text, so the old block has to be freed; the count at the end would
        // show it otherwise.
        assigned = FsPath(nullptr, 0);
        EXPECT_EQ(assigned.text(), nullptr);
        EXPECT_EQ(assigned.recursive(), 0);
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(FsStringTest, CopyAndAssignDuplicate) {
    const auto before = liveBlocks();
    {
        FsString ntfs(u"NTFS");
        FsString copy(ntfs);
        EXPECT_NE(copy.text(), ntfs.text());
        EXPECT_EQ(std::u16string(copy.text()), u"NTFS");
        FsString null;
        copy = null;
        EXPECT_EQ(copy.text(), nullptr);
        FsString empty(u"");
        // The target goes from text to null and then to empty, so assignment is tried over both a
        // block and no block.
        copy = empty;
        ASSERT_NE(copy.text(), nullptr);
        EXPECT_EQ(copy.text()[0], 0);
        FsString& alias = ntfs;
        ntfs = alias;
        EXPECT_EQ(std::u16string(ntfs.text()), u"NTFS");
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(DriveInfoTest, MissingTextEmptiesBothOnCopyAndAssignment) {
    const auto before = liveBlocks();
    {
        // The root is given but not the file system. A copy takes both texts or neither, so "C:"
        // is lost as well, while the type 2 still comes across.
        const DriveInfo half(u"C:", nullptr, 2);
        DriveInfo full(u"D:", u"NTFS", 4);
        // The target held two texts, D: and NTFS, and both must be freed although no new ones
        // replace them.
        full = half;
        EXPECT_EQ(full.root(), nullptr);
        EXPECT_EQ(full.fileSystem(), nullptr);
        EXPECT_EQ(full.type(), 2u);

        const DriveInfo copy(half);
        EXPECT_EQ(copy.root(), nullptr);
        EXPECT_EQ(copy.type(), 2u);

        DriveInfo target;
        target = DriveInfo(u"C:", u"FAT32", 2);
        const DriveInfo second(target);
        EXPECT_EQ(std::u16string(second.root()), u"C:");
        EXPECT_EQ(std::u16string(second.fileSystem()), u"FAT32");
        EXPECT_NE(second.root(), target.root());
        DriveInfo& alias = target;
        target = alias;
        EXPECT_EQ(std::u16string(target.fileSystem()), u"FAT32");
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST(RecordListTest, GrowingListKeepsEveryText) {
    const auto before = liveBlocks();
    {
        std::vector<FsPath> list;
        // The list isn't reserved, so it moves its elements to new storage several times on the
        // way to 100. The flags alternate 0, 1, 0, 1 with the index.
        for (int i = 0; i < 100; ++i) list.emplace_back(u"C:\\x", static_cast<std::uint8_t>(i & 1));
        std::vector<FsPath> copy = list;
        for (const auto& path : copy) EXPECT_EQ(std::u16string(path.text()), u"C:\\x");
        // Erasing the first element shifts the other 99 down by assignment, so the new front is
        // the old second one, with flag 1.
        list.erase(list.begin());
        EXPECT_EQ(list.front().recursive(), 1);
    }
    EXPECT_EQ(liveBlocks(), before);
}

}  // namespace
