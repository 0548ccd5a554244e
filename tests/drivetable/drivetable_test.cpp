// Linux drives from FSCANNER_DRIVES and the mount table, and the lossless
// mapping between drive-form and native paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "failingheap.h"
#include "fakemounts.h"
#include "fscanner/fsprovider.h"
#include "platform/platform.h"
#include "platform/posix/drivetable.h"
#include "platform/testsupport/testsupport.h"
#include "recordingvisitor.h"
#include "temptree.h"
#include "testquery.h"
#include "textconv.h"

namespace {

using platform::posix::currentDriveTable;
using platform::posix::toDrivePath;
using platform::posix::toNativePath;

TEST(DriveTableTest, SettingGivesLettersTypesAndFileSystems) {
    TempTree a('A'), b('B');
    // An entry is a letter, ":=", a directory and, after commas, an optional type and file system.
    // Four of these are usable: C, z, R and K, whose file system is left empty. The empty entries
    // between the last semicolons count neither as drives nor as rejected.
    ScopedDrives drives(
        "C:=" + a.root().string() + ";z:=" + b.root().string() + ",remote,NTFS;R:=" + a.root().string() +
        "/,ramdisk;bad;Q:=relative;X:=/tmp,weird;C:=/tmp;K:=/tmp,unknown,;" + "M:=" + a.root().string() + "/missing;;");
    const auto table = currentDriveTable();
    ASSERT_EQ(table->drives.size(), 4u);
    // The table keeps the order of the setting, here C, Z, R, K, and does not sort by letter.
    EXPECT_EQ(table->drives[0].letter, u'C');
    EXPECT_EQ(table->drives[0].driveType, platform::kSystemDriveTypeFixed);
    // The table stores the resolved directory, so the expected path is made canonical too;
    // otherwise a temporary directory reached through a symbolic link would not match.
    EXPECT_EQ(table->drives[0].directory, std::filesystem::canonical(a.root()).string());
    // No file system was named for C:, so the table has to supply a name itself. Which one depends
    // on the machine, hence the check for any name at all.
    EXPECT_FALSE(table->drives[0].fileSystem.empty());
    // Written as "z" in the setting but stored in upper case.
    EXPECT_EQ(table->drives[1].letter, u'Z');
    EXPECT_EQ(table->drives[1].driveType, platform::kSystemDriveTypeRemote);
    EXPECT_EQ(table->drives[1].fileSystem, u"NTFS");
    EXPECT_EQ(table->drives[2].letter, u'R');
    EXPECT_EQ(table->drives[2].driveType, platform::kSystemDriveTypeRamdisk);
    // R: names the same directory as C: with a slash at its end. The slash is dropped, and two
    // letters may share one directory.
    EXPECT_EQ(table->drives[2].directory, table->drives[0].directory);
    EXPECT_EQ(table->drives[3].letter, u'K');
    EXPECT_EQ(table->drives[3].driveType, platform::kSystemDriveTypeUnknown);
    // Lookup ignores case and returns a pointer into the table's own vector, so the result can be
    // used for as long as the table is held.
    EXPECT_EQ(table->find(u'z'), &table->drives[1]);
    EXPECT_EQ(table->find(u'Q'), nullptr);
    std::vector<std::string> rejected;
    for (const auto& entry : table->rejected) rejected.push_back(entry.entry);
    // Rejected entries keep their text and their order. The reasons here are a missing ":=", a
    // relative directory, an unknown type, a letter already taken and a directory that does not
    // exist. For a repeated letter the first entry wins, so C: stays with the temporary directory.
    EXPECT_EQ(rejected, (std::vector<std::string>{"bad", "Q:=relative", "X:=/tmp,weird", "C:=/tmp",
                                                  "M:=" + a.root().string() + "/missing"}));
    EXPECT_TRUE(table->mountsWithoutLetter.empty());
}

TEST(DriveTableTest, MountTableStartsWithTheRootAsC) {
    // An empty setting leaves the choice of drives to the machine's real mount table, so just the
    // facts that hold on every machine are checked below.
    ScopedDrives drives("");
    const auto table = currentDriveTable();
    ASSERT_FALSE(table->drives.empty());
    EXPECT_EQ(table->drives[0].letter, u'C');
    EXPECT_EQ(table->drives[0].directory, "/");
    for (const auto& drive : table->drives) {
        EXPECT_NE(drive.directory, "/proc");
        EXPECT_NE(drive.directory, "/sys");
    }
}

TEST(DriveTableTest, DrivePathsMapIntoTheDriveAndNeverAboveIt) {
    TempTree tree;
    ScopedDrives drives(tree.driveEntry());
    const std::string root = std::filesystem::canonical(tree.root()).string();
    std::string native;
    ASSERT_TRUE(toNativePath(u"T:\\a\\b", native));
    EXPECT_EQ(native, root + "/a/b");
    // A lower-case letter, slashes, a "." component and a trailing backslash all disappear on the
    // way to the native path.
    ASSERT_TRUE(toNativePath(u"t:/a\\.\\b\\", native));
    EXPECT_EQ(native, root + "/a/b");
    // A ".." at the root of the drive has no effect, so both are dropped and the rest is looked up
    // inside the drive's directory, not in the system's own /etc.
    ASSERT_TRUE(toNativePath(u"T:\\..\\..\\etc\\passwd", native));
    EXPECT_EQ(native, root + "/etc/passwd");
    // The first ".." cancels "a", the second is already at the root and is ignored, and "b"
    // remains.
    ASSERT_TRUE(toNativePath(u"T:\\a\\..\\..\\b", native));
    EXPECT_EQ(native, root + "/b");
    ASSERT_TRUE(toNativePath(u"T:", native));
    EXPECT_EQ(native, root);
    ASSERT_TRUE(toNativePath(u"T:\\", native));
    EXPECT_EQ(native, root);
    EXPECT_FALSE(toNativePath(u"Q:\\a", native));
    EXPECT_FALSE(toNativePath(u"\\a", native));
    EXPECT_FALSE(toNativePath(nullptr, native));
    char small[4];
    // The native path does not fit in four bytes. The mapping fails rather than cut it, because a
    // shortened path would name some other directory.
    EXPECT_FALSE(toNativePath(u"T:\\a", small, sizeof small));
}

TEST(DriveTableTest, NativePathsTakeTheLongestDrive) {
    TempTree outer('O');
    outer.makeDirectory("inner");
    const std::string root = std::filesystem::canonical(outer.root()).string();
    ScopedDrives drives("O:=" + root + ";I:=" + root + "/inner");
    char16_t out[300];
    ASSERT_TRUE(toDrivePath(root + "/x/y", out, 300));
    EXPECT_EQ(std::u16string(out), u"O:\\x\\y");
    ASSERT_TRUE(toDrivePath(root + "/inner/z", out, 300));
    EXPECT_EQ(std::u16string(out), u"I:\\z");
    // The directory of a drive itself maps to the root with its backslash, "I:\", not to
    // "O:\inner".
    ASSERT_TRUE(toDrivePath(root + "/inner", out, 300));
    EXPECT_EQ(std::u16string(out), u"I:\\");
    // A drive matches on whole path components. "innerx" merely begins with the text "inner", so
    // it belongs to O:.
    ASSERT_TRUE(toDrivePath(root + "/innerx", out, 300));
    EXPECT_EQ(std::u16string(out), u"O:\\innerx");
    EXPECT_FALSE(toDrivePath("/definitely/not/a/drive", out, 300));
    // "O:\a-long-name" has 14 characters and needs 15 with its null, so a buffer of 8 is refused.
    EXPECT_FALSE(toDrivePath(root + "/a-long-name", out, 8));
}

// The letters of the drives, as the provider is told them.
std::string driveLetters() {
    char16_t strings[200];
    const std::uint32_t n = platform::getLogicalDriveStrings(200, strings);
    std::string letters;
    // Each drive takes four characters, so every fourth one is a letter. If the buffer were too
    // small, n would be the length needed, 200 or more, and the second condition keeps the loop
    // from reading strings that were not written.
    for (std::uint32_t i = 0; i < n && n < 200; i += 4) letters += static_cast<char>(strings[i]);
    return letters;
}

std::string directoryOf(char letter) {
    const char16_t root[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
    char directory[4096];
    return platform::driveNativeDirectory(root, directory, sizeof directory) ? directory : "";
}

std::u16string fileSystemOf(char letter) {
    const char16_t root[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
    char16_t name[platform::kMaxPath];
    if (!platform::getVolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, name, platform::kMaxPath))
        return u"";
    return name;
}

std::uint32_t typeOf(char letter) {
    const char16_t root[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
    return platform::getDriveType(root);
}

TEST(DriveTableTest, MountTableGivesLettersToDisksAndSharesFirstThenRamDisksThenTheRest) {
    TempTree tree;
    const std::string root = tree.root().string();
    tree.makeFile("hostname");
    std::vector<FakeMount> mounts = {
        {"8:990", "/", "ext4", "/dev/fake0"},
        {"8:990", root + "/hostname", "ext4", "/dev/fake0"},  // a bound file is no drive
        {"0:5", "/proc", "proc", "proc"},
        {"0:990", root + "/gone", "ext4", "/dev/fake0"},  // nor is a mount point that is not there
    };
    // These make the letters run out. Of the 24 from C to Z the root takes one and the two disks
    // and the share take three, which leaves 20 for 22 RAM disks. t21, t22, the overlay and the
    // squashfs get none.
    for (int i = 1; i <= 22; ++i) {
        tree.makeDirectory("t" + std::to_string(i));
        mounts.push_back({"0:" + std::to_string(900 + i), root + "/t" + std::to_string(i), "tmpfs", "tmpfs"});
    }
    tree.makeDirectory("over");
    tree.makeDirectory("snap");
    tree.makeDirectory("usb stick");
    tree.makeDirectory("share");
    tree.makeDirectory("disk");
    mounts.push_back({"0:980", root + "/over", "overlay", "overlay"});
    mounts.push_back({"7:990", root + "/snap", "squashfs", "/dev/loop990"});
    // This mount comes late in the table, behind every RAM disk, and must still get D:. The space
    // in its name has to come back unchanged in directoryOf('D').
    mounts.push_back({"8:991", root + "/usb stick", "vfat", "/dev/fake1"});
    mounts.push_back({"0:981", root + "/share", "cifs", "//server/share"});
    mounts.push_back({"8:982", root + "/disk", "ext4", "/dev/fake2"});
    mounts.push_back({"8:992", root + "/disk", "xfs", "/dev/fake3"});  // the later mount hides the first
    ScopedMountTable table(root + "/mountinfo", mounts);

    EXPECT_EQ(driveLetters(), "CDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(directoryOf('C'), "/");
    EXPECT_EQ(directoryOf('D'), root + "/usb stick");
    EXPECT_EQ(fileSystemOf('D'), u"FAT32");
    EXPECT_EQ(directoryOf('E'), root + "/share");
    EXPECT_EQ(typeOf('E'), platform::kSystemDriveTypeRemote);
    // Two mounts share this directory but get one letter, and the file system reported is that of
    // the later one, xfs.
    EXPECT_EQ(directoryOf('F'), root + "/disk");
    EXPECT_EQ(fileSystemOf('F'), u"xfs");
    EXPECT_EQ(typeOf('F'), platform::kSystemDriveTypeFixed);
    EXPECT_EQ(directoryOf('G'), root + "/t1");
    EXPECT_EQ(typeOf('G'), platform::kSystemDriveTypeRamdisk);
    EXPECT_EQ(directoryOf('Z'), root + "/t20");
    // A fresh read of the table gives the same letters.
    table.rewrite(mounts);
    EXPECT_EQ(driveLetters(), "CDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(directoryOf('Z'), root + "/t20");

    // With letters to spare, the rest follow the RAM disks in table order.
    mounts.erase(mounts.begin() + 4, mounts.begin() + 4 + 20);
    table.rewrite(mounts);
    EXPECT_EQ(driveLetters(), "CDEFGHIJ");
    EXPECT_EQ(directoryOf('G'), root + "/t21");
    EXPECT_EQ(directoryOf('H'), root + "/t22");
    EXPECT_EQ(directoryOf('I'), root + "/over");
    EXPECT_EQ(directoryOf('J'), root + "/snap");
}

// Every file of the listing: name and attributes.
std::vector<std::pair<std::u16string, std::uint32_t>> listing(const std::u16string& pattern) {
    std::vector<std::pair<std::u16string, std::uint32_t>> entries;
    platform::FindData data{};
    platform::FindHandle handle = platform::findFirstFile(pattern.c_str(), &data);
    // No match yields an empty list, and there is no handle to close.
    if (handle == nullptr) return entries;
    // findFirstFile has already filled data with the first entry, so that one must be recorded
    // before the next is asked for.
    do {
        entries.emplace_back(data.fileName, data.fileAttributes);
    } while (platform::findNextFile(handle, &data));
    platform::findClose(handle);
    // The order in which a directory gives its entries is not fixed, so they are sorted to be
    // comparable with a literal.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(DriveTableTest, ADriveInsideAnotherDrivesDirectoryIsABoundaryOfItsWalk) {
    TempTree tree('O');
    tree.makeFile("a.txt");
    tree.makeFile("inner/b.txt");
    tree.makeFile("inner/deep/c.txt");
    tree.makeFile("innerx/d.txt");
    const std::string root = std::filesystem::canonical(tree.root()).string();
    ScopedDrives drives("O:=" + root + ";I:=" + root + "/inner/");
    using Entries = std::vector<std::pair<std::u16string, std::uint32_t>>;
    constexpr std::uint32_t kDirectory = platform::kAttributeDirectory;
    constexpr std::uint32_t kReparse = platform::kAttributeReparsePoint;
    EXPECT_EQ(
        listing(u"O:\\*"),
        (Entries{{u"a.txt", platform::kAttributeNormal}, {u"inner", kDirectory | kReparse}, {u"innerx", kDirectory}}));
    // Without a wildcard the pattern names the directory itself, and the reparse bit must be there
    // too, since a walk may look at the entry alone.
    EXPECT_EQ(listing(u"O:\\inner"), (Entries{{u"inner", kDirectory | kReparse}}));
    EXPECT_EQ(listing(u"I:\\*"), (Entries{{u"b.txt", platform::kAttributeNormal}, {u"deep", kDirectory}}));

    // Each file once, through the drive that holds it.
    FsProvider* provider = createProvider(nullptr);
    TestQuery query;
    query.scan(u"O:\\", true).scan(u"I:\\", true);
    RecordingVisitor visitor;
    EXPECT_EQ(provider->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF), 0);
    delete provider;
    std::vector<std::u16string> names = visitor.fullNames();
    std::sort(names.begin(), names.end());
    // If the walk of O: went into "inner", b.txt and c.txt would appear a second time under
    // O:\inner. The file in "innerx" shows that a similar name is no boundary.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"I:\\b.txt", u"I:\\deep\\c.txt", u"O:\\a.txt", u"O:\\innerx\\d.txt"}));
}

// A host whose drives change between its queries keeps no table it no longer
// uses: the blocks in use come back to the same count after every change.
TEST(DriveTableSoakTest, TablesReplacedBetweenQueriesAreFreed) {
    TempTree tree;
    tree.makeFile("a.txt");
    tree.makeFile("sub/b.txt");
    const std::string one = tree.driveEntry();
    const std::string two = one + ";U:=" + tree.root().string() + "/sub,remote,SMB";
    ScopedDrives drives(one);
    FsProvider* provider = createProvider(nullptr);
    // Changes the environment under the living provider and runs one query. The query object and
    // the visitor are gone when it returns, so the block count taken afterwards holds nothing of
    // theirs.
    const auto query = [&](const std::string& setting) {
        platform::testsupport::setEnvironment("FSCANNER_DRIVES", setting.c_str());
        TestQuery scan;
        scan.scan(u"$all::?:\\", true);
        RecordingVisitor visitor;
        EXPECT_EQ(provider->executeQuery(&visitor, &scan, nullptr, 0x7FFFFFFF), 0);
        return visitor.fullNames().size();
    };
    const std::size_t withOne = query(one);
    const std::size_t withTwo = query(two);
    // Counted after both settings have run once, so that blocks kept from a first use are not
    // taken for growth. The last query used the second setting, as at the end of each round, so
    // the counts compare like with like.
    const long blocks = failingheap::liveBlocks();
    int grown = 0, wrong = 0;
    for (int i = 0; i < 300; ++i) {
        // Failures are counted and checked after the loop, which gives one message in place of
        // hundreds. Two queries in each of 300 rounds make the 600 changes.
        wrong += query(one) != withOne ? 1 : 0;
        wrong += query(two) != withTwo ? 1 : 0;
        grown += failingheap::liveBlocks() > blocks ? 1 : 0;
    }
    delete provider;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(grown, 0) << failingheap::liveBlocks() - blocks << " blocks more after 600 changes";
}

// A table in use on one thread stays whole while another thread replaces it
// again and again, and a listing keeps the table it began with.
TEST(DriveTableThreadTest, ATableInUseOutlivesItsReplacementOnAnotherThread) {
    TempTree tree;
    for (const char* directory : {"a/d1", "a/d2", "a/d3", "b/e1", "b/e2"}) tree.makeDirectory(directory);
    tree.makeFile("a/one.txt");
    tree.makeFile("b/two.txt");
    const std::vector<std::u16string> inA = {u"d1", u"d2", u"d3", u"one.txt"}, inB = {u"e1", u"e2", u"two.txt"};
    const std::string root = std::filesystem::canonical(tree.root()).string();
    // Both tables have a drive D:, but with another directory and file system. A lookup of D:
    // therefore succeeds at any moment, and a mixture of the two can be told apart.
    const std::vector<FakeMount> withA = {{"8:990", "/", "ext4", "/dev/fake0"},
                                          {"8:991", root + "/a", "ext4", "/dev/fake1"}};
    const std::vector<FakeMount> withB = {{"8:990", "/", "ext4", "/dev/fake0"},
                                          {"8:992", root + "/b", "xfs", "/dev/fake2"}};
    ScopedMountTable mounts(root + "/mountinfo", withA);
    // Reads the first table before the thread starts, so the first round already finds D: there.
    platform::posix::refreshDriveTable();

    std::atomic<int> changes{0};
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Starts with the table not yet in use, so each pass really replaces the contents. The
            // counter goes up after the refresh, so whoever sees the new value knows that the
            // replacement is done.
            mounts.rewrite(i % 2 == 0 ? withB : withA);
            platform::posix::refreshDriveTable();
            changes.fetch_add(1);
        }
    });
    const auto twoChanges = [&] {
        // Waits for two because the next increment may belong to a replacement that was already
        // under way. The second one began after the wait did, so at least one whole replacement
        // falls within it.
        for (const int seen = changes.load(); changes.load() < seen + 2;) std::this_thread::yield();
    };
    int rounds = 0, torn = 0, wrongListings = 0;
    for (; rounds < 100; ++rounds) {
        // A reference held across two changes.
        {
            const platform::posix::DriveTableRef held = currentDriveTable();
            // Points into the held table and stays valid through held alone. The two strings below
            // are copies, against which the table's own values are compared after the changes.
            const platform::posix::Drive* d = held->find(u'D');
            ASSERT_NE(d, nullptr);
            const std::string directory = d->directory;
            const std::u16string fileSystem = d->fileSystem;
            twoChanges();
            torn += d->directory != directory || d->fileSystem != fileSystem ? 1 : 0;
        }
        // A listing begun now and read on after two changes, held by nothing else.
        platform::FindData data{};
        platform::FindHandle handle = platform::findFirstFile(u"D:\\*", &data);
        ASSERT_NE(handle, nullptr);
        // The first name comes with the handle; the rest are read after the table has been
        // replaced.
        std::vector<std::u16string> names{data.fileName};
        twoChanges();
        while (platform::findNextFile(handle, &data)) names.emplace_back(data.fileName);
        platform::findClose(handle);
        std::sort(names.begin(), names.end());
        // Either directory is a right answer, depending on the table in force when the listing
        // began. Names from both, or a list cut short, match neither.
        wrongListings += names != inA && names != inB ? 1 : 0;
    }
    stop = true;
    // The thread uses mounts, changes and stop by reference, so it has to end before they go out
    // of scope.
    changer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrongListings, 0);
}

}  // namespace
