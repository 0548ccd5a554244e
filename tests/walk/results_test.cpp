// Result codes of a query (a listing failing midway, the time budget), the
// once-per-thread WOW64 step, and queries on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "fscommon/drives/wow64helper.h"
#include "platform/seam.h"
#include "textconv.h"
#include "walktesting.h"

using namespace fscommon;

namespace {

using Names = std::vector<std::string>;

// Members are built in the order they are declared: drives_ takes its entry from tree, so tree has
// to stay above it, and it is destroyed after it.
class ResultTest : public ::testing::Test {
protected:
    ResultTest() : drives_(tree.driveEntry()) {
        tree.makeFile("abad/1.txt");
        tree.makeFile("abad/2.txt");
        tree.makeFile("abad/3.txt");
        tree.makeFile("good/g.txt");
        tree.makeFile("zlast/z.txt");
    }

    // Listings are matched by the end of their pattern, so "abad" becomes "abad\*". Call it before
    // the query runs.
    void failListingsOf(const std::string& directory) { failListingsMidway(seam_, toUtf16(directory) + u"\\*"); }

    TempTree tree;
    ScopedDrives drives_;
    platform::ScopedOperations seam_;
    ProviderFixture fixture;
};

TEST_F(ResultTest, ListingFailingMidwayReportsTheRestAndReturnsOne) {
    failListingsOf("abad");
    TestQuery query;
    query.scan(at(tree), true);
    const QueryRun run = fixture.run(query);
    EXPECT_EQ(run.result, 1);
    // The failing directory gave only its "." entry; every other directory is complete.
    EXPECT_EQ(run.relativeNames(tree), (Names{"good/g.txt", "zlast/z.txt"}));
    EXPECT_TRUE(run.traced("::fs_scan - FindNextFile error. Error is 5\n"));
    // One failure line for the whole scan entry, though two of its directories were listed in
    // full.
    EXPECT_EQ(run.tracedCount("] failed -> 1\n"), 1);
}

TEST_F(ResultTest, AnEarlierFailedEntryStillMakesTheQueryFail) {
    failListingsOf("abad");
    // Both orders matter: with the failing entry first, the success of "good" that follows must
    // not replace the 1 with a 0.
    for (const bool failingFirst : {true, false}) {
        TestQuery query;
        if (failingFirst) {
            query.scan(at(tree, "abad"), true).scan(at(tree, "good"), true);
        } else {
            query.scan(at(tree, "good"), true).scan(at(tree, "abad"), true);
        }
        const QueryRun run = fixture.run(query);
        EXPECT_EQ(run.result, 1) << failingFirst;
        EXPECT_EQ(run.tracedCount("] failed -> 1\n"), 1);
    }
}

// A clock that runs 5 ms on at every reading.
std::atomic<std::uint32_t> gTicks{1000};
// fetch_add returns the value before the addition, so readings go 1000, 1005, 1010. The operations
// table takes a plain function pointer, hence a global counter.
std::uint32_t racingTicks() { return gTicks.fetch_add(5); }

TEST_F(ResultTest, BudgetRunningOutInADeepTreeStopsEveryWalk) {
    // Each level spends one reading of the clock: the budget ends about level 50 of 60.
    std::string deep = "chain";
    for (int i = 0; i < 60; ++i) {
        deep += "/x";
        tree.makeFile(deep + "/a" + std::to_string(i) + ".txt");  // names vary, so do listing orders
    }
    seam_->getTickCount = &racingTicks;
    TestQuery query;
    query.scan(at(tree, "chain"), true).scan(at(tree, "zlast"), true);
    // 250 ms at 5 ms a reading is 50 readings, fewer than the 60 levels of the chain.
    const QueryRun run = fixture.run(query, 250);
    EXPECT_EQ(run.result, 2);
    EXPECT_GT(run.files.size(), 0u);
    EXPECT_LT(run.files.size(), 60u);
    // The second entry comes after the budget is spent, so nothing of it may appear.
    for (const auto& name : run.relativeNames(tree)) EXPECT_NE(name, "zlast/z.txt");
    EXPECT_EQ(run.tracedCount("] failed -> 2\n"), 1);
}

TEST_F(ResultTest, RedirectionIsTurnedOffOnceOnEachQueryingThread) {
    fakeWow64CountingDisables(seam_);
    // Clears what earlier tests in this process left behind; otherwise this thread could already
    // count as done.
    Wow64Helper::resetForTesting();

    TestQuery query;
    query.scan(at(tree, "good"), true);
    EXPECT_EQ(fixture.run(query).result, 0);
    const QueryRun second = fixture.run(query);
    EXPECT_EQ(second.tracedCount("Wow64DisableWow64FsRedirection"), 0);
    std::thread other([&] {
        RecordingVisitor visitor;
        TestQuery own;
        own.scan(at(tree, "good"), true);
        fixture.provider().executeQuery(&visitor, &own, nullptr, 100000);
    });
    // The join comes before the counts are read, so the other thread's call is complete.
    other.join();
    const std::map<std::thread::id, int> calls = wow64DisableCalls();
    EXPECT_EQ(calls.size(), 2u);
    // This thread ran two queries and still has a count of 1.
    for (const auto& [thread, count] : calls) EXPECT_EQ(count, 1);
    Wow64Helper::resetForTesting();
}

TEST_F(ResultTest, EightThreadsAtOnceEachGetTheWholeAnswer) {
    for (int i = 0; i < 40; ++i)
        tree.makeFile("many/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin", "x");
    TestQuery reference;
    reference.scan(at(tree), true).filter(u"[FILENAME] != {\"3.txt\"}");
    const Names expected = fixture.run(reference).relativeNames(tree);
    // 40 files under "many" and 5 from the fixture, less abad/3.txt, which the filter drops.
    ASSERT_EQ(expected.size(), 44u);

    // Sized before the threads start, so each thread writes its own element and needs no lock.
    std::vector<Names> answers(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                TestQuery query;
                query.scan(at(tree), true).filter(u"[FILENAME] != {\"3.txt\"}");
                RecordingVisitor visitor;
                QueryRun run;
                run.result = fixture.provider().executeQuery(&visitor, &query, nullptr, 0x7FFFFFFF);
                run.files = visitor.files();
                answers[t] = run.relativeNames(tree);
                // A wrong answer ends the rounds at once, so it stays in answers[t] for the check
                // after the joins instead of being overwritten by a later round.
                if (run.result != 0 || answers[t] != expected) return;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(answers[t], expected) << "thread " << t;
}

}  // namespace
