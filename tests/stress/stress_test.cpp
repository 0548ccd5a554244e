// Long runs that a person starts (tests/stress/run-stress.sh), not part of
// the suite: the reliability cases at full size. Sizes come from the
// environment so a quick try and the recorded run use the same code:
//   FSCANNER_STRESS_FILES    files in the one wide directory (1,000,000)
//   FSCANNER_STRESS_QUERIES  queries of the soak (10,000)
//   FSCANNER_STRESS_SECONDS  seconds of change under running queries (60)
// Each test prints its figures on a line starting with "figures:".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <set>
#include <thread>

#include "base/heap_stats.h"
#include "expectedfiles.h"
#include "failingheap.h"
#include "platform/testsupport/trees.h"
#include "referencecrc32.h"
#include "treechurn.h"
#include "walktesting.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Otherwise the leading decimal number counts, so
// "500" gives 500 and text that starts with no number gives 0.
long setting(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? std::strtol(value, nullptr, 10) : fallback;
}

// A steady clock, so setting the machine's time during a long run does not bend the figures.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The files of the wide directory are named f0, f1, ...: a visitor that
// marks each index seen keeps memory to a bit a file, so the resident figure
// is the provider's own.
long indexOf(const std::u16string& name) {
    // A lone "f" has no digits and is refused like any other foreign name, with -1.
    if (name.size() < 2 || name[0] != u'f') return -1;
    long index = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < u'0' || name[i] > u'9') return -1;
        // "f12" goes from 0 to 1 to 12.
        index = index * 10 + (name[i] - u'0');
    }
    return index;
}

// Puts each call into exactly one of three counts: a first sight, a repeat, or a stranger, which
// is a file from another directory or with a name outside f0 ... f<count - 1>. The test reads the
// counts directly once the query is over.
class IndexVisitor : public FsFileVisitor {
public:
    // `directory` must be spelled as the provider gives paths, with the backslash at its end, or
    // every file counts as a stranger.
    IndexVisitor(std::u16string directory, long count) : seen(count, false), directory_(std::move(directory)) {}
    int visitFile(FsFileInfo* info) override {
        const long index = info->name != nullptr ? indexOf(info->name) : -1;
        // The null check has to come before the comparison, and the range check before `seen` is
        // indexed in the next branch. A missing name has index -1 and ends here too.
        if (info->path == nullptr || directory_ != info->path || index < 0 || index >= static_cast<long>(seen.size())) {
            ++strangers;
        } else if (seen[index]) {
            ++twice;
        } else {
            seen[index] = true;
            ++reported;
        }
        return 0;
    }
    std::vector<bool> seen;
    long reported = 0, twice = 0, strangers = 0;

private:
    std::u16string directory_;
};

// Makes the files, proves by a separate listing that they are all there, then walks them once for
// each column mask. The listing comes first so that a wrong count later can be put down to the
// walk.
TEST(StressTest, OneDirectoryOfAMillionFiles) {
    const long count = setting("FSCANNER_STRESS_FILES", 1000000);
    TempTree tree;
    tree.makeDirectory("wide");
    const std::string directory = tree.native("wide").string();
    auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        std::FILE* file = std::fopen((directory + "/f" + std::to_string(i)).c_str(), "wb");
        ASSERT_NE(file, nullptr) << i;
        // With the default count this gives 1000 files of one byte; the rest are empty.
        if (i % 1000 == 0) std::fputs("x", file);  // some files with a byte to read
        std::fclose(file);
    }
    const double made = secondsSince(start);
    {
        // The independent listing holds exactly f0 ... f<count - 1>.
        std::vector<platform::testsupport::TreeEntry> entries;
        ASSERT_TRUE(platform::testsupport::listTree(tree.root().string(), entries));
        // The one entry more is the directory "wide" itself.
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(count) + 1);
        std::vector<bool> listed(count, false);
        for (const auto& entry : entries) {
            if (entry.directory) continue;
            // The first five characters are "wide/"; the rest is the file's name.
            const long index = indexOf(expectedfiles::driveFormName(entry.path.substr(5)));
            // Distinct indexes, all below `count`, and as many of them as there are files:
            // together with the size check above, no index can be absent.
            ASSERT_TRUE(index >= 0 && index < count && !listed[index]) << entry.path;
            listed[index] = true;
        }
    }

    ScopedDrives drives(tree.driveEntry());
    FsProvider* provider = createProvider(nullptr);
    for (const std::uint32_t mask : {FsConfig::kPlainColumns, FsConfig::kAllColumns}) {
        const FsConfig config{nullptr, mask};
        provider->configure(&config);
        TestQuery query;
        query.scan(at(tree, "wide"), true);
        // A new visitor for each mask, so the marks of the first walk do not make every file of
        // the second a repeat. It allocates its marks before the resident size is read, which
        // keeps them out of the growth.
        IndexVisitor visitor(at(tree, "wide\\"), count);
        const long long residentBefore = platform::testsupport::residentBytes();
        start = Clock::now();
        int result = -1;
        {
            // The block ends the watchdog with the query, so its half hour covers the walk alone
            // and not the making of the files.
            expectedfiles::Watchdog watchdog(1800s);
            result = provider->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
        }
        const double walked = secondsSince(start);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(visitor.reported, count);
        EXPECT_EQ(visitor.twice, 0);
        EXPECT_EQ(visitor.strangers, 0);
        std::printf(
            "figures: %ld files in one directory (made in %.1f s), column mask 0x%X: %ld reported once each "
            "in %.2f s (%.0f files/s), resident %+lld kB during the walk\n",
            count, made, mask, visitor.reported, walked, static_cast<double>(count) / walked,
            (platform::testsupport::residentBytes() - residentBefore) / 1024);
    }
    delete provider;
}

