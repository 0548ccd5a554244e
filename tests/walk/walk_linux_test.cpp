// Walks over drives of several types from FSCANNER_DRIVES, and over what only a
// Linux tree holds: links, mount points, FIFOs, devices, names that are not
// UTF-8, paths longer than the limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fscanner/fsselection.h"
#include "fscanner/fssharedquery.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"
#include "tracecapture.h"
#include "walktesting.h"

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// The entries are given as Z:, R:, C: but the files must come as C:, R:, Z:. The local group goes
// first, and R: precedes Z: within the group that remote and other drives share.
TEST(WalkDrivesTest, EntriesOfBothGroupsInScanListOrderWithTheirOwnExclusions) {
    TempTree local('C'), remote('Z'), ram('R');
    local.makeFile("l.txt");
    local.makeFile("skip/s.txt");
    remote.makeFile("r.txt");
    remote.makeFile("skip/s.txt");
    ram.makeFile("m.txt");
    ScopedDrives drives(local.driveEntry() + ";" + remote.driveEntry("remote", "NTFS") + ";" +
                        ram.driveEntry("ramdisk", "tmpfs"));
    ProviderFixture fixture;
    TestQuery query;
    query.scan(u"$all::Z:\\", true).scan(u"$all::R:\\", true).scan(u"C:\\", true);
    // The two s.txt files vanish in different ways: on C: the whole directory is excluded, on Z: a
    // file wildcard without recursion removes the only file there.
    query.exclude(u"C:\\skip", true).exclude(u"Z:\\skip\\*.txt", false);
    const QueryRun run = fixture.run(query);
    EXPECT_EQ(run.result, 0);

    std::vector<std::u16string> order;
    // Full names are kept in the order of the visits and not sorted, since the order itself is
    // under test.
    for (const auto& file : run.files) order.push_back(file.fullName());
    EXPECT_EQ(order, (std::vector<std::u16string>{u"C:\\l.txt", u"R:\\m.txt", u"Z:\\r.txt"}));
    EXPECT_EQ(run.tracedCount("scanning [mdLocalDriveGroup] [C:\\,1]"), 1);
    EXPECT_EQ(run.tracedCount("scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [R:\\,1]"), 1);
    EXPECT_EQ(run.tracedCount("scanning [mdRemoteDriveGroup] and [mdOtherDriveGroup] [Z:\\,1]"), 1);
}

TEST(WalkDrivesTest, DefaultMediaIsLocalAndDroppedFileSystemsAreNotWalked) {
    TempTree fixed('C'), fat('F'), remote('Z');
    fixed.makeFile("c.log");
    fat.makeFile("f.log");
    remote.makeFile("z.log");
    // The FAT tree is entered twice: as removable F:, and, by replacing the first letter of its
    // entry, as fixed D:. The same f.log is therefore on both, and only the drive type can tell
    // them apart.
    ScopedDrives drives(fixed.driveEntry("fixed", "NTFS") + ";" + fat.driveEntry("removable", "FAT32") + ";" +
                        fat.driveEntry("fixed", "FAT32").replace(0, 1, "D") + ";" +
                        remote.driveEntry("remote", "NTFS"));
    ProviderFixture fixture;

    TestQuery bare;
    bare.scan(u"*.log", true);
    std::vector<std::u16string> names;
    for (const auto& file : fixture.run(bare).files) names.push_back(file.fullName());
    // A path without a media prefix reaches the fixed drives C: and D:; the removable F: and the
    // remote Z: stay out.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"C:\\c.log", u"D:\\f.log"}));

    TestQuery dropped;
    // The name is given in lower case while the drive table says "FAT32", so the match must ignore
    // case.
    dropped.scan(u"*.log", true).dropFileSystem(u"fat32");
    const QueryRun droppedRun = fixture.run(dropped);
    ASSERT_EQ(droppedRun.files.size(), 1u);
    EXPECT_EQ(droppedRun.files[0].fullName(), u"C:\\c.log");
    EXPECT_TRUE(
        droppedRun.traced("DriveHelper::fileSystemDriveListPruning - drive 'D:' with 'FAT32' fileSystem excluded!\n"));

    TestQuery remoteOnly;
    // The "?" stands for the drive letter, so the prefix alone narrows the search, here to Z:.
    remoteOnly.scan(u"$remote::?:\\*.log", false);
    const QueryRun remoteRun = fixture.run(remoteOnly);
    ASSERT_EQ(remoteRun.files.size(), 1u);
    EXPECT_EQ(remoteRun.files[0].fullName(), u"Z:\\z.log");
}

