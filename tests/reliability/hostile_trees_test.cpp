// Trees that only a Linux file system holds, walked end to end: a chain of
// directories far deeper than the path limit, symbolic-link loops, FIFOs,
// sockets and devices, an unreadable directory, names that are not UTF-8 or
// hold newlines, backslashes and wildcards, names of 255 bytes. Every file
// that should be reported is, exactly once, compared with an independent
// listing of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "expectedfiles.h"
#include "fscanner/fssharedquery.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/trees.h"
#include "referencecrc32.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using expectedfiles::differences;
using expectedfiles::expectedFiles;
using expectedfiles::reportedFiles;
using platform::testsupport::TreeEntry;

constexpr int kChainDepth = 10000;

std::vector<TreeEntry> listing(const TempTree& tree) {
    std::vector<TreeEntry> entries;
    EXPECT_TRUE(platform::testsupport::listTree(tree.root().string(), entries));
    return entries;
}

// The tree is built once for the suite: the chain alone is 20,000 entries.
class HostileTreeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree = new TempTree;
        TempTree& tree_ = *tree;
        tree_.makeFile("plain.txt", "plain");

        // Names.
        const std::string names[] = {
            "bad\xff\xfe.bin",  // not UTF-8
            "new\nline.txt",    // a newline
            "back\\slash",      // a backslash
            "star*and?mark",    // the wildcards
            "\xef\x81\x9c"
            "standin",  // the UTF-8 of the backslash's stand-in
            "\xed\xa0\x80"
            "surrogate",  // an encoded surrogate: not UTF-8
            "\xc0\xaf"
            "overlong",               // an overlong slash: not UTF-8
            "emoji\xf0\x9f\x98\x80",  // beyond the 16-bit plane
            " leading space",
            ".hidden",
            std::string(255, 'n'),           // 255 bytes, 255 characters
            std::string(254, '\xff') + "x",  // 255 bytes, none of them UTF-8 but one
            [] {                             // 255 bytes of three-byte characters
                std::string euros;
                for (int i = 0; i < 85; ++i) euros += "\xe2\x82\xac";
                return euros;
            }(),
        };
        for (const std::string& name : names) tree_.makeFile("names/" + name, name);

        // Links: loops, a link to a file, links to directories, one to nowhere.
        tree_.makeDirectory("links");
        fs::create_symlink("loopB", tree_.native("links/loopA"));
        fs::create_symlink("loopA", tree_.native("links/loopB"));
        fs::create_symlink("self", tree_.native("links/self"));
        fs::create_symlink("../plain.txt", tree_.native("links/tofile"));
        fs::create_directory_symlink("..", tree_.native("links/up"));
        fs::create_directory_symlink("/", tree_.native("links/toroot"));
        fs::create_symlink("nowhere", tree_.native("links/dangling"));
        tree_.makeDirectory("links/inner");
        fs::create_directory_symlink("../../links", tree_.native("links/inner/around"));

        // Special files: none may block a walk that opens files for checksums.
        tree_.makeDirectory("special");
        EXPECT_TRUE(platform::testsupport::makeFifo(tree_.native("special/fifo").string()));
        EXPECT_TRUE(platform::testsupport::makeSocket(tree_.native("special/socket").string()));
        device = platform::testsupport::makeCharacterDevice(tree_.native("special/null").string());

        // Directories near the limit: "T:\" and 254 characters is scanned,
        // "T:\" and 255 is too long, and nothing fits below the first.
        tree_.makeFile(std::string(254, 'a') + "/in.txt");
        tree_.makeFile(std::string(254, 'a') + "/deeper/out.txt");
        tree_.makeFile(std::string(255, 'b') + "/out.txt");

        // One directory with many entries.
        tree_.makeDirectory("wide");
        for (int i = 0; i < 3000; ++i) std::ofstream(tree_.native("wide/f" + std::to_string(i)));

        // A chain far deeper than the path limit, one file at each level.
        EXPECT_TRUE(platform::testsupport::makeDirectoryChain(tree_.root().string(), "c", kChainDepth, "f"));
    }

    static void TearDownTestSuite() {
        // The chain is deeper than the standard library can remove.
        platform::testsupport::removeTree(tree->native("c").string());
        delete tree;
        tree = nullptr;
    }

    static TempTree* tree;
    static bool device;
    TempTree& tree_ = *tree;
    ScopedDrives drives_{tree->driveEntry()};
    bool device_ = device;
};

TempTree* HostileTreeTest::tree = nullptr;
bool HostileTreeTest::device = false;