// Asks one provider the same question thousands of times. Each answer must equal the first, and
// after each the counts of live objects and texts must be back at their values from before the
// loop.
TEST(StressTest, SoakOfManyQueries) {
    const long queries = setting("FSCANNER_STRESS_QUERIES", 10000);
    TempTree tree;
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 10; ++f) {
            const std::string stem = f == 0 ? std::string(140, 'L') : "f" + std::to_string(f);
            // Directories where d % 3 is 0 hold four wanted files (f = 0, 3, 6, 9) and the others
            // three, so ten of each kind make 40 + 30 + 30 = 100.
            tree.makeFile("d" + std::to_string(d / 10) + "/e" + std::to_string(d) + "/" + stem + ".txt",
                          (d + f) % 3 == 0 ? "wanted" : "other" + std::to_string(d * 10 + f));
        }
    }
    ScopedDrives drives(tree.driveEntry());
    std::uint32_t crc = referenceCrc32("wanted");
    FsSignatureLists lists{};
    // A list of one value: the first pointer is at it, the other two just past it.
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    const FsConfig config{&lists, FsConfig::kAllColumns};
    FsProvider* provider = createProvider(nullptr);
    provider->configure(&config);
    // The query and the visitor die inside the call, so only the returned names stay allocated. A
    // failed query gives an empty list, which can never equal the 100 names expected.
    const auto answer = [&] {
        TestQuery query;
        // All 300 files pass this filter; the CRC-32 list is what narrows them to 100.
        query.scan(at(tree), true).filter(u"[FILENAME] == {\"*.txt\", \"*.log\"} && [SIZE] > 0");
        RecordingVisitor visitor;
        const int result = provider->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
        return result == 0 ? visitor.fullNames() : std::vector<std::u16string>{};
    };
    // This first query also comes before the baselines below, so whatever the provider sets up
    // once and keeps is not taken for a leak.
    const std::vector<std::u16string> expected = answer();
    ASSERT_EQ(expected.size(), 100u);

    const ZelmHeapStats texts = zelmHeapStats();
    // `expected` is alive already and stays so, which makes its blocks part of the baseline.
    const long objects = failingheap::liveBlocks();
    long long residentAfterSettling = 0;
    long wrong = 0, objectLeaks = 0, textLeaks = 0;
    const auto start = Clock::now();
    for (long i = 1; i <= queries; ++i) {
        // The names are compared in the order received, so a change of order counts as wrong. The
        // temporary answer is freed at the end of this statement, before the next line counts
        // blocks.
        wrong += answer() != expected ? 1 : 0;
        objectLeaks += failingheap::liveBlocks() != objects ? 1 : 0;
        textLeaks += zelmHeapStats().liveBlocks != texts.liveBlocks ? 1 : 0;
        // Resident memory may grow while caches and the allocator fill, so the figure to compare
        // with is taken at query 200, or at the last one of a shorter run.
        if (i == std::min(queries, 200L)) residentAfterSettling = platform::testsupport::residentBytes();
    }
    const double elapsed = secondsSince(start);
    // Read while the provider still lives, like the earlier figure, so that the two can be
    // compared.
    const long long residentAtEnd = platform::testsupport::residentBytes();
    delete provider;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(objectLeaks, 0);
    EXPECT_EQ(textLeaks, 0);
    EXPECT_EQ(zelmHeapStats().liveBytes, texts.liveBytes);
    std::printf(
        "figures: %ld queries of 300 files (100 reported) in %.1f s; after each, %ld queries with objects "
        "left over and %ld with texts; resident %lld kB after 200 queries, %lld kB at the end\n",
        queries, elapsed, objectLeaks, textLeaks, residentAfterSettling / 1024, residentAtEnd / 1024);
}

