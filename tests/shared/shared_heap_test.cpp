// The shared query under allocation failure and its memory: operator new
// failing at its k-th call, k = 1, 2, ... until a query runs through, lands
// on whichever thread allocates then (the starting one or any of four
// working ones). Each time the failure reaches the caller of that thread's
// call as the platform allows (Linux: the standard allocation failure;
// Windows: kFsQueryOutOfMemory), the query ends on the other threads,
// fsSharedQueryEnd gives 3, and every block is given back. And the blocks a
// query holds at its peak do not grow with the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "failingheap.h"
#include "fscanner/fsconfig.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fssharedquery.h"
#include "platform/platform.h"
#include "platform/testsupport/testsupport.h"
#include "temptree.h"
#include "testquery.h"

namespace {

constexpr int kThreads = 4;

// A visitor that allocates nothing: it counts the files and the most blocks
// alive during a call. It holds each thread's first call until every
// working thread is in one or has returned from its work (or a second has
// passed), so that all of them walk at once however the threads happen to be
// scheduled: the peak is taken with all of them walking, and an allocation
// made to fail lands on any of them.
class TallyVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo*) override {
        files.fetch_add(1);
        gather();
        const long live = failingheap::liveBlocks();
        long seen = peakBlocks.load();
        while (live > seen && !peakBlocks.compare_exchange_weak(seen, live)) {
        }
        return 0;
    }

    // The calling thread's work is over.
    void workReturned() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!arrivedBefore()) ++returned_;
        allArrived_.notify_all();
    }

    std::atomic<long> files{0};
    std::atomic<long> peakBlocks{0};

private:
    bool arrivedBefore() const {
        for (int t = 0; t < arrived_; ++t) {
            if (threads_[t] == std::this_thread::get_id()) return true;
        }
        return false;
    }

    void gather() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (arrivedBefore() || arrived_ == kThreads) return;
        threads_[arrived_++] = std::this_thread::get_id();
        allArrived_.notify_all();
        allArrived_.wait_for(lock, std::chrono::seconds(1), [&] { return arrived_ + returned_ == kThreads; });
    }

    std::mutex mutex_;
    std::condition_variable allArrived_;
    std::thread::id threads_[kThreads];
    int arrived_ = 0;
    int returned_ = 0;  // threads whose work returned before they visited a file
};

struct Outcome {
    bool started = false;
    bool startThrew = false;
    int result = -1;
    int failedThreads = 0;  // work calls that threw or gave 3
    int failedThread = -1;
    long files = 0;
    long peakBlocks = 0;
};

// Blocks held, the read streams kept for later files not counted: how many
// are kept follows how many files happened to be open at once.
long liveBlocksHeld() {
    platform::testsupport::releaseKeptReadStreams();
    return failingheap::liveBlocks();
}

// The threads exist before the allocation is armed: making them allocates.
Outcome runArmed(FsProvider& provider, TestQuery& query, long failAt) {
    Outcome outcome;
    TallyVisitor visitor;
    std::atomic<FsSharedQuery*> shared{nullptr};
    std::atomic<bool> go{false};
    std::atomic<int> failed{0};
    std::atomic<int> failedThread{-1};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            FsSharedQuery* query = shared.load();
            int result = 0;
            try {
                if (query != nullptr) result = fsSharedQueryWork(query);
            } catch (const std::bad_alloc&) {
                result = kFsQueryOutOfMemory;
            }
            visitor.workReturned();
            if (result == kFsQueryOutOfMemory) {
                failed.fetch_add(1);
                failedThread.store(t);
            }
        });
    }
    failingheap::failNth(failAt);
    try {
        shared.store(fsSharedQueryStart(&provider, &visitor, &query, 0x7FFFFFFF));
    } catch (const std::bad_alloc&) {
        outcome.startThrew = true;
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    outcome.started = shared.load() != nullptr;
    if (outcome.started) outcome.result = fsSharedQueryEnd(shared.load());
    outcome.failedThreads = failed.load();
    outcome.failedThread = failedThread.load();
    outcome.files = visitor.files.load();
    outcome.peakBlocks = visitor.peakBlocks.load();
    return outcome;
}