TEST_F(HostileTreeTest, EveryFileIsReportedOnceAndNothingBlocks) {
    const std::vector<TreeEntry> entries = listing(tree_);
    const std::vector<std::u16string> expected = expectedFiles(tree_.drivePath(), entries);
    // The chain's levels that fit: "T:\c\c...\c" up to 257 characters.
    ASSERT_GT(expected.size(), 3000u + 13 + 100);

    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);  // every checksum: each file is opened and read
    TestQuery query;
    query.scan(tree_.drivePath(), true);
    QueryRun run;
    {
        expectedfiles::Watchdog watchdog(120s);
        run = fixture.run(query);
    }
    EXPECT_EQ(run.result, 0);
    const std::vector<std::u16string> reported = reportedFiles(run.files);
    EXPECT_EQ(reported, expected) << differences(expected, reported);
    EXPECT_GE(run.tracedCount("::fs_scan - path too long\n"), 3);

    // Spot checks of what the comparison rests on.
    const auto has = [&](const std::u16string& name) {
        return std::binary_search(reported.begin(), reported.end(), tree_.drivePath() + name);
    };
    EXPECT_TRUE(has(u"names\\bad\xDCFF\xDCFE.bin"));
    EXPECT_TRUE(has(u"names\\back\xF05Cslash"));
    EXPECT_TRUE(has(u"names\\new\nline.txt"));
    EXPECT_TRUE(has(u"links\\loopA"));
    EXPECT_TRUE(has(u"special\\fifo"));
    EXPECT_TRUE(has(u"special\\socket"));
    EXPECT_EQ(has(u"special\\null"), device_);
    EXPECT_FALSE(has(u"links\\up"));
    EXPECT_TRUE(has(u"c\\f"));
    std::printf("[          ] %zu entries in the tree, %zu files to report, %zu reported\n", entries.size(),
                expected.size(), reported.size());
}

// The tree walked by sixteen threads of the shared query: what they
// reported, and the query's result.
std::vector<std::u16string> walkWithSixteenThreads(ProviderFixture& fixture, TestQuery& query, int& result) {
    struct Visitor : FsFileVisitor {
        int visitFile(FsFileInfo* info) override {
            std::lock_guard<std::mutex> lock(mutex);
            recording.visitFile(info);
            return 0;
        }
        std::mutex mutex;
        RecordingVisitor recording;
    } visitor;
    expectedfiles::Watchdog watchdog(120s);
    FsSharedQuery* shared = fsSharedQueryStart(&fixture.provider(), &visitor, &query, 0x7FFFFFFF);
    if (shared == nullptr) return {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) threads.emplace_back([shared] { fsSharedQueryWork(shared); });
    for (std::thread& thread : threads) thread.join();
    result = fsSharedQueryEnd(shared);
    return reportedFiles(visitor.recording.files());
}

// The same tree walked by sixteen threads of the shared query, every checksum
// computed: the same files, each once, nothing blocking.
TEST_F(HostileTreeTest, SixteenThreadsOfTheSharedQueryReportTheSameFilesOnce) {
    const std::vector<std::u16string> expected = expectedFiles(tree_.drivePath(), listing(tree_));
    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);
    TestQuery query;
    query.scan(tree_.drivePath(), true);
    int result = -1;
    const std::vector<std::u16string> reported = walkWithSixteenThreads(fixture, query, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reported, expected) << differences(expected, reported);
}

// With the descriptors "ulimit -n 16" leaves a program, far fewer than the
// chain is deep: one thread and sixteen report every file, each once, as
// with descriptors to spare.
TEST_F(HostileTreeTest, AtSixteenDescriptorsOneThreadAndSixteenReportEveryFile) {
    const std::vector<std::u16string> expected = expectedFiles(tree_.drivePath(), listing(tree_));
    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);
    const platform::testsupport::ScopedDescriptorLimit limit(13);
    if (!limit.applied()) GTEST_SKIP() << "no descriptor limit to lower here";
    TestQuery one;
    one.scan(tree_.drivePath(), true);
    QueryRun alone;
    {
        expectedfiles::Watchdog watchdog(120s);
        alone = fixture.run(one);
    }
    EXPECT_EQ(alone.result, 0);
    const std::vector<std::u16string> reportedAlone = reportedFiles(alone.files);
    EXPECT_EQ(reportedAlone, expected) << differences(expected, reportedAlone);
    EXPECT_EQ(alone.tracedCount("out of resources"), 0);

    TestQuery sixteen;
    sixteen.scan(tree_.drivePath(), true);
    int result = -1;
    const std::vector<std::u16string> reported = walkWithSixteenThreads(fixture, sixteen, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reported, expected) << differences(expected, reported);
}

// The path limit bounds the levels: the deepest walk, with every checksum
// and a filter, fits in the stack of a thread a host may well give it. The thread sanitizer's instrumentation
// about doubles the frames, so it gets twice the room.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kStackBytes = 2 << 20;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr std::size_t kStackBytes = 2 << 20;
#else
constexpr std::size_t kStackBytes = 1 << 20;
#endif
#else
constexpr std::size_t kStackBytes = 1 << 20;
#endif
struct DeepWalk {
    std::u16string path;
    QueryRun run;
};

