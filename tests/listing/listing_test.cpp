// Directory listings and file status through the platform layer: patterns,
// "." and "..", error codes, sizes and times.
#include <gtest/gtest.h>

#include <set>

#include "listing_support.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"

namespace {

using namespace listingtest;
using platform::testsupport::usesDriveTable;

class ListingTest : public testing::Test {
protected:
    void SetUp() override {
        tree_.makeFile("dir/a.txt", "alpha");
        tree_.makeFile("dir/B.TXT", "bravo");
        tree_.makeDirectory("dir/sub");
        tree_.makeFile("dir/big.bin");
        // Growing the file gives it a size beyond 32 bits without writing the contents, so a
        // listing that lost the high half of the size would be noticed.
        fs::resize_file(tree_.native("dir/big.bin"), kFiveGiB);
        // Set after the file is written, because writing would move the time again.
        setWriteTime(tree_.native("dir/a.txt"), kBillionSeconds);
    }
    std::u16string at(const std::string& relative) const { return tree_.drivePath(relative); }

    TempTree tree_;
    // Built from tree_, so it must stay declared after it; it is also destroyed first, while the
    // tree still exists.
    ScopedDrives drives_{tree_.driveEntry()};
};

TEST_F(ListingTest, ListsDotsFirstThenEveryEntryAndEndsWithNoMoreFiles) {
    const Listing listing = list(at("dir\\*"));
    EXPECT_EQ(listing.error, platform::kErrorNoMoreFiles);
    ASSERT_GE(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, u".");
    EXPECT_EQ(listing.entries[1].name, u"..");
    EXPECT_EQ(listing.entries[0].attributes & kDir, kDir);
    EXPECT_EQ(listing.entries[1].attributes & kDir, kDir);
    // Compared as a set because only the two dot entries have a fixed place; the order of the
    // others is left open.
    EXPECT_EQ(nameSet(listing), (std::set<std::u16string>{u".", u"..", u"a.txt", u"B.TXT", u"sub", u"big.bin"}));

    const Entry* a = listing.find(u"a.txt");
    EXPECT_EQ(a->attributes & (kDir | platform::kAttributeSystem | platform::kAttributeHidden), 0u);
    EXPECT_EQ(a->size, 5u);
    EXPECT_EQ(a->writeSeconds, kBillionSeconds);
    EXPECT_EQ(listing.find(u"big.bin")->size, kFiveGiB);
    // Masking with both bits and expecting kDir alone checks two things at once: the directory bit
    // is set and the reparse bit is clear.
    EXPECT_EQ(listing.find(u"sub")->attributes & (kDir | kReparse), kDir);
    EXPECT_EQ(listing.find(u"sub")->size, 0u);
}

TEST_F(ListingTest, ADriveRootHasNoDotEntries) {
    // With a drive table the tree itself is the root of the drive. Otherwise the tree lies
    // somewhere below a real root, and the first three characters, such as C:\, name that root.
    const std::u16string root = usesDriveTable() ? at("") : at("").substr(0, 3);
    const Listing listing = list(root + u"*");
    EXPECT_EQ(listing.error, platform::kErrorNoMoreFiles);
    ASSERT_FALSE(listing.entries.empty());
    EXPECT_EQ(listing.find(u"."), nullptr);
    EXPECT_EQ(listing.find(u".."), nullptr);
    // The exact contents are known only when the tree is the root; a real drive holds whatever the
    // machine has.
    if (usesDriveTable()) {
        EXPECT_EQ(listing.names(), std::vector<std::u16string>{u"dir"});
    }
}

TEST_F(ListingTest, PatternsMatchNamesWithoutRegardToCase) {
    struct Case {
        const char* last;
        std::set<std::u16string> names;
    };
    // A pattern must cover the whole name, so b* takes B.TXT and big.bin but not sub. The pattern
    // *.* also takes names without a dot, such as sub, and the dot entries. A pattern without
    // wildcards matches one name in either case.
    const Case cases[] = {
        {"*.txt", {u"a.txt", u"B.TXT"}}, {"?.TXT", {u"a.txt", u"B.TXT"}},
        {"b*", {u"B.TXT", u"big.bin"}},  {"*.*", {u".", u"..", u"a.txt", u"B.TXT", u"sub", u"big.bin"}},
        {"*i*", {u"big.bin"}},           {"A.TXT", {u"a.txt"}},
        {"b.txt", {u"B.TXT"}},           {"sub", {u"sub"}},
    };
    for (const Case& c : cases) {
        const Listing listing = list(at("dir\\") + toUtf16(c.last));
        EXPECT_EQ(listing.error, platform::kErrorNoMoreFiles) << c.last;
        EXPECT_EQ(nameSet(listing), c.names) << c.last;
    }
    // A name alone describes the entry itself, as a directory listing does.
    const Listing one = list(at("dir\\big.bin"));
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0].size, kFiveGiB);
}

