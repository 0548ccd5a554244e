// The drive list: drives with their type bits and file systems, pruning by
// file-system names, lookup by letter, and the two-call read of the drive
// strings; on Linux also the drive operations over the drive table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fscommon/drives/drivehelper.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"
#include "tracecapture.h"

using namespace fscommon;

namespace {

using platform::testsupport::usesDriveTable;

// Plain UTF-8 copy of a DriveInfo, so that whole lists can be written as literals and compared in
// one EXPECT_EQ. The expected lists fill it by position, so the order of the fields is part of
// every literal such as {"C:", "ext4", 2}.
struct Drive {
    std::string root;
    std::string fileSystem;
    // The type bit as buildDriveList gives it, not the system's drive type: in these tests a fixed
    // drive comes out as 2, a remote one as 4, a CD-ROM as 8 and a RAM disk as 16.
    std::uint32_t type;
    bool operator==(const Drive&) const = default;
};

// Keeps the order of the input, so that comparing the result with a literal checks the order of
// the drives as well as their contents.
std::vector<Drive> describe(const std::vector<DriveInfo>& drives) {
    std::vector<Drive> out;
    for (const auto& d : drives) out.push_back({toUtf8(d.root()), toUtf8(d.fileSystem()), d.type()});
    return out;
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Drive. Without it a failed comparison would show the struct's raw bytes instead of the
// drives.
void PrintTo(const Drive& d, std::ostream* os) { *os << d.root << "(" << d.fileSystem << "," << d.type << ")"; }

// Four drives from temporary directories, named out of letter order, and an
// empty CD-ROM drive whose volume cannot be read.
class DriveTableList : public testing::Test {
protected:
    // A skip in SetUp keeps the test body from running at all, so the tests of this fixture can
    // rely on the drive table without asking again.
    void SetUp() override {
        if (!usesDriveTable()) GTEST_SKIP() << "drives come from the system here";
    }
    // Members of the fixture, so the directories outlast the drive settings, which the test bodies
    // declare as locals that refer to them.
    TempTree fixed_{'C'}, remote_{'Z'}, ramdisk_{'R'}, cdrom_{'D'}, emptyCdrom_{'E'};
};

// The volume of E: cannot be read, as of a CD-ROM drive without a disc.
bool volumeOfEUnreadable(const char16_t* root, char16_t* volumeName, std::uint32_t volumeNameSize,
                         std::uint32_t* serialNumber, std::uint32_t* maxComponentLength, std::uint32_t* flags,
                         char16_t* fileSystemName, std::uint32_t fileSystemNameSize) {
    // Checks for null before the first character is read. Every other root goes on to
    // nativeOperations() and not to the replaced operations, where this very function is
    // installed.
    if (root != nullptr && root[0] == u'E') return false;
    return platform::nativeOperations().getVolumeInformation(
        root, volumeName, volumeNameSize, serialNumber, maxComponentLength, flags, fileSystemName, fileSystemNameSize);
}

// The setting names the drives in the order Z, C, R, D, E, so the result C, D, E, R, Z cannot come
// from the order of the entries. E: is given no file system of its own.
TEST_F(DriveTableList, ListsTheDrivesInLetterOrderWithTypeBitsAndFileSystems) {
    ScopedDrives setting(remote_.driveEntry("remote", "NTFS") + ";" + fixed_.driveEntry("fixed", "ext4") + ";" +
                         ramdisk_.driveEntry("ramdisk", "tmpfs") + ";" + cdrom_.driveEntry("cdrom", "CDFS") + ";" +
                         emptyCdrom_.driveEntry("cdrom"));
    platform::ScopedOperations operations;
    operations->getVolumeInformation = &volumeOfEUnreadable;
    DriveHelper helper;
    std::vector<DriveInfo> all;
    {
        ScopedTraceCapture trace;
        ASSERT_TRUE(helper.buildDriveList(all, kAllDrives));
        // Five drives take four characters each, such as "C:\" and its null, and one more null
        // ends the list: 5 * 4 + 1 = 21.
        EXPECT_EQ(trace.count("DriveHelper::buildDriveList - drivesBufferLen = 21 (characters)\n"), 1);
        // An unreadable volume is not an error of the whole list: buildDriveList has returned
        // true, the failure is traced once, and E: stays in the list with "Unknown" as its file
        // system and its CD-ROM bit 8.
        EXPECT_EQ(trace.count("DriveHelper::buildDriveList - GetVolumeInformation(...) failed!\n"), 1);
        EXPECT_EQ(trace.count("DriveHelper::buildDriveList - drive: E:\\ (Unknown), 8\n"), 1);
        for (const auto& record : trace.records()) EXPECT_EQ(record.source, "src/fscanner/fscommon/drivehelper");
    }
    const std::vector<Drive> expected = {
        {"C:", "ext4", 2}, {"D:", "CDFS", 8}, {"E:", "Unknown", 8}, {"R:", "tmpfs", 16}, {"Z:", "NTFS", 4}};
    EXPECT_EQ(describe(all), expected);

    // Only the fixed drive for the local group; the others are checked, not described.
    ScopedTraceCapture trace;
    // The list starts with an entry that is no drive of the setting. It must still be there in
    // front of C: afterwards, because buildDriveList appends to the vector and does not clear it.
    std::vector<DriveInfo> local{DriveInfo(u"Q:", u"kept", 2)};
    ASSERT_TRUE(helper.buildDriveList(local, kLocalDriveGroup));
    EXPECT_EQ(describe(local), (std::vector<Drive>{{"Q:", "kept", 2}, {"C:", "ext4", 2}}));
    // Comparing all messages also proves what was not done. D:, E:, R: and Z: have a check line
    // but no drive line, and E: leaves no volume failure, so a drive outside the group is ruled
    // out by its type before its volume is queried.
    EXPECT_EQ(trace.messages(), (std::vector<std::string>{
                                    "DriveHelper::buildDriveList - drivesBufferLen = 21 (characters)\n",
                                    "DriveHelper::buildDriveList - check for drive 'C:\\'...\n",
                                    "DriveHelper::buildDriveList - drive: C:\\ (ext4), 2\n",
                                    "DriveHelper::buildDriveList - check for drive 'D:\\'...\n",
                                    "DriveHelper::buildDriveList - check for drive 'E:\\'...\n",
                                    "DriveHelper::buildDriveList - check for drive 'R:\\'...\n",
                                    "DriveHelper::buildDriveList - check for drive 'Z:\\'...\n",
                                }));
}

TEST_F(DriveTableList, EachQuerySeesTheDrivesAsTheyAreNow) {
    // One helper serves every query of this test, so a list remembered inside it from an earlier
    // call would show up as a wrong count.
    DriveHelper helper;
    std::vector<DriveInfo> before, after;
    {
        ScopedDrives setting(fixed_.driveEntry());
        helper.buildDriveList(before, kAllDrives);
    }
    {
        ScopedDrives setting(fixed_.driveEntry() + ";" + remote_.driveEntry("remote"));
        helper.buildDriveList(after, kAllDrives);
    }
    EXPECT_EQ(before.size(), 1u);
    EXPECT_EQ(after.size(), 2u);

    // The mount table too is read afresh: a new mount is a new drive. Other
    // tests may mount and unmount meanwhile, so only this mount is looked for.
    ScopedDrives mountTable("");
    // Finds the native directory behind each listed drive, because the letter a new mount will get
    // is not known beforehand. A listed root is just "C:", so the backslash is added first; a
    // drive without a native directory is left out.
    auto driveDirectories = [&helper] {
        std::vector<DriveInfo> drives;
        helper.buildDriveList(drives, kAllDrives);
        std::vector<std::string> directories;
        for (const auto& drive : drives) {
            char native[4096];
            const std::u16string root = std::u16string(drive.root()) + u"\\";
            if (platform::driveNativeDirectory(root.c_str(), native, sizeof native)) directories.push_back(native);
        }
        return directories;
    };
    ramdisk_.makeDirectory("mnt");
    const std::string mountPoint = ramdisk_.native("mnt").string();
    const auto unmounted = driveDirectories();
    if (!platform::testsupport::mountTmpfs(mountPoint)) GTEST_SKIP() << "this process may not mount";
    // Nothing between the mount and the unmount can return from the test early, and the results
    // are checked only after the unmount. A failed expectation therefore does not leave the tmpfs
    // mounted.
    const auto mounted = driveDirectories();
    platform::testsupport::unmount(mountPoint);
    const auto unmountedAgain = driveDirectories();
    auto holds = [&mountPoint](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), mountPoint) != list.end();
    };
    EXPECT_FALSE(holds(unmounted));
    // Letters are given from C to Z, which makes 24. With fewer than 23 drives at least two
    // letters were still free, so a missing mount is a real failure; with more, it may simply have
    // found none left.
    if (mounted.size() < 23) {  // else no letter may have been left for it
        EXPECT_TRUE(holds(mounted));
    }
    EXPECT_FALSE(holds(unmountedAgain));
}

