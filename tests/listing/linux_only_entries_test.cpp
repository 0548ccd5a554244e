// Listings of what a Linux directory can hold and Windows cannot: names that
// are not UTF-8 or hold a backslash or wildcards, FIFOs, symbolic links, mount
// points, unreadable directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "listing_support.h"
#include "platform/posix/drivetable.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"

namespace {

using namespace listingtest;
using namespace std::chrono_literals;

// Builds one directory, s, with an entry of each special kind, and maps it to a drive for the
// listing calls. The tests compare what a listing reports with what was made here, so a new entry
// in SetUp also needs a line in the expected map.
class SpecialEntriesTest : public testing::Test {
protected:
    void SetUp() override {
        tree_.makeFile("s/plain.txt", "plain");
        tree_.makeFile("s/.hidden", "hidden");
        tree_.makeFile("s/readonly.txt", "readonly");
        fs::permissions(tree_.native("s/readonly.txt"), fs::perms::owner_read | fs::perms::group_read);
        // The byte ff cannot occur in UTF-8, so this name has no ordinary conversion to UTF-16.
        tree_.makeFile("s/bad\xff.bin", "bad");
        tree_.makeFile("s/back\\slash", "backslash");
        tree_.makeFile("s/star*?", "wild");
        tree_.makeDirectory("s/sub");
        tree_.makeDirectory("s/locked");
        tree_.makeFile("s/locked/inside", "");
        ASSERT_TRUE(platform::testsupport::makeFifo(tree_.native("s/pipe").string()));
        // Link targets are resolved from the directory that holds the link, so sub here means
        // s/sub.
        fs::create_directory_symlink("sub", tree_.native("s/linkdir"));
        fs::create_symlink("plain.txt", tree_.native("s/linkfile"));
        fs::create_symlink("nowhere", tree_.native("s/dangling"));
        tree_.makeDirectory("s/mnt");
        // Mounting needs privileges that the test may not have. The result is kept because it
        // decides which attributes mnt must show and whether there is something to unmount.
        mounted_ = platform::testsupport::mountTmpfs(tree_.native("s/mnt").string());
        // Comes after the file inside was made, since without permissions an ordinary user could
        // no longer create it.
        fs::permissions(tree_.native("s/locked"), fs::perms::none);
    }
    void TearDown() override {
        // The mount has to go before tree_ is destroyed, because a mount point cannot be removed.
        // Members are destroyed after TearDown, so this is early enough.
        if (mounted_) platform::testsupport::unmount(tree_.native("s/mnt").string());
    }

    TempTree tree_;
    ScopedDrives drives_{tree_.driveEntry()};
    bool mounted_ = false;
};

std::string nativeOf(const std::u16string& drivePath) {
    char native[4096];
    // A path that cannot be converted gives an empty string, which then fails to open in the
    // caller.
    return platform::posix::toNativePath(drivePath.c_str(), native, sizeof native) ? native : "";
}

TEST_F(SpecialEntriesTest, EachEntryComesBackWithItsAttributesAndNeverBlocks) {
    // Opening a FIFO for reading waits for a writer, and there is none here; a listing that opened
    // its entries would hang without this limit.
    Watchdog watchdog(30s);
    const Listing listing = list(tree_.drivePath("s\\*"));
    ASSERT_EQ(listing.error, platform::kErrorNoMoreFiles);

    constexpr std::uint32_t kNormal = platform::kAttributeNormal;
    // Bytes that are not UTF-8 come back as U+DC00 plus the byte, so ff is DCFF. Characters that
    // Windows does not allow in names come back as U+F000 plus the character: the backslash 5c is
    // F05C, the star 2a is F02A and the question mark 3f is F03F. locked is read-only because it
    // has no write permission, and a dangling link shows no directory flag, having no target to
    // take it from.
    const std::map<std::u16string, std::uint32_t> expected = {
        {u".", kDir},
        {u"..", kDir},
        {u"plain.txt", kNormal},
        {u".hidden", platform::kAttributeHidden},
        {u"readonly.txt", platform::kAttributeReadOnly},
        {u"bad\xdcff.bin", kNormal},
        {u"back\xf05cslash", kNormal},
        {u"star\xf02a\xf03f", kNormal},
        {u"sub", kDir},
        {u"locked", kDir | platform::kAttributeReadOnly},
        {u"pipe", platform::kAttributeSystem},
        {u"linkdir", kDir | kReparse},
        {u"linkfile", kReparse},
        {u"dangling", kReparse},
        {u"mnt", mounted_ ? kDir | kReparse : kDir},
    };
    std::map<std::u16string, std::uint32_t> got;
    for (const Entry& e : listing.entries) got[e.name] = e.attributes;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(listing.find(u"plain.txt")->size, 5u);
    // A link reports 0 and not the 5 bytes of the file it points to.
    EXPECT_EQ(listing.find(u"linkfile")->size, 0u);

    // Each name, put back into a path, reaches the same file: looked up alone
    // it gives the same entry, and its native path holds the same content.
    for (const Entry& e : listing.entries) {
        if (e.name == u"." || e.name == u"..") continue;
        const std::u16string path = tree_.drivePath("s\\") + e.name;
        const Listing one = list(path);
        ASSERT_EQ(one.entries.size(), 1u) << toUtf8(e.name);
        EXPECT_EQ(one.entries[0].name, e.name);
        EXPECT_EQ(one.entries[0].attributes, e.attributes) << toUtf8(e.name);
        platform::FileStatus status{};
        // fileStatus follows links while the listing describes the link itself, so dangling is the
        // one entry that lists but has no status.
        EXPECT_EQ(platform::fileStatus(path.c_str(), &status), e.name != u"dangling") << toUtf8(e.name);
    }
    const std::pair<std::u16string, const char*> contents[] = {
        {u"bad\xdcff.bin", "bad"}, {u"back\xf05cslash", "backslash"}, {u"star\xf02a\xf03f", "wild"}};
    for (const auto& [name, content] : contents) {
        // Opened through the converted native path, so the special characters must turn back into
        // the exact bytes of the name on disk.
        std::ifstream in(nativeOf(tree_.drivePath("s\\") + name), std::ios::binary);
        std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read, content) << toUtf8(name);
    }

