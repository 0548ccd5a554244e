#pragma once
// A tree that changes while queries run over it: files that stay,
// "stay<d>/s<f>.txt", and threads that keep creating, growing and deleting
// directories below "churn/" and files "new*.tmp" beside the staying ones,
// with names never used before, until stopped.
#include <atomic>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "temptree.h"

// Makes `directories` x `filesEach` staying files and the "churn" directory;
// their relative names.
std::set<std::string> makeStayingFiles(const TempTree& tree, int directories, int filesEach);

// Runs `query(n)` for n = 0, 1, ... at least ten times and for two seconds,
// under a watchdog, until an assertion of the test fails; how many ran.
int queryWhileChanging(const std::function<void(int)>& query);

// What a query over the changing tree answers (`reported` sorted, relative
// names): no file twice, every name not a staying one the churn's, and every
// staying file where the query gave 0.
void expectEachStayingFileOnce(const std::vector<std::string>& reported, const std::set<std::string>& staying,
                               int result);

class TreeChurn {
public:
    // `stayDirectories`: how many "stay<d>" directories get files beside
    // theirs; `kept`: how many of its own entries a thread keeps at once.
    TreeChurn(const TempTree& tree, int threads, int stayDirectories, std::size_t kept);
    ~TreeChurn();
    TreeChurn(const TreeChurn&) = delete;
    TreeChurn& operator=(const TreeChurn&) = delete;

    void stop();
    long changes() const { return changes_.load(); }

private:
    void run(int thread);

    const TempTree& tree_;
    const int stayDirectories_;
    const std::size_t kept_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> changes_{0};
    std::vector<std::thread> threads_;
};
