/*
 * Runs one shared query on a number of threads as a plan lays down, and gathers the files, the
 * traces and the end's result. runShared starts the query, lends it the threads, joins them and
 * ends it. One SharedVisitor serves all of them: it records under its mutex, and sleeps or leaves
 * as the plan says, going by two thread-local values that runShared sets on each lent thread.
 */
#include "sharedrun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "fscanner/fssharedquery.h"
#include "textconv.h"
#include "tracecapture.h"
#include "walktesting.h"

namespace {

// -1 outside the lent threads, so files visited on the caller's thread during the end count for
// none of them.
thread_local int tThread = -1;
thread_local int tFiles = 0;

class SharedVisitor : public FsFileVisitor {
public:
    SharedVisitor(const SharedRunPlan& plan, int threads) : plan_(plan), perThread_(threads) {}

    int visitFile(FsFileInfo* info) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // An info already in the set belongs to a call still running; each call takes its own
            // out at the end, so one object may serve later calls.
            if (!inCall_.insert(info).second) infoShared_ = true;
            recording_.visitFile(info);
            if (tThread >= 0) ++perThread_[tThread];
        }
        seen_.fetch_add(1);
        ++tFiles;
        if (tThread == plan_.slowThread) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if ((tThread == 0 && plan_.leaveAfterFiles > 0 && tFiles == plan_.leaveAfterFiles) ||
            (plan_.endDoesTheRest && tFiles == 1)) {
            fsSharedQueryLeave(shared);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        inCall_.erase(info);
        return 0;
    }

    FsSharedQuery* shared = nullptr;
    const SharedRunPlan& plan_;
    std::mutex mutex_;
    std::set<FsFileInfo*> inCall_;
    bool infoShared_ = false;
    RecordingVisitor recording_;
    std::vector<int> perThread_;
    std::atomic<long> seen_{0};
};

}  // namespace

SharedRun runShared(FsProvider& provider, TestQuery& query, const SharedRunPlan& plan, int timeBudgetMs) {
    ScopedTraceCapture capture;
    SharedVisitor visitor(plan, plan.threads);
    SharedRun run;
    visitor.shared = fsSharedQueryStart(&provider, &visitor, &query, timeBudgetMs);
    if (visitor.shared == nullptr) return run;

    std::atomic<int> earlyDone{0};
    // Zero or less when no thread is early: one thread and two late joiners give -1. earlyDone, at
    // 0, is not below that, so nobody waits for a first file that no thread would bring.
    const int early = plan.threads - plan.lateJoiners;
    std::vector<std::thread> threads;
    for (int t = 0; t < plan.threads; ++t) {
        threads.emplace_back([&, t] {
            tThread = t;
            tFiles = 0;
            if (t >= early) {
                while (visitor.seen_.load() == 0 && earlyDone.load() < early) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            for (int turn = 0; turn <= (t == 0 ? plan.comebacks : 0); ++turn) {
                tFiles = 0;
                fsSharedQueryWork(visitor.shared);
            }
            if (t < early) earlyDone.fetch_add(1);
            tThread = -1;
        });
    }
    for (std::thread& thread : threads) thread.join();
    run.result = fsSharedQueryEnd(visitor.shared);
    run.files = visitor.recording_.files();
    run.trace = capture.messages();
    run.infoSharedBetweenCalls = visitor.infoShared_;
    for (int count : visitor.perThread_) run.threadsThatGotFiles += count > 0 ? 1 : 0;
    return run;
}

std::vector<std::string> SharedRun::relativeNames(const TempTree& tree) const { return ::relativeNames(files, tree); }

int SharedRun::tracedCount(const std::string& fragment) const { return ::tracedCount(trace, fragment); }