void walkDeep(void* argument) {
    auto* walk = static_cast<DeepWalk*>(argument);
    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);
    TestQuery query;
    query.scan(walk->path, true).filter(u"[FILENAME] == {\"f\", \"*.txt\"} && [SIZE] >= 0");
    walk->run = fixture.run(query);
}

TEST_F(HostileTreeTest, TheDeepestWalkFitsInAOneMebibyteStack) {
    DeepWalk walk{tree_.drivePath("c"), {}};
    ASSERT_TRUE(platform::testsupport::runOnThreadWithStack(kStackBytes, walkDeep, &walk));
    EXPECT_EQ(walk.run.result, 0);
    // "T:\c" and each further "\c" up to 257 characters: 127 levels, one file each.
    EXPECT_EQ(walk.run.files.size(), 127u);
}

// The walk holds its directories on the heap, so its stack does not grow
// with depth: the deepest walk runs in the 128 KiB that many hosts give their
// threads, under the sanitizers too.
constexpr std::size_t kSmallStackBytes = 128 << 10;

TEST_F(HostileTreeTest, TheDeepestWalkRunsOnASmallThreadStack) {
    DeepWalk walk{tree_.drivePath("c"), {}};
    ASSERT_TRUE(platform::testsupport::runOnThreadWithStack(kSmallStackBytes, walkDeep, &walk));
    EXPECT_EQ(walk.run.result, 0);
    EXPECT_EQ(walk.run.files.size(), 127u);
}

// The walk reports what it lists, names that are not UTF-8 included, and a
// checksum reaches each of those files through its drive-form name.
TEST_F(HostileTreeTest, FilesWithUnusualNamesAreReadForTheirChecksums) {
    // Each file under names/ holds its own name; list the CRC-32 of each.
    std::vector<std::uint32_t> crcs;
    std::vector<std::string> contents;
    for (const TreeEntry& entry : listing(tree_)) {
        if (entry.path.rfind("names/", 0) != 0) continue;
        crcs.push_back(referenceCrc32(entry.path.substr(6)));
    }
    ASSERT_EQ(crcs.size(), 13u);
    FsSignatureLists lists{};
    lists.crc32 = {crcs.data(), crcs.data() + crcs.size(), crcs.data() + crcs.size()};
    ProviderFixture fixture;
    fixture.configure(FsConfig::kPlainColumns | FsConfig::kColumnCrc32, &lists);
    TestQuery query;
    query.scan(tree_.drivePath("names"), true);
    EXPECT_EQ(fixture.run(query).files.size(), 13u);
}

// What an unprivileged user's walk gives: the unreadable directory is traced
// and left out, its sibling directories are complete, and the result is 0.
struct UnreadableRun {
    TempTree* tree;
    std::vector<std::u16string> expected;
};

int walkAsUnprivileged(void* context) {
    auto* run = static_cast<UnreadableRun*>(context);
    ProviderFixture fixture;
    TestQuery query;
    query.scan(run->tree->drivePath(), true);
    const QueryRun result = fixture.run(query);
    if (result.result != 0) return 1;
    if (reportedFiles(result.files) != run->expected) return 2;
    if (result.tracedCount("::fs_scan - invalid file handle. Error 5 opening") != 1) return 3;
    return 0;
}

TEST(UnreadableDirectoryTest, IsTracedAndLeftOutAndTheRestIsReported) {
    TempTree tree;
    tree.makeFile("before/a.txt");
    tree.makeFile("locked/inside.txt");
    tree.makeFile("locked/sub/deeper.txt");
    tree.makeFile("zafter/z.txt");
    ScopedDrives drives(tree.driveEntry());
    std::vector<TreeEntry> entries;
    ASSERT_TRUE(platform::testsupport::listTree(tree.root().string(), entries));
    UnreadableRun run{&tree, expectedFiles(tree.drivePath(), entries, {"locked"})};
    ASSERT_EQ(run.expected.size(), 2u);

    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    for (const char* directory : {"", "before", "zafter"}) fs::permissions(tree.native(directory), open);
    for (const char* file : {"before/a.txt", "zafter/z.txt"}) {
        fs::permissions(tree.native(file), fs::perms::owner_read | fs::perms::others_read);
    }
    fs::permissions(tree.native("locked"), fs::perms::none);
    int outcome = -1;
    if (platform::testsupport::ignoresPermissions()) {
        outcome = platform::testsupport::runUnprivileged(walkAsUnprivileged, &run);
        if (outcome < 0) GTEST_SKIP() << "cannot run as an unprivileged user here";
    } else {
        outcome = walkAsUnprivileged(&run);
    }
    EXPECT_EQ(outcome, 0) << "1: result not 0, 2: files differ, 3: no trace of the unreadable directory";
}

}  // namespace
