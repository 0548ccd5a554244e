// Walks of a tree whose parts are swapped while they run, by the walk of one
// thread and by the shared query on eight and fifteen: a directory renamed
// away and a link to a tree outside put in its place; files renamed over by
// others of another size; a name that is now a FIFO and now a regular file.
// Nothing outside the tree is reported or read, and every record's size, kind
// and digest describe one file. The swaps race with the walks: each test runs
// queries for a bounded time and holds on every one of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fscanner/fsfiledetails.h"
#include "platform/testsupport/testsupport.h"
#include "referencecrc32.h"
#include "sharedrun.h"
#include "textconv.h"
#include "treechurn.h"
#include "walktesting.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `step` over and over on a thread of its own until destroyed.
class Swapper {
public:
    explicit Swapper(std::function<void()> step)
        : thread_([this, step = std::move(step)] {
              while (!stopping_.load()) {
                  step();
                  ++swaps_;
              }
          }) {}
    ~Swapper() {
        stopping_.store(true);
        thread_.join();
    }
    long swaps() const { return swaps_.load(); }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// The files each query reported, by the walk of one thread (n even) or by
// the shared query on eight or fifteen threads.
std::vector<VisitedFile> runEither(ProviderFixture& fixture, TestQuery& query, int n) {
    if (n % 2 == 0) return fixture.run(query).files;
    return runShared(fixture.provider(), query, {n % 4 == 1 ? 8 : 15}).files;
}

constexpr std::size_t kBig = (1u << 20) + 4096;  // left for later by the shared walk

TEST(RacingSwapTest, ALinkSwappedIntoThePathNeverLeadsOutOfTheTree) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "links need privileges on Windows";
    TempTree tree, outside{'O'};
    for (int d = 0; d < 60; ++d) {
        const std::string sub = "sub" + std::to_string(100 + d);
        for (int f = 0; f < 5; ++f) {
            tree.makeFile("d/" + sub + "/in" + std::to_string(f) + ".txt", "in");
            outside.makeFile(sub + "/out" + std::to_string(f) + ".txt", "out");
        }
        if (d < 6) {
            tree.makeFile("d/" + sub + "/big.bin", std::string(kBig, 'i'));
            outside.makeFile(sub + "/big.bin", std::string(kBig, 'o'));
        }
    }
    const std::uint32_t inside = referenceCrc32(std::string(kBig, 'i'));
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    ASSERT_EQ(fsRequestDigests(&fixture.provider(), kFsDigestCrc32), 0);
    const fs::path d = tree.native("d"), away = tree.native("d.away");
    Swapper swapper([&] {
        std::error_code error;
        fs::rename(d, away, error);
        fs::create_directory_symlink(outside.root(), d, error);
        std::this_thread::sleep_for(300us);
        fs::remove(d, error);
        fs::rename(away, d, error);
        std::this_thread::sleep_for(300us);
    });
    queryWhileChanging([&](int n) {
        TestQuery query;
        query.scan(at(tree), true);
        for (const VisitedFile& file : runEither(fixture, query, n)) {
            EXPECT_EQ(toUtf8(file.name).rfind("out", 0), std::string::npos) << toUtf8(file.fullName());
            if (file.name == u"big.bin" && file.details.computed != 0) {
                EXPECT_EQ(file.details.crc32, inside) << "read outside the tree: " << toUtf8(file.fullName());
            }
        }
    });
    EXPECT_GT(swapper.swaps(), 10);
    fsRequestDigests(&fixture.provider(), 0);
}

TEST(RacingSwapTest, AFileRenamedOverOrTurnedIntoAFifoGivesNoDigestOfAnotherFile) {
    if (!platform::testsupport::usesDriveTable()) GTEST_SKIP() << "no FIFOs or renames over open files here";
    TempTree tree, staging{'S'};
    // Two versions of a file of different sizes, linked into the tree's
    // place by a rename over it, so that each swap makes no bytes.
    const std::string small(kBig, 'a'), large(kBig + 200000, 'b');
    staging.makeFile("small", small);
    staging.makeFile("large", large);
    staging.makeFile("regular", "regular");
    ASSERT_TRUE(platform::testsupport::makeFifo(staging.native("fifo").string()));
    constexpr int kFiles = 12;
    for (int f = 0; f < kFiles; ++f) {
        fs::create_hard_link(staging.native("small"), tree.native("f" + std::to_string(f)));
    }
    fs::create_hard_link(staging.native("regular"), tree.native("p"));
    const std::uint32_t smallCrc = referenceCrc32(small), largeCrc = referenceCrc32(large);
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    ASSERT_EQ(fsRequestDigests(&fixture.provider(), kFsDigestCrc32 | kFsDigestMd5), 0);
    int turn = 0;
    Swapper swapper([&] {
        std::error_code error;
        const bool toLarge = (turn++ / kFiles) % 2 == 0;
        // A spare name of its own for each swap, so that one that failed
        // leaves nothing for the next to rename.
        const fs::path spareFile = staging.native("spare-f"), spareP = staging.native("spare-p");
        fs::remove(spareFile, error);
        fs::remove(spareP, error);
        fs::create_hard_link(staging.native(toLarge ? "large" : "small"), spareFile, error);
        fs::rename(spareFile, tree.native("f" + std::to_string(turn % kFiles)), error);
        fs::create_hard_link(staging.native(turn % 2 == 0 ? "fifo" : "regular"), spareP, error);
        fs::rename(spareP, tree.native("p"), error);
        std::this_thread::sleep_for(100us);
    });
    queryWhileChanging([&](int n) {
        TestQuery query;
        query.scan(at(tree), true);
        for (const VisitedFile& file : runEither(fixture, query, n)) {
            const std::string name = toUtf8(file.name);
            if (file.details.kind != kFsFileKindRegular) {
                EXPECT_EQ(file.details.computed, 0u) << name << ": the digests of what took its name";
                continue;
            }
            if (file.details.computed == 0) continue;  // said to be another file now, or changed
            if (name == "p") {
                EXPECT_EQ(file.size, 7) << "p";
                continue;
            }
            EXPECT_EQ(file.details.crc32, static_cast<std::uint64_t>(file.size) == kBig ? smallCrc : largeCrc)
                << name << ": a size of one file and the digest of another";
        }
    });
    EXPECT_GT(swapper.swaps(), 10);
    fsRequestDigests(&fixture.provider(), 0);
}

}  // namespace
