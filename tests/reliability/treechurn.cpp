/*
 * Builds a tree of files that stay put, changes the tree around them from several threads, and
 * checks what queries report meanwhile. The staying files come first, since that step also makes
 * the directories the churn threads write into. The churn then runs from construction until it is
 * stopped, while queries repeat on the calling thread and their sorted names are compared with the
 * staying set.
 */
#include "treechurn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "expectedfiles.h"

namespace fs = std::filesystem;

std::set<std::string> makeStayingFiles(const TempTree& tree, int directories, int filesEach) {
    std::set<std::string> staying;
    for (int d = 0; d < directories; ++d) {
        for (int f = 0; f < filesEach; ++f) {
            const std::string name = "stay" + std::to_string(d) + "/s" + std::to_string(f) + ".txt";
            tree.makeFile(name, "stays");
            staying.insert(name);
        }
    }
    tree.makeDirectory("churn");
    return staying;
}

// Runs for at least two seconds and at least ten queries, whichever takes longer, but ends at the
// first failure. The callback gets a number from 0, the trace shows it from 1.
int queryWhileChanging(const std::function<void(int)>& query) {
    using namespace std::chrono_literals;
    expectedfiles::Watchdog watchdog(120s);
    const auto until = std::chrono::steady_clock::now() + 2s;
    int queries = 0;
    while (queries < 10 || std::chrono::steady_clock::now() < until) {
        SCOPED_TRACE("query " + std::to_string(queries + 1));
        query(queries++);
        if (::testing::Test::HasFailure()) break;
    }
    return queries;
}

// The names must come sorted, because only neighbours are compared to find duplicates. A nonzero
// result excuses missing staying files, but not duplicates or unknown names.
void expectEachStayingFileOnce(const std::vector<std::string>& reported, const std::set<std::string>& staying,
                               int result) {
    EXPECT_TRUE(std::adjacent_find(reported.begin(), reported.end()) == reported.end()) << "a file twice";
    std::size_t stayingSeen = 0;
    for (const std::string& name : reported) {
        if (staying.count(name) != 0) {
            ++stayingSeen;
        } else {
            EXPECT_TRUE(name.rfind("churn/d", 0) == 0 || name.find("/new") != std::string::npos) << name;
        }
    }
    if (result == 0) {
        EXPECT_EQ(stayingSeen, staying.size());
    }
}

TreeChurn::TreeChurn(const TempTree& tree, int threads, int stayDirectories, std::size_t kept)
    : tree_(tree), stayDirectories_(stayDirectories), kept_(kept) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this, t] { run(t); });
}

TreeChurn::~TreeChurn() { stop(); }

// Joined threads are skipped, so an explicit stop followed by the destructor does no harm.
void TreeChurn::stop() {
    stopping_.store(true);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void TreeChurn::run(int thread) {
    long serial = 0;
    std::vector<fs::path> made;
    // Calls that take this report failure without throwing; an exception leaving the thread would
    // end the process.
    std::error_code error;
    while (!stopping_.load()) {
        const std::string id = std::to_string(thread) + "-" + std::to_string(serial++);
        const fs::path directory = tree_.native("churn/d" + id);
        // One call for each name the churn makes or removes, none that walks
        // a tree: a churn thread was once seen spinning for minutes in the
        // status calls of such a walk under Wine (x86), while queries held
        // the tree's directories open.
        fs::create_directory(directory, error);
        fs::create_directory(directory / "inner", error);
        std::ofstream(directory / "inner" / "f.txt") << std::string(1000, 'x');
        // The serial has already advanced: with 3 stay directories, thread 0 starts with
        // churn/d0-0 and stay1/new0-0.tmp. The directory count must not be zero.
        const fs::path beside = tree_.native("stay" + std::to_string(serial % stayDirectories_) + "/new" + id + ".tmp");
        std::ofstream(beside) << "x";
        made.push_back(directory);
        made.push_back(beside);
        if (made.size() > kept_) {  // the oldest go, and the newest grow
            const fs::path& oldest = made.front();
            if (oldest.extension() == ".tmp") {
                fs::remove(oldest, error);
            } else {
                // Innermost first, as remove takes a directory only when it is empty.
                fs::remove(oldest / "inner" / "f.txt", error);
                fs::remove(oldest / "inner", error);
                fs::remove(oldest, error);
            }
            made.erase(made.begin());
            std::ofstream(made.back().extension() == ".tmp" ? made.back() : made.back() / "inner" / "f.txt",
                          std::ios::app)
                << std::string(5000, 'y');
        }
        // Counts whole rounds, not single file operations.
        changes_.fetch_add(1);
    }
}