TEST(WalkDrivesTest, FolderVariableWithAFileWildcard) {
    TempTree tree;
    tree.makeFile("win/system.ini");
    tree.makeFile("win/notes.txt");
    tree.makeFile("win/sub/deeper.ini");
    ScopedDrives drives(tree.driveEntry());
    const std::string folder = tree.native("win").string();
    // The environment belongs to the whole process, so the variable is removed again at the end.
    // The check in between is an EXPECT, which does not leave the test before that removal.
    platform::testsupport::setEnvironment("FSCANNER_FOLDER_CSIDL_WINDOWS", folder.c_str());
    ProviderFixture fixture;
    TestQuery query;
    query.scan(u"%CSIDL_WINDOWS%\\*.ini", false);
    // notes.txt fails the wildcard, and sub/deeper.ini fits it but lies below a scan without
    // recursion.
    EXPECT_EQ(fixture.run(query).relativeNames(tree), Names{"win/system.ini"});
    platform::testsupport::unsetEnvironment("FSCANNER_FOLDER_CSIDL_WINDOWS");
}

TEST(WalkLinuxTest, HiddenReadOnlyProgramHasItsAttributeWord) {
    TempTree tree;
    tree.makeFile(".APP.COM", "x");
    // With no write permission left the file counts as read-only; the leading dot of its name is
    // what makes it hidden on Linux.
    fs::permissions(tree.native(".APP.COM"), fs::perms::owner_read | fs::perms::group_read);
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    TestQuery query;
    // 34816 is 0x8800, that is 0x8000 + 0x0800. Comparing the masked value with the whole mask
    // demands both bits; a test for nonzero would accept either one.
    query.scan(at(tree), true).filter(u"([ATTR] & 34816) == 34816");  // hidden and read-only
    const QueryRun run = fixture.run(query);
    ASSERT_EQ(run.files.size(), 1u);
    const std::uint32_t attributes = run.files[0].attributes;
    EXPECT_EQ(attributes & 0x0248u, 0x0248u);
    EXPECT_EQ(attributes & 0x8000u, 0x8000u);
    // None of these bits may be set, so the word is checked for what it must lack as well as for
    // what it must hold.
    EXPECT_EQ(attributes & 0x0124u, 0u);
    EXPECT_EQ(attributes & 0x0800u, 0x0800u);
}