// Files that come and go may be in an answer or not. What each query owes is to succeed, to report
// no name twice and to include every file that stays.
TEST(StressTest, QueriesWhileTheTreeChanges) {
    const long seconds = setting("FSCANNER_STRESS_SECONDS", 60);
    TempTree tree;
    const std::set<std::string> staying = makeStayingFiles(tree, 50, 40);
    ScopedDrives drives(tree.driveEntry());
    ProviderFixture fixture;
    fixture.configure(FsConfig::kAllColumns);
    // Declared after the tree and the fixture, so it is destroyed before them and the directory is
    // not removed under it.
    TreeChurn churn(tree, 2, 50, 40);
    long queries = 0, failures = 0;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    {
        // The time is looked at only between queries, and the last one may run past the end: a run
        // of 60 s gets 660 s.
        expectedfiles::Watchdog watchdog(std::chrono::seconds(seconds + 600));
        while (Clock::now() < until) {
            TestQuery query;
            query.scan(at(tree), true);
            const QueryRun run = fixture.run(query);
            ++queries;
            const auto reported = run.relativeNames(tree);
            std::size_t stayingSeen = 0;
            // adjacent_find compares neighbours only, so this needs the names sorted.
            bool twice = std::adjacent_find(reported.begin(), reported.end()) != reported.end();
            // Adds 1 for a staying name and 0 for another. With no doubles, the sum reaches
            // staying.size() only if every staying file was reported.
            for (const std::string& name : reported) stayingSeen += staying.count(name);
            if (run.result != 0 || twice || stayingSeen != staying.size()) ++failures;
        }
    }
    // Stopped before the changes are read for the figures, so the number printed is final.
    churn.stop();
    EXPECT_EQ(failures, 0);
    std::printf("figures: %ld queries over %ld s while two threads made %ld changes; %ld queries wrong\n", queries,
                seconds, churn.changes(), failures);
}

TEST(StressTest, SixteenThreadsOverALargerTree) {
    TempTree tree;
    std::vector<std::u16string> expected;
    // 200 directories of 50 files, spread over t0 ... t9; the even half of the 10,000 holds
    // "wanted", so 5,000 are expected.
    for (int d = 0; d < 200; ++d) {
        for (int f = 0; f < 50; ++f) {
            const std::string path = "t" + std::to_string(d % 10) + "/d" + std::to_string(d) + "/f" +
                                     std::to_string(f) + (f % 7 == 0 ? std::string(130, 'x') : "") + ".bin";
            tree.makeFile(path, f % 2 == 0 ? "wanted" : "other");
            if (f % 2 == 0) {
                std::u16string name = at(tree, path);
                // `path` was built with '/', while reported names have backslashes.
                std::replace(name.begin(), name.end(), u'/', u'\\');
                expected.push_back(name);
            }
        }
    }
    std::sort(expected.begin(), expected.end());
    ScopedDrives drives(tree.driveEntry());
    std::uint32_t crc = referenceCrc32("wanted");
    FsSignatureLists lists{};
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    const FsConfig config{&lists, FsConfig::kAllColumns};
    FsProvider* provider = createProvider(nullptr);
    provider->configure(&config);

    constexpr int kThreads = 16, kRounds = 20;
    // Each thread writes only its own element, so no lock is needed; the main thread reads them
    // after the joins.
    std::vector<int> wrong(kThreads, 0);
    // Holds every thread until the sixteenth has arrived, so that the first queries run at once
    // rather than one after another as the threads are created.
    std::latch begin(kThreads);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t) {
        // `t` is copied because the loop changes it while the threads run; everything else is
        // shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            begin.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                TestQuery query;
                query.scan(at(tree), true).filter(u"[FILENAME] == {\"*.bin\"} && [SIZE] >= 0");
                RecordingVisitor visitor;
                const int result = provider->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
                std::vector<std::u16string> names = visitor.fullNames();
                std::sort(names.begin(), names.end());
                // Both lists are sorted, so a missing, an extra or a doubled file makes them
                // differ, whatever order the walk took.
                if (result != 0 || names != expected) ++wrong[t];
            }
        });
    }
    // The provider may be deleted only when no thread can still be inside a query.
    for (std::thread& thread : threads) thread.join();
    const double elapsed = secondsSince(start);
    delete provider;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    std::printf("figures: %d threads x %d queries of 10,000 files (%zu reported) in %.1f s, each answer complete\n",
                kThreads, kRounds, expected.size(), elapsed);
}

}  // namespace
