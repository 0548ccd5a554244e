#pragma once
// Runs a query through the shared query on several threads, with threads
// that join late, leave early or visit slowly, and records what the visitor
// received on all of them.
#include <cstdint>
#include <string>
#include <vector>

#include "fscanner/fsprovider.h"
#include "recordingvisitor.h"
#include "temptree.h"
#include "testquery.h"

struct SharedRunPlan {
    int threads = 4;
    int lateJoiners = 0;          // of them, how many begin only after the first file was reported
    int leaveAfterFiles = 0;      // thread 0 leaves after this many of its files (0: never)
    int slowThread = -1;          // this thread's visitor sleeps 2 ms per file
    bool endDoesTheRest = false;  // every thread leaves after its first file; the end does the rest
    int comebacks = 0;            // thread 0, leaving as above, lends itself again this many times
};

struct SharedRun {
    int result = -1;
    std::vector<VisitedFile> files;
    std::vector<std::string> trace;
    int threadsThatGotFiles = 0;
    bool infoSharedBetweenCalls = false;  // two calls at once were given one FsFileInfo

    // The files' paths relative to `tree` with '/' separators, sorted (doubles kept).
    std::vector<std::string> relativeNames(const TempTree& tree) const;
    int tracedCount(const std::string& fragment) const;
};

SharedRun runShared(FsProvider& provider, TestQuery& query, const SharedRunPlan& plan, int timeBudgetMs = 0x7FFFFFFF);