TEST(WalkLinuxTest, LinksMountsFifosAndDevicesNeitherHangNorLead) {
    // The second tree gets no entry in the drive table, so far.txt could be reached only by
    // following linkdir.
    TempTree tree, outside('O');
    outside.makeFile("far.txt");
    tree.makeFile("plain.txt", "p");
    fs::create_directory_symlink(outside.root(), tree.native("linkdir"));
    fs::create_symlink(tree.native("plain.txt"), tree.native("linkfile"));
    ASSERT_TRUE(platform::testsupport::makeFifo(tree.native("fifo").string()));
    // Making a device node usually needs privileges. The outcome is kept, and the node is expected
    // in the results only where it could be made.
    const bool device = ::mknod(tree.native("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    tree.makeDirectory("mnt");
    // Mounting needs privileges too; without them mnt stays an ordinary empty directory and the
    // rest of the test still holds.
    const bool mounted = platform::testsupport::mountTmpfs(tree.native("mnt").string());
    if (mounted) {
        std::ofstream(tree.native("mnt/inside.txt")) << "m";
    }
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);  // every checksum: opening the FIFO or the device must not block
    TestQuery query;
    query.scan(at(tree), true);
    const QueryRun run = fixture.run(query);
    // Unmounted straight after the run, before tree is destroyed, because a directory with a live
    // mount on it cannot be removed.
    if (mounted) platform::testsupport::unmount(tree.native("mnt").string());
    EXPECT_EQ(run.result, 0);
    Names expected = {"fifo", "linkfile", "plain.txt"};
    if (device) expected.push_back("null");
    EXPECT_EQ(run.relativeNames(tree), sorted(expected));
}

// A FIFO opened for reading, even at once closed, lets a writer waiting for
// a reader go on into a write that dies of SIGPIPE: checksums read regular
// files alone, and a link to a FIFO is a FIFO.
TEST(WalkLinuxTest, ChecksumsNeverOpenAFifoOrALinkToOne) {
    TempTree tree;
    tree.makeFile("plain.txt", "hello");
    tree.makeDirectory("sub");
    platform::testsupport::WaitingFifoWriter writer(tree.native("sub/fifo").string());
    // Nothing below proves anything unless the writer is already blocked waiting for a reader, so
    // the test stops here if it is not.
    ASSERT_TRUE(writer.waiting());
    fs::create_symlink("sub/fifo", tree.native("tofifo"));
    // A relative link target is resolved from the directory holding the link, so this one says
    // "fifo" where the link in the root says "sub/fifo".
    fs::create_symlink("fifo", tree.native("sub/tofifo"));
    ScopedDrives drives(tree.driveEntry());

    std::uint32_t hello = 0x3610A686u;  // CRC-32 of "hello"
    FsSignatureLists lists{};
    // A list of one value: the first pointer is at hello, the other two one past it. The list
    // points at the variable and holds no copy, so hello must live as long as the list is in use.
    lists.crc32 = {&hello, &hello + 1, &hello + 1};
    ProviderFixture fixture;
    struct Case {
        std::uint32_t mask;
        const FsSignatureLists* lists;
        Names reported;
    };
    // Without a list all four names are reported, so the FIFO and its links are really visited.
    // With the CRC list only plain.txt can match, as a FIFO that is not opened has no checksum to
    // compare.
    const Case cases[] = {
        {FsConfig::kAllColumns, nullptr, {"plain.txt", "sub/fifo", "sub/tofifo", "tofifo"}},  // every checksum, no list
        {FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists, {"plain.txt"}},            // signature lists
    };
    for (const Case& c : cases) {
        fixture.configure(c.mask, c.lists);
        TestQuery query;
        query.scan(at(tree), true);
        const QueryRun run = fixture.run(query);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.relativeNames(tree), c.reported);
        // Checked after every case, so a failure names the column mask under which the FIFO was
        // opened.
        EXPECT_TRUE(writer.waiting()) << "the FIFO was opened; mask " << c.mask;
    }
}

// A scan path in another case than the directory's: the directory check
// finds the name regardless of case, as Windows does, but the listing opens
// the path as written, which Linux does not have; the walk says so.
TEST(WalkLinuxTest, AScanPathInTheWrongCaseIsTracedAsNotOpened) {
    TempTree tree;
    tree.makeFile("sub/x.txt", "x");
    tree.makeFile("sub/deep/y.txt", "y");
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    struct Case {
        const char* path;
        const char* listed;
    };
    // The second path has a file wildcard, yet the listing opened is again SUB\*: the wildcard is
    // split off and applied to the names found. The third has the wrong case only in its last
    // component.
    const Case cases[] = {{"SUB", "SUB\\*"}, {"SUB\\*.txt", "SUB\\*"}, {"sub\\DEEP", "sub\\DEEP\\*"}};
    for (const Case& c : cases) {
        // The case setting of the query affects matching, not the opening of directories, so both
        // values must give the same outcome.
        for (const bool caseSensitive : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (caseSensitive ? ", case-sensitive" : ""));
            TestQuery query;
            query.scan(at(tree, c.path), true).caseSensitiveMatching(caseSensitive);
            const QueryRun run = fixture.run(query);
            // A directory that cannot be opened does not fail the query; the trace is the only
            // sign of it.
            EXPECT_EQ(run.result, 0);
            EXPECT_TRUE(run.files.empty());
            EXPECT_TRUE(run.traced("::fs_scan - invalid file handle. Error 3 opening '" + toUtf8(at(tree, c.listed)) +
                                   "' path\n"));
        }
    }
}

