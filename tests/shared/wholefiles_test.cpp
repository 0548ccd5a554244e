// Small files read whole, many in one io_uring submission, against the same
// walk reading each as a stream: the same records, digests and read results,
// for the walk of one thread and for eight threads of the shared query.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fscanner/fsfiledetails.h"
#include "platform/posix/wholefiles.h"
#include "platform/testsupport/testsupport.h"
#include "sharedrun.h"
#include "textconv.h"
#include "walktesting.h"

namespace {

namespace fs = std::filesystem;

// Two lower-case digits for each byte, the high four bits first: 0x0A gives "0a".
std::string hex(const std::uint8_t* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Each record as a line: name, size, what was computed and read, the digests.
std::vector<std::string> linesOf(const std::vector<VisitedFile>& files, const TempTree& tree) {
    std::vector<std::string> lines;
    for (const VisitedFile& file : files) {
        // The root's drive form is cut off the front, so a line starts with the name inside the
        // tree. Every name has to begin with that root: substr only counts characters, and throws
        // if the name is shorter.
        std::u16string name = file.fullName().substr(tree.drivePath().size());
        lines.push_back(toUtf8(name) + " " + std::to_string(file.size) + " " + std::to_string(file.details.kind) + " " +
                        std::to_string(file.details.computed) + " " + std::to_string(file.details.readResult) + " " +
                        std::to_string(file.details.crc32) + " " + std::to_string(file.details.q32) + " " +
                        hex(file.details.md5, 16) + " " + hex(file.details.sha256, 32) + " " +
                        hex(file.details.sha1, 20));
    }
    // Threads of the shared query report in no fixed order, so the lines are sorted before they
    // are compared. Doubles stay in, and a file reported twice still shows as a difference.
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(WholeFilesTest, TheRingReadsWhatTheStreamsReadFileForFile) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "io_uring is Linux's";
    TempTree tree;
    // The fixed seed gives the same sizes and bytes on every run.
    std::mt19937 random(41);
    for (int i = 0; i < 300; ++i) {
        // Files 0, 50, ... 250 get 70000 to 78999 bytes, the other 294 get 0 to 8999.
        const std::size_t size = i % 50 == 0 ? 70000 + random() % 9000 : random() % 9000;  // some above the limit
        std::string content(size, '\0');
        for (char& c : content) c = static_cast<char>(random());
        tree.makeFile("d" + std::to_string(i % 7) + "/f" + std::to_string(i), content);
    }
    tree.makeFile("d0/empty", "");
    // The link's target is relative to its own directory: file 1 went to d1, since 1 % 7 is 1.
    fs::create_symlink("f1", tree.native("d1/tof1"));
    // Nobody writes to this FIFO, so a walk that opened it for reading in the ordinary blocking
    // way would hang here.
    ASSERT_TRUE(platform::testsupport::makeFifo(tree.native("d2/pipe").string()));
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    ASSERT_EQ(fsRequestDigests(&fixture.provider(), kFsDigestAll), 0);
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "eight threads" : "one thread");
        std::vector<std::string> byWay[2];
        for (const bool ring : {true, false}) {
            platform::posix::allowRing(ring);
            // The counter runs on from query to query, so each way is judged by how much it grew.
            const std::uint64_t before = platform::posix::filesReadByRing();
            TestQuery query;
            query.scan(at(tree), true);
            const std::vector<VisitedFile> files =
                shared ? runShared(fixture.provider(), query, {8}).files : fixture.run(query).files;
            byWay[ring ? 0 : 1] = linesOf(files, tree);
            const std::uint64_t read = platform::posix::filesReadByRing() - before;
            if (ring) {
                // The bound is far below the 303 entries because some go by stream even with the
                // ring allowed, such as the large files.
                EXPECT_GT(read, 100u) << "the ring read no file: the test compares nothing";
            } else {
                EXPECT_EQ(read, 0u);
            }
        }
        // 300 numbered files, the empty one, the link and the FIFO. Without this count, two lists
        // lacking the same file would pass as equal.
        EXPECT_EQ(byWay[0].size(), 303u);
        EXPECT_EQ(byWay[0], byWay[1]);
    }
    // The switch outlives this test, so it is put back for the tests that follow in the same
    // process.
    platform::posix::allowRing(true);
    fsRequestDigests(&fixture.provider(), 0);
}

// Files that are not in the page cache are not waited for in the ring, which
// starts no worker thread of its own for them: the streams read them, on the
// walking thread, and every record is whole.
TEST(WholeFilesTest, FilesNotInThePageCacheAreReadAsStreamsAndTheRingStartsNoThread) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "io_uring is Linux's";
    TempTree tree;
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "cold/f" + std::to_string(i);
        tree.makeFile(name, std::string(3000 + i, static_cast<char>('a' + i % 26)));
        paths.push_back(tree.native(name).string());
    }
    // Dropping starts only when all 64 files are written.
    for (const std::string& path : paths) {
        if (!platform::testsupport::dropFromPageCache(path))
            GTEST_SKIP() << "cannot drop " << path << " from the cache";
    }
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    ASSERT_EQ(fsRequestDigests(&fixture.provider(), kFsDigestMd5), 0);
    platform::posix::allowRing(true);
    TestQuery query;
    query.scan(at(tree), true);
    const std::uint64_t before = platform::posix::filesReadByRing();
    const std::vector<VisitedFile> files = fixture.run(query).files;
    // At least one file must have missed the ring: a growth of 64 means the cache was still warm,
    // 63 is enough to go on.
    EXPECT_LT(platform::posix::filesReadByRing() - before, 64u) << "every file came from the cache: nothing tested";
    ASSERT_EQ(files.size(), 64u);
    for (const VisitedFile& file : files) {
        EXPECT_EQ(file.details.readResult, 0) << toUtf8(file.fullName());
        // Equality, not a bit test: MD5 was computed and no other digest was.
        EXPECT_EQ(file.details.computed, static_cast<std::uint32_t>(kFsDigestMd5)) << toUtf8(file.fullName());
    }
    for (const std::string& name : platform::testsupport::threadNames()) {
        // The kernel names its io_uring workers with this prefix. rfind from position 0 can match
        // only at the start of a name.
        EXPECT_EQ(name.rfind("iou-wrk", 0), std::string::npos) << "an io_uring worker thread: " << name;
    }
    fsRequestDigests(&fixture.provider(), 0);
}

}  // namespace
