// FsFileInfo: construction and setters, the lazy fetch from a directory entry
// or (on FAT drives) a status record, the attribute words, FILETIME
// conversion, and the process-wide drive list built once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fscommon/fileinfo/fs_fileinfo.h"
#include "platform/seam.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "textconv.h"
#include "tracecapture.h"

namespace fs = std::filesystem;

namespace {

// Equals 5368709120, which is 0x1_40000000 in hex, so it does not fit in 32 bits. A size cut to
// its low half would read 0x40000000, or 1 GiB, and fail the comparisons below.
constexpr std::int64_t kFiveGiB = 5ll << 30;
constexpr std::int64_t kEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME count
// In whole seconds. Multiply by 10000000 before adding it to kEpoch, because a FILETIME counts
// units of 100 nanoseconds.
constexpr std::int64_t kBillionSeconds = 1000000000;

// Splits a 64-bit count into the low and high halves, low half first. The count becomes unsigned
// before the shift, so the high half is a plain bit copy even for a negative count.
platform::FileTime fileTime(std::int64_t count) {
    return {static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) >> 32)};
}

// Null becomes a visible marker, since building a std::u16string from a null pointer is undefined.
// A failed comparison then prints "<null>" and the test carries on.
std::u16string text(const char16_t* t) { return t != nullptr ? std::u16string(t) : u"<null>"; }

// Each test starts as a fresh process would: no drive list yet.
class FileInfoTest : public testing::Test {
protected:
    // The drive list belongs to the process, not to an object, so it is dropped on both sides of a
    // test. Without the reset in TearDown, a later test could see drives from this one's scripted
    // or temporary setup. Derived fixtures that override SetUp must call this one first.
    void SetUp() override { resetFileDriveListForTesting(); }
    void TearDown() override { resetFileDriveListForTesting(); }
};

TEST_F(FileInfoTest, StartsEmptyAndSettersReplaceTextsAndMarkFields) {
    FsFileInfoImpl info;
    EXPECT_EQ(info.path, nullptr);
    EXPECT_EQ(info.name, nullptr);
    EXPECT_EQ(text(info.auxText1), u"0");
    EXPECT_EQ(text(info.auxText2), u"0");
    // The two texts are equal but must not share storage, so the pointers themselves are compared.
    EXPECT_NE(info.auxText1, info.auxText2);
    // An OR of unsigned fields is zero only when every one of them is zero, so a single check
    // covers the whole group. The signed fields below are checked in the same way.
    EXPECT_EQ(info.attributes | info.device | info.inode | info.validMask | info.reserved1 | info.reserved2, 0u);
    EXPECT_EQ(info.size | info.accessTime | info.creationTime | info.modifyTime, 0);
    EXPECT_EQ(info.groupId | info.userId | info.linkCount, 0);
    EXPECT_EQ(info.infoError, 0);

    std::u16string source = u"C:\\dir\\";
    info.setPath(source.c_str());
    source[0] = u'D';  // the object holds its own copy
    EXPECT_EQ(text(info.path), u"C:\\dir\\");
    info.setPath(nullptr);
    EXPECT_EQ(info.path, nullptr);
    info.setName(u"a.txt");
    EXPECT_EQ(text(info.getName()), u"a.txt");
    info.setName(u"");
    EXPECT_EQ(text(info.getName()), u"");
    // Shorter and longer texts in turn, and a text from the field itself.
    for (const char16_t* name :
         {u"a much longer name than the block held.txt", u"b", u"another long name, longer still than before.txt"}) {
        info.setName(name);
        EXPECT_EQ(text(info.getName()), name);
    }
    // The argument points into the object's own name, 8 units in, just past "another ". The setter
    // therefore has to copy the text before it frees or overwrites the old block, or it would read
    // storage it has already changed.
    info.setName(info.getName() + 8);
    EXPECT_EQ(text(info.getName()), u"long name, longer still than before.txt");

    struct Setter {
        void (*set)(FsFileInfoImpl&);
        std::uint32_t bit;
    };
    // These lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in Setter.
    const Setter setters[] = {
        {[](FsFileInfoImpl& i) { i.setSize(-1); }, FsFileInfo::kValidSize},
        {[](FsFileInfoImpl& i) { i.setAttributes(0x2000); }, FsFileInfo::kValidAttributes},
        {[](FsFileInfoImpl& i) { i.setAccessTime(1); }, FsFileInfo::kValidAccessTime},
        {[](FsFileInfoImpl& i) { i.setCreationTime(2); }, FsFileInfo::kValidCreationTime},
        {[](FsFileInfoImpl& i) { i.setModifyTime(3); }, FsFileInfo::kValidModifyTime},
    };
    // Starts at zero although the path and name were set above, so the first comparison also shows
    // that the text setters mark no field. The mask then grows by one bit per setter, and an exact
    // match means a setter marked its own field and no other.
    std::uint32_t mask = 0;
    for (const Setter& s : setters) {
        s.set(info);
        mask |= s.bit;
        EXPECT_EQ(info.validMask, mask);
    }
    // A size of -1 is stored as given. Whether a field is known is told by its bit in validMask,
    // not by a special value.
    EXPECT_EQ(info.size, -1);
    EXPECT_EQ(info.attributes, 0x2000u);
    EXPECT_EQ(info.accessTime + info.creationTime + info.modifyTime, 6);
}