class SharedHeapTest : public ::testing::Test {
protected:
    SharedHeapTest() : drives_(tree_.driveEntry()) {}
    ~SharedHeapTest() override { delete provider_; }

    TempTree tree_;
    ScopedDrives drives_;
    FsProvider* provider_ = createProvider(nullptr);
};

TEST_F(SharedHeapTest, AllocationFailingOnAnyThreadEndsTheQueryCleanly) {
    for (int d = 0; d < 12; ++d) {
        for (int f = 0; f < 4; ++f) {
            tree_.makeFile("d" + std::to_string(d) + "/e" + std::to_string(d % 3) + "/f" + std::to_string(f) + ".txt",
                           std::string(100 * f, 'x'));
        }
    }
    tree_.makeFile(std::string(150, 'n') + ".txt", "long name");
    const FsConfig config{nullptr, FsConfig::kAllColumns};
    provider_->configure(&config);
    // One query for every run: the record of its calls keeps one block.
    TestQuery query;
    query.scan(tree_.drivePath(), true).filter(u"[FILENAME] == \"*.txt\" && [SIZE] >= 0");
    const Outcome expected = runArmed(*provider_, query, 0);  // what lives for the process is made first
    ASSERT_EQ(expected.result, 0);
    ASSERT_EQ(expected.files, 49);

    const long liveAtFirst = liveBlocksHeld();
    bool failedOn[kThreads] = {};  // no allocation of the test's own in the loop
    long failures = 0;
    for (long k = 1; k < 100000; ++k) {
        const long liveBefore = liveBlocksHeld();
        const Outcome outcome = runArmed(*provider_, query, k);
        const bool failed = failingheap::failNth(0);
        // One block may move between a run and what the platform layer keeps
        // per thread for later queries, either way; blocks lost would add up
        // over the runs, counted at the end.
        EXPECT_NEAR(liveBlocksHeld(), liveBefore, 1) << "blocks left behind, allocation " << k;
        if (!failed) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.files, expected.files);
            break;
        }
        ++failures;
        if (outcome.started) {
            // It reached the host on exactly one working thread, and the end says so.
            EXPECT_EQ(outcome.result, kFsQueryOutOfMemory);
            EXPECT_EQ(outcome.failedThreads, 1);
            if (outcome.failedThread >= 0) failedOn[outcome.failedThread] = true;
        } else {
            EXPECT_EQ(outcome.startThrew, platform::kAllocationFailureReachesHost);
        }
        if (HasFailure()) break;
    }
    const long threadsThatFailed = std::count(std::begin(failedOn), std::end(failedOn), true);
    std::printf("[          ] %ld allocations failed in turn, on %ld working threads\n", failures, threadsThatFailed);
    EXPECT_GT(failures, 10);
    EXPECT_GT(threadsThatFailed, 1);
    // Hundreds of runs failed: a block lost in each would show here.
    EXPECT_LE(liveBlocksHeld(), liveAtFirst + kThreads) << "blocks left behind over the runs";
}

TEST_F(SharedHeapTest, TheBlocksAQueryHoldsDoNotGrowWithTheTree) {
    const auto makeTree = [&](const std::string& top, int directories) {
        for (int d = 0; d < directories; ++d) {
            for (int f = 0; f < 5; ++f) {
                tree_.makeFile(
                    top + "/d" + std::to_string(d % 10) + "/e" + std::to_string(d) + "/f" + std::to_string(f), "x");
            }
        }
    };
    // Both wide enough for every thread to work.
    makeTree("small", 100);
    makeTree("large", 2000);
    const auto peak = [&](const std::string& top) {
        TestQuery query;
        query.scan(tree_.drivePath(top), true);
        const long before = liveBlocksHeld();
        const Outcome outcome = runArmed(*provider_, query, 0);
        EXPECT_EQ(outcome.result, 0);
        return outcome.peakBlocks - before;
    };
    peak("small");  // what lives for the process is made first
    const long small = peak("small");
    const long large = peak("large");
    std::printf("[          ] blocks held at the peak: %ld for 500 files, %ld for 10000\n", small, large);
    // A few blocks more where more threads happen to reach their deepest directories at once.
    EXPECT_LE(large, small + 8 * kThreads);
}

}  // namespace