    // A FIFO's status comes without opening it.
    platform::FileStatus status{};
    ASSERT_TRUE(platform::fileStatus(tree_.drivePath("s\\pipe").c_str(), &status));
    EXPECT_EQ(status.mode & (platform::kModeRegular | platform::kModeDirectory), 0);
    ASSERT_TRUE(platform::fileStatus(tree_.drivePath("s\\readonly.txt").c_str(), &status));
    EXPECT_EQ(status.mode & platform::kModeWrite, 0);
    // The FIFO is no directory to list.
    EXPECT_EQ(list(tree_.drivePath("s\\pipe\\*")).error, platform::kErrorPathNotFound);
}

int listLocked(void* path) {
    // Takes a void pointer and returns an int so that runUnprivileged can call it. The result is 0
    // if the directory could be listed, otherwise the error code.
    platform::FindData data;
    const platform::FindHandle handle =
        platform::findFirstFile(static_cast<const std::u16string*>(path)->c_str(), &data);
    if (handle != nullptr) {
        platform::findClose(handle);
        return 0;
    }
    return static_cast<int>(platform::getLastError());
}

TEST_F(SpecialEntriesTest, AnUnreadableDirectoryGivesAccessDenied) {
    std::u16string pattern = tree_.drivePath("s\\locked\\*");
    int error = -1;
    if (platform::testsupport::ignoresPermissions()) {
        // Permissions bind only an unprivileged user: list as one.
        fs::permissions(tree_.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // Another user needs the execute permission on each directory along the way. Without it
        // the refusal would come from a directory above, and the test would not show that locked
        // itself is refused.
        fs::permissions(tree_.native("s"), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        error = platform::testsupport::runUnprivileged(listLocked, &pattern);
        // A negative result means that the function could not be run as another user, which says
        // nothing about the listing.
        if (error < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    } else {
        error = listLocked(&pattern);
    }
    EXPECT_EQ(error, static_cast<int>(platform::kErrorAccessDenied));
}

// In a directory that may be read but not searched, names are listed and
// their status cannot be read: the entry says so, with the kind the listing
// gave and nothing invented.
int listUnsearchable(void* path) {
    // The outcome goes back as a number because the caller may run this as another user and gets
    // only an int from it; the message at the end of the test explains each value.
    platform::FindData data;
    const platform::FindHandle handle =
        platform::findFirstFile(static_cast<const std::u16string*>(path)->c_str(), &data);
    if (handle == nullptr) return 1;
    // Stays at 2 until file.txt has been seen and has passed the checks, so an empty listing does
    // not count as success.
    int outcome = 2;  // no file.txt
    do {
        if (data.fileName != std::u16string(u"file.txt") && data.fileName != std::u16string(u"inner")) continue;
        // The name decides what is expected, as the kind that came with the listing is the one
        // thing known about an entry without its status.
        const bool directory = data.fileName == std::u16string(u"inner");
        if (data.unknownParts != platform::kUnknownStatus) return 3;
        if (data.fileAttributes != (directory ? kDir : platform::kAttributeNormal)) return 4;
        // file.txt does have content and a write time, but neither could be read, so they must
        // stay 0.
        if (data.fileSizeLow != 0 || data.lastWriteTime.lowDateTime != 0 || data.lastWriteTime.highDateTime != 0) {
            return 5;
        }
        if (!directory) outcome = 0;
    } while (platform::findNextFile(handle, &data));
    platform::findClose(handle);
    return outcome;
}

TEST(UnsearchableDirectoryTest, NamesComeWithoutTheStatusTheListingCouldNotRead) {
    TempTree tree;
    tree.makeFile("d/file.txt", "content");
    tree.makeDirectory("d/inner");
    ScopedDrives drives(tree.driveEntry());
    // Lets another user pass through the tree's top to reach d.
    fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Read permission without execute lets the names in d be listed but not their status looked
    // up.
    fs::permissions(tree.native("d"), fs::perms::owner_read | fs::perms::others_read);
    std::u16string pattern = tree.drivePath("d\\*");
    int outcome = -1;
    if (platform::testsupport::ignoresPermissions()) {
        outcome = platform::testsupport::runUnprivileged(listUnsearchable, &pattern);
        if (outcome < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    } else {
        outcome = listUnsearchable(&pattern);
    }
    // Full permissions are needed again before the tree can be removed, and they are restored
    // before the result is checked.
    fs::permissions(tree.native("d"), fs::perms::owner_all);
    EXPECT_EQ(outcome, 0) << "1: no listing, 2: no file.txt, 3: status said known, 4: attributes, 5: invented values";
}

}  // namespace