TEST(AttributeWordTest, FromDirectoryEntries) {
    using platform::kAttributeDirectory, platform::kAttributeHidden, platform::kAttributeReadOnly,
        platform::kAttributeSystem, platform::kAttributeNormal;
    struct Case {
        std::uint32_t attributes;
        const char16_t* longName;
        const char16_t* shortName;
        std::uint32_t word;
    };
    // The parts of a word share no bits, so adding them equals OR-ing them: the first row comes to
    // 0xAADA. Compared with the other rows, the read-only one lacks 0x0124. 0x0248 goes to names
    // ending in .exe or .com in any letter case, so "setup.exe.bak" and a bare "exe" do not get
    // it. The short name decides only when the long one is empty, as the last two rows show.
    const Case cases[] = {
        {kAttributeReadOnly | kAttributeHidden, u"SETUP.exe", u"", 0x8000 + 0x0800 + 0x2000 + 0x0092 + 0x0248},
        {kAttributeNormal, u"notes.txt", u"", 0x2000 + 0x0124 + 0x0092},
        {kAttributeDirectory, u"sub", u"", 0x0001 + 0x0124 + 0x0092},
        {kAttributeSystem, u"pagefile.sys", u"", 0x0400 + 0x0124 + 0x0092},
        {kAttributeNormal, u"cmd.Com", u"", 0x2000 + 0x0124 + 0x0092 + 0x0248},
        {kAttributeNormal, u"setup.exe.bak", u"", 0x2000 + 0x0124 + 0x0092},
        {kAttributeNormal, u".exe", u"", 0x2000 + 0x0124 + 0x0092 + 0x0248},
        {kAttributeNormal, u"exe", u"", 0x2000 + 0x0124 + 0x0092},
        {kAttributeNormal, u"", u"SETUP~1.EXE", 0x2000 + 0x0124 + 0x0092 + 0x0248},
        {kAttributeNormal, u"long name.txt", u"SETUP~1.EXE", 0x2000 + 0x0124 + 0x0092},
    };
    for (const Case& c : cases) {
        platform::FindData entry{};
        entry.fileAttributes = c.attributes;
        // The length plus one takes the terminator along. The destination is a fixed array inside
        // the entry, so names added to the table have to fit it.
        std::char_traits<char16_t>::copy(entry.fileName, c.longName,
                                         std::char_traits<char16_t>::length(c.longName) + 1);
        std::char_traits<char16_t>::copy(entry.alternateFileName, c.shortName,
                                         std::char_traits<char16_t>::length(c.shortName) + 1);
        EXPECT_EQ(attributesFromFindData(entry), c.word) << toUtf8(c.longName);
    }
}