// A drive root has neither "." nor "..": an empty one lists nothing, which
// is an empty directory, not a missing one, for both walkers.
TEST(WalkLinuxTest, AnEmptyDriveRootIsWalkedAsEmptyNotMissing) {
    TempTree tree, empty{'E'};
    tree.makeFile("x.txt", "x");
    ScopedDrives drives(tree.driveEntry() + ";" + empty.driveEntry());
    ProviderFixture fixture;
    TestQuery query;
    query.scan(u"E:\\", true);
    const QueryRun alone = fixture.run(query);
    EXPECT_EQ(alone.result, 0);
    EXPECT_TRUE(alone.files.empty());
    // The opening line proves that the drive was really tried. An empty result alone would look
    // the same if E: had been skipped.
    EXPECT_EQ(alone.tracedCount("::fs_scan - opening 'E:\\*' path"), 1);
    EXPECT_EQ(alone.tracedCount("invalid file handle"), 0);

    TestQuery again;
    again.scan(u"E:\\", true);
    RecordingVisitor visitor;
    // The shared query does not go through fixture.run, so its messages are captured here. The
    // capture begins after the first run, and the counts below cover the second walker alone.
    ScopedTraceCapture capture;
    FsSharedQuery* shared = fsSharedQueryStart(&fixture.provider(), &visitor, &again, 1000);
    // The work and end calls need a query to act on, so a null one ends the test here.
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(fsSharedQueryWork(shared), 0);
    // The visitor is read after the end call, when the shared query is finished with it.
    EXPECT_EQ(fsSharedQueryEnd(shared), 0);
    EXPECT_TRUE(visitor.files().empty());
    EXPECT_EQ(tracedCount(capture.messages(), "::fs_scan - opening 'E:\\*' path"), 1);
    EXPECT_EQ(tracedCount(capture.messages(), "invalid file handle"), 0);
}

// A host that reads no status gets its files from the listing alone, with the
// size and time validity bits clear, unless the filter or a digest needs the
// status; the files reported are the same either way, on both walkers.
TEST(WalkLinuxTest, AHostThatReadsNoStatusGetsItOnlyWhereTheFilterOrDigestsNeedIt) {
    TempTree tree;
    tree.makeFile("a.txt", "alpha");
    tree.makeFile("sub/b.log", "bravo!");
    tree.makeFile("sub/deeper/c.txt", "");
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    // Creation time is left out of the mask, so its validity bit is not checked by this test.
    constexpr std::uint32_t kStatusBits =
        FsFileInfo::kValidSize | FsFileInfo::kValidModifyTime | FsFileInfo::kValidAccessTime;
    struct Case {
        const char16_t* filter;
        std::uint32_t columns;
        bool statusRead;
        Names names;
    };
    const Names all{"a.txt", "sub/b.log", "sub/deeper/c.txt"};
    // The filter [ATTR] >= 0 passes every file and still needs the status: what counts is that the
    // filter names the value, not what it decides. MD5 needs the status even with the constant
    // filter.
    const Case cases[] = {
        {u"1", FsConfig::kPlainColumns, false, all},
        {u"[FILENAME] == \"*.txt\"", FsConfig::kPlainColumns, false, {"a.txt", "sub/deeper/c.txt"}},
        {u"[SIZE] > 0", FsConfig::kPlainColumns, true, {"a.txt", "sub/b.log"}},
        {u"[ATTR] >= 0", FsConfig::kPlainColumns, true, all},
        {u"1", FsConfig::kPlainColumns | FsConfig::kColumnMd5, true, all},
    };
    // The round with false is the control: the same cases must then have their status in full,
    // whatever the filter or the columns.
    for (const bool noStatus : {false, true}) {
        // The setting stays with the provider from one query to the next, so each round sets it
        // explicitly.
        ASSERT_EQ(fsRequestNoStatus(&fixture.provider(), noStatus ? 1 : 0), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(toUtf8(c.filter) + (noStatus ? ", no status" : ", status"));
            fixture.configure(c.columns);
            TestQuery query;
            query.scan(at(tree), true).filter(c.filter);
            const QueryRun alone = fixture.run(query);
            EXPECT_EQ(alone.result, 0);
            EXPECT_EQ(alone.relativeNames(tree), c.names);

            TestQuery again;
            again.scan(at(tree), true).filter(c.filter);
            RecordingVisitor visitor;
            FsSharedQuery* shared = fsSharedQueryStart(&fixture.provider(), &visitor, &again, 1000);
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(fsSharedQueryWork(shared), 0);
            EXPECT_EQ(fsSharedQueryEnd(shared), 0);
            EXPECT_EQ(relativeNames(visitor.files(), tree), c.names);

            // With the request off the status is read in every case; with it on, the table
            // decides.
            const bool statusRead = !noStatus || c.statusRead;
            for (const std::vector<VisitedFile>* files : {&alone.files, &visitor.files()}) {
                for (const VisitedFile& file : *files) {
                    // Compared with the whole mask or with zero, so a file with only some of the
                    // three bits set fails either way.
                    EXPECT_EQ(file.validMask & kStatusBits, statusRead ? kStatusBits : 0u)
                        << toUtf8(file.name) << (files == &alone.files ? " alone" : " shared");
                    // The lengths of "alpha" and "bravo!" are 5 and 6, and c.txt is empty. The
                    // size is compared only where the status was read, as it means nothing while
                    // its validity bit is clear.
                    const std::int64_t size = file.name == u"a.txt" ? 5 : file.name == u"b.log" ? 6 : 0;
                    if (statusRead) {
                        EXPECT_EQ(file.size, size);
                    }
                }
            }
        }
    }
    // Puts the provider back to reading the status.
    fsRequestNoStatus(&fixture.provider(), 0);
}

