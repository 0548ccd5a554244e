// Sixteen threads running queries at once, on two providers, with checksums,
// signature lists, a filter and names long enough for heap texts: each thread
// gets the same, complete answer every time. Run under the thread sanitizer
// (preset tsan) this also shows the queries share nothing unguarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

#include "base/heap_stats.h"
#include "referencecrc32.h"
#include "walktesting.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 4;

TEST(ConcurrencyTest, SixteenThreadsAtOnceEachGetTheWholeAnswer) {
    TempTree tree;
    std::vector<std::u16string> expected;
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 15; ++f) {
            const std::string directory = "t" + std::to_string(d % 4) + "/d" + std::to_string(d);
            const std::string name = (f == 0 ? std::string(150, 'n') : "f" + std::to_string(f)) + ".bin";
            const bool wanted = f % 2 == 0;
            tree.makeFile(directory + "/" + name, wanted ? "wanted" : "other" + std::to_string(f));
            if (wanted) expected.push_back(at(tree, directory + "\\" + name));
        }
    }
    for (auto& name : expected) std::replace(name.begin(), name.end(), u'/', u'\\');
    std::sort(expected.begin(), expected.end());
    ScopedDrives drives(tree.driveEntry());

    std::uint32_t crc = referenceCrc32("wanted");
    FsSignatureLists lists{};
    lists.crc32 = {&crc, &crc + 1, &crc + 1};
    const FsConfig config{&lists, FsConfig::kAllColumns};
    FsProvider* providers[] = {createProvider(nullptr), createProvider(nullptr)};
    for (FsProvider* provider : providers) provider->configure(&config);

    // Sixteen threads, started together, each running its queries.
    const auto runThreads = [&](int batch) {
        std::vector<std::vector<std::u16string>> answers(kThreads);
        std::vector<int> wrong(kThreads, 0);
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int round = 0; round < kRounds; ++round) {
                    TestQuery query;
                    query.scan(at(tree), true).filter(u"[FILENAME] == {\"*.bin\", \"*.dat\"} && [SIZE] >= 0");
                    RecordingVisitor visitor;
                    const int result = providers[t % 2]->executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
                    std::vector<std::u16string> names = visitor.fullNames();
                    std::sort(names.begin(), names.end());
                    if (result != 0 || names != expected) ++wrong[t];
                    answers[t] = std::move(names);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(wrong[t], 0) << "batch " << batch << ", thread " << t;
            EXPECT_EQ(answers[t], expected) << "batch " << batch << ", thread " << t;
        }
    };

    // The first batch starts with nothing built yet (drive table, the file
    // information's drive list, the thread marks), so those are built by
    // threads racing; the text heap's count is taken after it, since the
    // drive list of the file information lives for the process.
    runThreads(1);
    const std::int64_t textBlocks = zelmHeapStats().liveBlocks;
    runThreads(2);
    for (FsProvider* provider : providers) delete provider;

    EXPECT_EQ(expected.size(), 40u * 8);
    EXPECT_EQ(zelmHeapStats().liveBlocks, textBlocks);
}

}  // namespace