TEST_F(ListingTest, MissingPathsAndEmptyMatchesGiveWin32Codes) {
    struct Case {
        const char* relative;
        std::uint32_t error;
    };
    // The code tells which part is missing. If a directory on the way does not exist, it is path
    // not found; if the directory exists but nothing in it matches, it is file not found.
    const Case cases[] = {
        {"nodir\\*", platform::kErrorPathNotFound},
        {"nodir\\deeper\\*", platform::kErrorPathNotFound},
        {"dir\\nothing*", platform::kErrorFileNotFound},
        {"dir\\nofile.txt", platform::kErrorFileNotFound},
    };
    for (const Case& c : cases) {
        const Listing listing = list(at(c.relative));
        // An empty result means that the first call itself failed, so the error checked next comes
        // from that call and not from the end of a listing.
        EXPECT_TRUE(listing.entries.empty()) << c.relative;
        EXPECT_EQ(listing.error, c.error) << c.relative;
    }
    // A file as a directory: path not found here, 123 or 267 from Windows.
    const Listing inFile = list(at("dir\\a.txt\\*"));
    EXPECT_TRUE(inFile.entries.empty());
    EXPECT_NE(inFile.error, platform::kErrorNoMoreFiles);
    // The exact code is fixed only for the drive table; elsewhere it is enough that the failure
    // does not look like the end of a listing.
    if (usesDriveTable()) {
        EXPECT_EQ(inFile.error, platform::kErrorPathNotFound);
    }
    platform::FindData data;
    EXPECT_EQ(platform::findFirstFile(u"Q:\\*", &data), nullptr);
    if (usesDriveTable()) {
        EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound);
    }
}

TEST_F(ListingTest, StatusRecordsUseTheRuntimeValues) {
    platform::FileStatus status{};
    ASSERT_TRUE(platform::fileStatus(at("dir\\big.bin").c_str(), &status));
    EXPECT_EQ(status.size, static_cast<std::int64_t>(kFiveGiB));
    // The mask keeps the file type bits of the mode and drops the permission bits, which are
    // checked separately below.
    EXPECT_EQ(status.mode & 0xF000, platform::kModeRegular);
    EXPECT_EQ(status.mode & (platform::kModeRead | platform::kModeWrite), platform::kModeRead | platform::kModeWrite);
    const char16_t letter = at("")[0];
    // The device is the drive letter counted from zero. Setting bit 0x20 lowers the letter first,
    // so C and c both become 0x63, and taking away 0x61 gives 2.
    EXPECT_EQ(status.device, static_cast<std::uint32_t>((letter | 0x20) - u'a'));

    ASSERT_TRUE(platform::fileStatus(at("dir\\a.txt").c_str(), &status));
    EXPECT_EQ(status.size, 5);
    EXPECT_EQ(status.modifyTime, kBillionSeconds);
    EXPECT_EQ(status.linkCount, 1);

    ASSERT_TRUE(platform::fileStatus(at("dir\\sub").c_str(), &status));
    EXPECT_EQ(status.mode & 0xF000, platform::kModeDirectory);
    // A missing path is reported by the return value alone; the record is not looked at
    // afterwards.
    EXPECT_FALSE(platform::fileStatus(at("dir\\nofile").c_str(), &status));
}

}  // namespace