TEST(AttributeWordTest, FromStatusModes) {
    struct Case {
        std::uint16_t mode;
        std::uint32_t word;
    };
    // The same number can mean different things on the two sides: 0x2000 in a mode marks a
    // character device, while 0x2000 in a word comes from a regular file's mode, 0x8000. The rows
    // also show permission 0x0100 giving 0x0092, 0x0080 giving 0x0124 and 0x0040 giving 0x0008.
    // Here the execute part comes from the mode, whereas directory entries take it from the file
    // name.
    const Case cases[] = {
        {0x2000 | 0x0100, 0x4000 + 0x0092},  // character device, readable
        {0x8000 | 0x0100 | 0x0080 | 0x0040, 0x2000 + 0x0092 + 0x0124 + 0x0008},
        {0x8000 | 0x0100, 0x2000 + 0x0092},  // read-only: no read-only bit here
        {0x4000 | 0x0100 | 0x0040, 0x0001 + 0x0092 + 0x0008},
        {0x0000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(attributesFromStatusMode(c.mode), c.word) << std::hex << c.mode;
}

TEST(FileTimeTest, SecondsSince1970TruncatedTowardZero) {
    struct Case {
        std::int64_t count;
        std::int64_t seconds;
    };
    // The rows before 1970 tell truncation from rounding down: -15000000 units are -1.5 seconds,
    // which gives -1 and not -2, and -0.5 seconds gives 0. The zero count and the largest one show
    // that subtracting the epoch works at both ends of the non-negative range.
    const Case cases[] = {
        {kEpoch, 0},
        {kEpoch + 15000000, 1},
        {kEpoch - 5000000, 0},  // half a second before 1970
        {kEpoch - 15000000, -1},
        {0, -11644473600},
        {kEpoch + kBillionSeconds * 10000000, kBillionSeconds},
        {0x7FFFFFFFFFFFFFFF, (0x7FFFFFFFFFFFFFFF - kEpoch) / 10000000},
    };
    for (const Case& c : cases) EXPECT_EQ(fileTimeToUnix(fileTime(c.count)), c.seconds) << c.count;
}

// Directory entries and status records from the seam, with the patterns asked.
class ScriptedFileInfoTest : public FileInfoTest {
protected:
    void SetUp() override {
        FileInfoTest::SetUp();
        // What the handlers record lives in static members, because the lambdas capture nothing.
        // Statics outlive a test, so they are cleared here before each one.
        asked_.clear();
        finds_ = stats_ = closes_ = 0;
        findFails_ = statFails_ = false;
        // Drives: X: FAT32, Y: exFAT, c: NTFS.
        ops_->getLogicalDriveStrings = [](std::uint32_t length, char16_t* buffer) -> std::uint32_t {
            static const char16_t kStrings[] = u"X:\\\0Y:\\\0C:\\\0";
            if (buffer == nullptr || length < 13) return 13;
            std::copy_n(kStrings, 13, buffer);
            return 12;
        };
        ops_->getDriveType = [](const char16_t*) -> std::uint32_t { return platform::kSystemDriveTypeFixed; };
        ops_->getVolumeInformation = [](const char16_t* root, char16_t*, std::uint32_t, std::uint32_t*, std::uint32_t*,
                                        std::uint32_t*, char16_t* fileSystem, std::uint32_t) -> bool {
            // The file system name decides which lookup a drive gets: FAT32 leads to fileStatus,
            // exFAT and NTFS to findFirstFile. The comparison is against capitals because the
            // roots above are listed in capitals.
            const char16_t* name = root[0] == u'X' ? u"FAT32" : root[0] == u'Y' ? u"exFAT" : u"NTFS";
            std::char_traits<char16_t>::copy(fileSystem, name, std::char_traits<char16_t>::length(name) + 1);
            return true;
        };
        ops_->findFirstFile = [](const char16_t* pattern, platform::FindData* data) -> platform::FindHandle {
            ++finds_;
            asked_ = pattern;
            if (findFails_) {
                // Set before returning, since the traced message quotes this code as "Error 2".
                platform::setLastError(platform::kErrorFileNotFound);
                return nullptr;
            }
            *data = {};
            data->fileAttributes = platform::kAttributeReadOnly | platform::kAttributeHidden;
            std::char_traits<char16_t>::copy(data->fileName, u"SETUP.exe", 10);
            // High and low halves combine as 1 * 4294967296 + 1073741824 = 5368709120, which is
            // kFiveGiB.
            data->fileSizeHigh = 1;
            data->fileSizeLow = 0x40000000;
            data->lastWriteTime = fileTime(kEpoch + kBillionSeconds * 10000000);
            // Creation lies 2 seconds after 1970 and access 2 seconds before it, so the expected
            // values are 2 and -2.
            data->creationTime = fileTime(kEpoch + 20000000);
            data->lastAccessTime = fileTime(kEpoch - 20000000);
            // Any non-null value will do as a handle. The address of a static is handy for that,
            // and findClose never looks at it.
            return reinterpret_cast<platform::FindHandle>(&finds_);
        };
        ops_->findClose = [](platform::FindHandle) -> bool { return ++closes_, true; };
        ops_->fileStatus = [](const char16_t* path, platform::FileStatus* status) -> bool {
            ++stats_;
            asked_ = path;
            if (statFails_) return false;
            *status = {};
            status->mode = platform::kModeRegular | platform::kModeRead | platform::kModeWrite;
            status->size = kFiveGiB;
            status->device = 23;
            // Wider than 32 bits on purpose: the object's inode keeps the low half, 5.
            status->inode = 0x100000005ull;
            status->linkCount = 2;
            status->userId = -2;  // 65534 as the runtime's 16-bit field holds it
            status->groupId = 100;
            status->accessTime = 11;
            status->modifyTime = 12;
            // The object has no change time of its own. On FAT drives this value arrives as
            // creationTime.
            status->changeTime = 13;
            return true;
        };
    }

    static inline std::u16string asked_;
    static inline int finds_ = 0, stats_ = 0, closes_ = 0;
    static inline bool findFails_ = false, statFails_ = false;
    platform::ScopedOperations ops_;
};

TEST_F(ScriptedFileInfoTest, StopsEarlyWithoutANameOrWhenEverythingIsKnown) {
    FsFileInfoImpl info;
    info.setPath(u"c:\\dir\\");
    EXPECT_FALSE(info.updateInfo());  // no name
    EXPECT_EQ(info.infoError, 0);
    info.setPath(nullptr);
    info.setName(u"a.txt");
    EXPECT_FALSE(info.updateInfo());  // no path
    EXPECT_EQ(info.infoError, 0);
    info.setPath(u"c:\\dir\\");
    // Written directly to claim that every field is known. updateInfo then succeeds without asking
    // the platform, which the zero count of lookups confirms.
    info.validMask = FsFileInfo::kValidAll;
    EXPECT_TRUE(info.updateInfo());
    EXPECT_EQ(finds_ + stats_, 0);
}

TEST_F(ScriptedFileInfoTest, FillsTheMissingFieldsFromTheDirectoryEntry) {
    // With or without a trailing backslash, the pattern asked for must be the same, with exactly
    // one separator before the name.
    for (const char16_t* path : {u"c:\\dir\\", u"c:\\dir"}) {
        FsFileInfoImpl info;
        info.setPath(path);
        info.setName(u"SETUP.exe");
        info.setModifyTime(77);  // known fields stay as they are
        info.inode = 9;
        info.linkCount = 9;
        // Unlike the modification time, these two do not survive although they are marked as
        // known: the directory-entry path writes zero over them.
        info.validMask |= FsFileInfo::kValidInode | FsFileInfo::kValidLinkCount;
        ScopedTraceCapture trace;
        ASSERT_TRUE(info.updateInfo());
        EXPECT_EQ(asked_, u"c:\\dir\\SETUP.exe");
        EXPECT_EQ(info.attributes, 0x8000u + 0x0800 + 0x2000 + 0x0092 + 0x0248);
        EXPECT_EQ(info.size, kFiveGiB);
        // The drive's index counted from a, so c gives 2.
        EXPECT_EQ(info.device, 2u);
        EXPECT_EQ(info.modifyTime, 77);
        EXPECT_EQ(info.creationTime, 2);
        EXPECT_EQ(info.accessTime, -2);
        EXPECT_EQ(info.inode | info.linkCount | info.groupId | info.userId, 0u);  // zero whatever was known
        EXPECT_EQ(info.validMask, FsFileInfo::kValidAll);
        EXPECT_TRUE(trace.messages().empty());
    }
    // One close for each of the two successful lookups, so no find handle is left open.
    EXPECT_EQ(closes_, 2);
    EXPECT_EQ(stats_, 0);
}

TEST_F(ScriptedFileInfoTest, FailuresAreTracedKeptAndTriedAgain) {
    FsFileInfoImpl info;
    // An empty path leaves just "a.txt", which names no drive. The call fails before any lookup,
    // and the trace shows that joined text.
    info.setPath(u"");
    info.setName(u"a.txt");
    {
        ScopedTraceCapture trace;
        EXPECT_FALSE(info.updateInfo());
        EXPECT_EQ(trace.messages(),
                  std::vector<std::string>{"FsFileInfo::updateInfo - drive specification not found on 'a.txt' path\n"});
        EXPECT_EQ(trace.records()[0].function, "updateInfo");
        EXPECT_EQ(trace.records()[0].source, "src/fscanner/fs/fs_fileinfo");
    }
    EXPECT_EQ(info.infoError, 1);
    EXPECT_EQ(finds_, 0);

    findFails_ = true;
    info.setPath(u"c:\\dir\\");
    info.setSize(5);
    ScopedTraceCapture trace;
    EXPECT_EQ(info.getAttributes(), 0u);
    // A failed fetch marks nothing as known, so the second call looks again; hence two finds and
    // two messages. Zero is what the getter returns when it has no value, and it does not by
    // itself mean that the fetch worked.
    EXPECT_EQ(info.getAttributes(), 0u);
    EXPECT_EQ(info.getSize(), 5);  // known: nothing fetched
    EXPECT_EQ(finds_, 2);
    EXPECT_EQ(info.validMask, FsFileInfo::kValidSize);
    EXPECT_EQ(
        trace.count("FsFileInfo::updateInfo - [NTFS] invalid file handle. Error 2 opening 'c:\\dir\\a.txt' path\n"), 2);
    findFails_ = false;
    EXPECT_EQ(info.getAttributes(), 0x8000u + 0x0800 + 0x2000 + 0x0092 + 0x0248);
    // After one failure infoError stays 1 even when a later fetch succeeds, so it records that
    // something failed once, not the current state. Use validMask to see which fields are known.
    EXPECT_EQ(info.infoError, 1);  // never cleared
}

TEST_F(ScriptedFileInfoTest, FatDrivesAnswerFromTheStatusRecordWithA64BitSize) {
    FsFileInfoImpl info;
    // The lower-case letter must still find the drive listed as "X:\".
    info.setPath(u"x:\\d\\");
    info.setName(u"big.bin");
    ASSERT_TRUE(info.updateInfo());
    EXPECT_EQ(asked_, u"x:\\d\\big.bin");
    EXPECT_EQ(stats_, 1);
    EXPECT_EQ(finds_, 0);
    EXPECT_EQ(info.size, kFiveGiB);
    EXPECT_EQ(info.attributes, 0x2000u + 0x0092 + 0x0124);
    EXPECT_EQ(info.device, 23u);
    EXPECT_EQ(info.inode, 5u);
    EXPECT_EQ(info.linkCount, 2);
    EXPECT_EQ(info.userId, -2);
    EXPECT_EQ(info.groupId, 100);
    EXPECT_EQ(info.accessTime, 11);
    EXPECT_EQ(info.modifyTime, 12);
    EXPECT_EQ(info.creationTime, 13);

    // exFAT is not FAT: the directory entry serves.
    FsFileInfoImpl other;
    other.setPath(u"Y:\\d\\");
    other.setName(u"big.bin");
    ASSERT_TRUE(other.updateInfo());
    EXPECT_EQ(finds_, 1);

    statFails_ = true;
    FsFileInfoImpl failing;
    failing.setPath(u"X:\\d");
    failing.setName(u"f");
    ScopedTraceCapture trace;
    EXPECT_FALSE(failing.updateInfo());
    EXPECT_EQ(trace.messages(),
              std::vector<std::string>{"FsFileInfo::updateInfo - [FAT] stat(...) on 'X:\\d\\f' path failed!\n"});
    EXPECT_EQ(failing.infoError, 1);
    EXPECT_EQ(failing.validMask, 0u);
}

TEST_F(ScriptedFileInfoTest, TheDriveListIsBuiltOnceWhenTwoThreadsStartTogether) {
    // Static so that the captureless lambda can reach it, and atomic because two threads may call
    // the handler at once. It is set back to zero in case the test is repeated in one process.
    static std::atomic<int> calls{0};
    calls = 0;
    ops_->getLogicalDriveStrings = [](std::uint32_t length, char16_t* buffer) -> std::uint32_t {
        // The first call lingers so that the second thread arrives during the build.
        if (calls++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (buffer == nullptr || length < 5) return 5;
        std::copy_n(u"X:\\\0", 5, buffer);
        return 4;
    };
    // Both threads spin on this flag, so they start their work together and not one after the
    // other as they are created.
    std::atomic<bool> go{false};
    std::size_t seen[2] = {};
    auto construct = [&](int i) {
        while (!go) std::this_thread::yield();
        FsFileInfoImpl info;
        // Each thread writes its own element, and the main thread reads them after the joins, so
        // the array needs no lock.
        seen[i] = fileDriveList().size();
    };
    std::thread first(construct, 0), second(construct, 1);
    go = true;
    first.join();
    second.join();
    // A second build would have raised the count to 4. The object made afterwards must not raise
    // it either.
    EXPECT_EQ(calls, 2);  // one build: the length, then the strings
    EXPECT_EQ(seen[0], 1u);
    EXPECT_EQ(seen[1], 1u);  // both saw the finished list

    FsFileInfoImpl later;
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(fileDriveList().size(), 1u);
    EXPECT_EQ(text(fileDriveList()[0].fileSystem()), u"FAT32");
}

// Real files: a directory-entry drive, and on Linux a drive named FAT32.
class RealFileInfoTest : public FileInfoTest {
protected:
    void SetUp() override {
        FileInfoTest::SetUp();
        tree_.makeFile("dir/a.txt", "alpha");
        tree_.makeFile("dir/big.bin");
        // Extends the file to its full length without writing 5 GiB of data; many file systems
        // store such a file sparsely.
        fs::resize_file(tree_.native("dir/big.bin"), kFiveGiB);
        fs::last_write_time(
            tree_.native("dir/a.txt"),
            std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kBillionSeconds}}));
    }
    void fill(FsFileInfoImpl& info, const char16_t* name) {
        // The joined string is a temporary that ends with this statement. That works because
        // setPath keeps its own copy.
        info.setPath((tree_.drivePath("dir") + u"\\").c_str());
        info.setName(name);
    }
    TempTree tree_;
};