TEST_F(DriveTableList, DriveOperationsAnswerForDriveRootsOnly) {
    ScopedDrives setting(fixed_.driveEntry("fixed", "NTFS") + ";" + remote_.driveEntry("remote"));
    using platform::getDriveType;
    // A root may be written in either case, and with a backslash, a slash or nothing after the
    // colon.
    EXPECT_EQ(getDriveType(u"C:\\"), platform::kSystemDriveTypeFixed);
    EXPECT_EQ(getDriveType(u"c:"), platform::kSystemDriveTypeFixed);
    EXPECT_EQ(getDriveType(u"z:/"), platform::kSystemDriveTypeRemote);
    // An unused letter, a path below a root, a letter without its colon, an empty string and a
    // digit in place of the letter all get the same answer as a drive that does not exist.
    for (const char16_t* notRoot : {u"Q:\\", u"C:\\sub", u"C", u"", u"1:\\"}) {
        EXPECT_EQ(getDriveType(notRoot), platform::kSystemDriveTypeNoRootDir) << toUtf8(notRoot);
    }

    char16_t volume[260], fileSystem[260];
    std::uint32_t serial = 0, component = 0, flags = 0;
    ASSERT_TRUE(platform::getVolumeInformation(u"C:\\", volume, 260, &serial, &component, &flags, fileSystem, 260));
    EXPECT_EQ(std::u16string(fileSystem), u"NTFS");
    // A drive made from a directory has no label of its own, so the directory's last name
    // component serves as its volume name.
    EXPECT_EQ(std::u16string(volume), fixed_.root().filename().u16string());
    EXPECT_EQ(component, 255u);
    EXPECT_NE(serial, 0u);
    // The outputs are optional, and a buffer too small is refused.
    EXPECT_TRUE(platform::getVolumeInformation(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    // "NTFS" needs five characters with its null, so a buffer of four is one short. The call fails
    // instead of cutting the name, and the error code is read right after it, before another call
    // can replace it.
    EXPECT_FALSE(platform::getVolumeInformation(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 4));
    EXPECT_EQ(platform::getLastError(), platform::kErrorInsufficientBuffer);
    EXPECT_FALSE(platform::getVolumeInformation(u"Q:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, 260));
    EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound);

    // The drive strings: the length needed first, then the strings.
    char16_t strings[16];
    // Two drives need 2 * 4 + 1 = 9 characters. A missing or short buffer gets that 9 back, while
    // success returns 8, without the last null. A result larger than the length passed in
    // therefore means that nothing usable was written.
    EXPECT_EQ(platform::getLogicalDriveStrings(0, nullptr), 9u);
    EXPECT_EQ(platform::getLogicalDriveStrings(8, strings), 9u);
    ASSERT_EQ(platform::getLogicalDriveStrings(9, strings), 8u);
    // Both strings are built with an explicit length of 9, since the nulls between the drives
    // would otherwise end them after "C:\".
    EXPECT_EQ(std::u16string(strings, 9), std::u16string(u"C:\\\0Z:\\\0\0", 9));
}

// The drive strings through the seam: each call answers from a script.
class ScriptedDrives : public testing::Test {
protected:
    // The script and the call counter are static because the lambdas below capture nothing. They
    // outlive a single test, so each one has to start by clearing them.
    void SetUp() override {
        script_ = {};
        calls_ = 0;
        ops_->getLogicalDriveStrings = [](std::uint32_t length, char16_t* buffer) -> std::uint32_t {
            const std::size_t call = calls_++;
            // Calls past the end of the script repeat its last answer. That needs at least one
            // entry, so a test must fill script_ before it asks for a drive list.
            const std::u16string& strings = call < script_.size() ? script_[call] : script_.back();
            // Each scripted string already holds the null of every drive, so just the one that
            // ends the list is added: "C:\" and "D:\" with their nulls are 8 characters and need
            // 9.
            const auto needed = static_cast<std::uint32_t>(strings.size() + 1);
            if (strings.empty()) return 0;  // the call fails
            if (buffer == nullptr || length < needed) return needed;
            std::copy(strings.begin(), strings.end(), buffer);
            buffer[strings.size()] = 0;
            return needed - 1;
        };
        ops_->getDriveType = [](const char16_t*) -> std::uint32_t { return platform::kSystemDriveTypeFixed; };
        ops_->getVolumeInformation = [](const char16_t* root, char16_t*, std::uint32_t, std::uint32_t*, std::uint32_t*,
                                        std::uint32_t*, char16_t* fileSystem, std::uint32_t) -> bool {
            if (root[0] == u'D') return false;  // an empty drive
            // Copies five characters, the four letters and the terminating null.
            std::copy_n(u"NTFS", 5, fileSystem);
            return true;
        };
    }
    static inline std::vector<std::u16string> script_;
    static inline std::size_t calls_ = 0;
    platform::ScopedOperations ops_;
};

TEST_F(ScriptedDrives, ReadsAgainWhenADriveAppearsBetweenTheCalls) {
    // The length asked first is too short by the time the strings are read.
    script_ = {std::u16string(u"C:\\\0D:\\\0", 8), std::u16string(u"C:\\\0D:\\\0E:\\\0", 12)};
    DriveHelper helper;
    std::vector<DriveInfo> drives;
    ScopedTraceCapture trace;
    ASSERT_TRUE(helper.buildDriveList(drives, kAllDrives));
    EXPECT_EQ(describe(drives), (std::vector<Drive>{{"C:", "NTFS", 2}, {"D:", "Unknown", 2}, {"E:", "NTFS", 2}}));
    EXPECT_EQ(trace.count("DriveHelper::buildDriveList - drivesBufferLen = 9 (characters)\n"), 1);
    EXPECT_EQ(trace.count("DriveHelper::buildDriveList - drivesBufferLen = 13 (characters)\n"), 1);
}

TEST_F(ScriptedDrives, GivesAnEmptyListWhenTheStringsCannotBeRead) {
    DriveHelper helper;
    struct Case {
        const char* what;
        std::vector<std::u16string> script;
        // An upper bound on the reads of the strings. In the growing case the lengths needed are
        // 5, 9, 13 and 17, each beyond the buffer sized by the answer before. A fifth call would
        // repeat the last answer and succeed, so an empty result shows that the helper gave up in
        // time.
        std::size_t maxCalls;
    };
    const Case cases[] = {
        {"the first call fails", {u""}, 1},
        {"the second call fails", {std::u16string(u"C:\\\0", 4), u""}, 2},
        {"the drives never stop growing",
         {std::u16string(u"C:\\\0", 4), std::u16string(u"C:\\\0D:\\\0", 8), std::u16string(u"C:\\\0D:\\\0E:\\\0", 12),
          std::u16string(u"C:\\\0D:\\\0E:\\\0F:\\\0", 16)},
         4},
    };
    for (const Case& c : cases) {
        script_ = c.script;
        calls_ = 0;
        std::vector<DriveInfo> drives{DriveInfo(u"Q:", u"kept", 2)};
        // The return value is true even though no strings could be read, so a caller learns of the
        // failure only from a list that has not grown. Entries already in the list survive.
        EXPECT_TRUE(helper.buildDriveList(drives, kAllDrives)) << c.what;
        EXPECT_EQ(describe(drives), (std::vector<Drive>{{"Q:", "kept", 2}})) << c.what;
        EXPECT_LE(calls_, c.maxCalls) << c.what;
    }
}

std::vector<FsString> names(std::initializer_list<const char16_t*> texts) {
    std::vector<FsString> out;
    for (const char16_t* t : texts) out.emplace_back(t);
    return out;
}

TEST(DrivePruningTest, KeepsAndDropsByWholeFileSystemNamesIgnoringCase) {
    const std::vector<DriveInfo> all{DriveInfo(u"C:", u"NTFS", 2), DriveInfo(u"D:", u"FAT32", 1),
                                     DriveInfo(u"E:", u"Unknown", 8)};
    struct Case {
        std::vector<FsString> keep, drop;
        std::vector<std::string> kept;
    };
    // An empty keep list lets every file system through, and a drop entry wins over a keep entry:
    // in the last case FAT32 is on both lists and D: is dropped, which leaves E: alone.
    const Case cases[] = {
        {{}, {}, {"C:", "D:", "E:"}},
        {names({u"ntfs"}), {}, {"C:"}},
        {{}, names({u"NTFS"}), {"D:", "E:"}},
        {names({u"fat*"}), {}, {}},  // no wildcards
        {names({u"NTF"}), {}, {}},   // whole names only
        {names({u"fat32", u"unknown"}), names({u"FAT32"}), {"E:"}},
    };
    DriveHelper helper;
    for (const Case& c : cases) {
        // Pruning appends as well. The earlier entry must stay at index 0, which is why the roots
        // are gathered from index 1 on.
        std::vector<DriveInfo> kept{DriveInfo(u"Q:", u"earlier", 2)};
        ScopedTraceCapture trace;
        helper.fileSystemDriveListPruning(all, kept, c.keep, c.drop);
        std::vector<std::string> roots;
        for (std::size_t i = 1; i < kept.size(); ++i) roots.push_back(toUtf8(kept[i].root()));
        EXPECT_EQ(roots, c.kept);
        EXPECT_EQ(toUtf8(kept[0].root()), "Q:");
        // Each excluded drive is traced exactly once and a kept one not at all, so three drives
        // with one kept give two messages.
        EXPECT_EQ(trace.messages().size(), all.size() - c.kept.size());
    }
    EXPECT_EQ(all.size(), 3u);

    ScopedTraceCapture trace;
    std::vector<DriveInfo> kept;
    helper.fileSystemDriveListPruning(all, kept, names({u"NTFS"}), {});
    EXPECT_EQ(trace.messages(),
              (std::vector<std::string>{
                  "DriveHelper::fileSystemDriveListPruning - drive 'D:' with 'FAT32' fileSystem excluded!\n",
                  "DriveHelper::fileSystemDriveListPruning - drive 'E:' with 'Unknown' fileSystem excluded!\n"}));
    EXPECT_EQ(trace.records()[0].function, "fileSystemDriveListPruning");
}

TEST(FindDriveTest, FindsTheFirstRootBeginningWithADrivePrefix) {
    const std::vector<DriveInfo> drives{DriveInfo(u"C:", u"NTFS", 2), DriveInfo(u"D:", u"CDFS", 8),
                                        DriveInfo(u"Z:", u"NTFS", 4)};
    struct Case {
        const char16_t* text;
        bool caseSensitive;
        int index;
    };
    // The text has to be a letter and its colon. "C" is too short although a root begins with it,
    // "C:\" is longer than the stored root, and null or empty text finds nothing. "c:" fails just
    // when case counts, as the stored roots are in upper case.
    const Case cases[] = {{u"C:", false, 0},  {u"c:", false, 0},  {u"c:", true, -1},    {u"Z:", true, 2},
                          {u"C", false, -1},  {u"", false, -1},   {nullptr, false, -1}, {u"C:\\", false, -1},
                          {u"Q:", false, -1}, {u"CD:", false, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(DriveHelper::findDrive(drives, c.text, c.caseSensitive), c.index)
            << (c.text ? toUtf8(c.text) : "null") << " " << c.caseSensitive;
    }
}

TEST(SystemDrivesTest, TheTreeDriveIsListed) {
    TempTree tree;
    ScopedDrives setting(tree.driveEntry());
    DriveHelper helper;
    std::vector<DriveInfo> drives;
    ASSERT_TRUE(helper.buildDriveList(drives, kAllDrives));
    // The first two characters of the drive path are the letter and the colon, the form in which
    // DriveInfo keeps its root and findDrive expects its text.
    const std::u16string treeRoot = tree.drivePath().substr(0, 2);
    const int index = DriveHelper::findDrive(drives, treeRoot.c_str(), false);
    // Has to end the test on failure, because the index is used as a subscript next and -1 means
    // not found.
    ASSERT_GE(index, 0) << toUtf8(treeRoot);
    EXPECT_NE(drives[index].type(), 0u);
    for (const auto& drive : drives) {
        EXPECT_EQ(std::u16string(drive.root()).size(), 2u);
        EXPECT_EQ(drive.root()[1], u':');
    }
}

}  // namespace