TEST(WalkLinuxTest, NamesThatAreNotUtf8AreReportedAndChecksummed) {
    TempTree tree;
    // The bytes FF and FE occur nowhere in valid UTF-8, so they cannot be decoded and need a
    // mapping of their own.
    const std::string name = "bad\xff\xfe.bin";
    std::ofstream(tree.native(name), std::ios::binary) << "hello";
    std::ofstream(tree.native("back\\slash"), std::ios::binary) << "hello";
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    std::uint32_t hello = 0x3610A686u;
    FsSignatureLists lists{};
    lists.crc32 = {&hello, &hello + 1, &hello + 1};
    // Both files hold "hello" and the list asks for its CRC. They are reported only if the
    // converted names lead back to the original bytes on disk, so that the files can be opened and
    // read.
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);
    TestQuery query;
    query.scan(at(tree), true);
    const QueryRun run = fixture.run(query);
    ASSERT_EQ(run.files.size(), 2u);
    std::vector<std::u16string> names = {run.files[0].name, run.files[1].name};
    // The order of a directory listing is not fixed; after sorting, "back" comes before "bad".
    std::sort(names.begin(), names.end());
    // A backslash is legal in a Linux name but separates components in the walker's paths, so 0x5C
    // is carried as 0xF05C.
    EXPECT_EQ(names[0], u"back\xF05Cslash");
    // Each undecodable byte becomes 0xDC00 plus its value: FF gives DCFF and FE gives DCFE.
    EXPECT_EQ(names[1], std::u16string(u"bad\xDCFF\xDCFE.bin"));
}

TEST(WalkLinuxTest, DirectoriesBeyondThePathLimitAreSkippedAndTheRestReported) {
    TempTree tree;
    // "T:\" and 254 more characters make 257: scanned; one more makes 258: too long.
    const std::string first(200, 'a');
    const std::string fits = first + "/" + std::string(53, 'b');
    const std::string tooLong = first + "/" + std::string(54, 'c');
    tree.makeFile(fits + "/in.txt");
    tree.makeFile(tooLong + "/out.txt");
    tree.makeFile("top.txt");
    std::string chain;
    // 200 nested directories named "dd". With "T:\" in front, level n has a path of 3n + 2
    // characters: level 85 has 257 and is still scanned, level 86 has 260 and is skipped, so
    // deepest.txt is out of reach.
    for (int i = 0; i < 200; ++i) chain += (chain.empty() ? "" : "/") + std::string("dd");
    tree.makeFile(chain + "/deepest.txt");
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    TestQuery query;
    query.scan(at(tree), true);
    const QueryRun run = fixture.run(query);
    // Skipping a directory for its length is not an error of the query.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.relativeNames(tree), (Names{fits + "/in.txt", "top.txt"}));
    // At least one line for the 258-character directory and one for the place where the chain
    // passes the limit.
    EXPECT_GE(run.tracedCount("::fs_scan - path too long\n"), 2);
}

}  // namespace