TEST_F(RealFileInfoTest, DirectoryEntriesGiveFullSizesTimesAndTheDriveIndex) {
    // Put in place before the first object, since the drive list is built once and would otherwise
    // miss this drive.
    ScopedDrives drives(tree_.driveEntry());
    FsFileInfoImpl big, small, missing;
    fill(big, u"big.bin");
    // getSize performs the fetch, so it has to come first: the checks below read the plain fields,
    // which do not fetch by themselves.
    EXPECT_EQ(big.getSize(), kFiveGiB);
    EXPECT_EQ(big.attributes, 0x2000u + 0x0124 + 0x0092);
    // Setting bit 0x20 turns a capital letter into a small one, so both 'C' and 'c' give 2.
    EXPECT_EQ(big.device, static_cast<std::uint32_t>((tree_.drivePath()[0] | 0x20) - u'a'));
    EXPECT_EQ(big.inode, 0u);

    fill(small, u"A.TXT");  // letter case does not matter to a lookup
    ASSERT_TRUE(small.updateInfo());
    EXPECT_EQ(small.size, 5);
    EXPECT_EQ(small.modifyTime, kBillionSeconds);

    fill(missing, u"nothing.txt");
    ScopedTraceCapture trace;
    EXPECT_FALSE(missing.updateInfo());
    EXPECT_TRUE(trace.contains("[NTFS] invalid file handle. Error 2 opening"));
}

TEST_F(RealFileInfoTest, AHiddenReadOnlyProgramOnLinux) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "hidden means a leading dot on Linux";
    ScopedDrives drives(tree_.driveEntry());
    tree_.makeFile("dir/.SETUP.exe", "MZ");
    // Owner read is the only permission left, which makes the file read-only. It has no execute
    // permission either, so the 0x0248 expected below comes from the .exe ending.
    fs::permissions(tree_.native("dir/.SETUP.exe"), fs::perms::owner_read);
    FsFileInfoImpl info;
    fill(info, u".SETUP.exe");
    EXPECT_EQ(info.getAttributes(), 0x8000u + 0x0800 + 0x2000 + 0x0092 + 0x0248);
}

TEST_F(RealFileInfoTest, ADriveNamedFat32IsReadThroughTheStatusRecord) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "drives come from the system here";
    // The drive is on the same real directory as before. Naming its file system FAT32 is enough to
    // switch the lookup to the status record.
    ScopedDrives drives(tree_.driveEntry("removable", "FAT32"));
    FsFileInfoImpl info;
    fill(info, u"big.bin");
    ASSERT_TRUE(info.updateInfo());
    EXPECT_EQ(info.size, kFiveGiB);  // no longer cut to 32 bits
    EXPECT_NE(info.inode, 0u);       // only the status record has one
    EXPECT_EQ(info.linkCount, 1);
    EXPECT_EQ(info.attributes, 0x2000u + 0x0092 + 0x0124);
    EXPECT_EQ(info.device, static_cast<std::uint32_t>(tree_.letter() - 'A'));
}

}  // namespace
