#pragma once
// Runs queries through the provider's factory against temporary trees.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fscanner/fsprovider.h"
#include "platform/seam.h"
#include "recordingvisitor.h"
#include "temptree.h"
#include "testquery.h"
#include "tracecapture.h"

struct QueryRun {
    int result = -1;
    std::vector<VisitedFile> files;
    std::vector<std::string> trace;

    // The files' paths relative to `tree` with '/' separators, sorted.
    std::vector<std::string> relativeNames(const TempTree& tree) const;
    bool traced(const std::string& message) const;
    int tracedCount(const std::string& fragment) const;
};

class ProviderFixture {
public:
    ProviderFixture();
    ~ProviderFixture();
    ProviderFixture(const ProviderFixture&) = delete;
    ProviderFixture& operator=(const ProviderFixture&) = delete;

    FsProvider& provider() { return *provider_; }
    void configure(std::uint32_t columnMask, const FsSignatureLists* lists = nullptr);
    // Runs the query with the trace captured.
    QueryRun run(TestQuery& query, int timeBudgetMs = 0x7FFFFFFF);

private:
    FsProvider* provider_;
};

// The paths of `files` relative to `tree` with '/' separators, sorted.
std::vector<std::string> relativeNames(const std::vector<VisitedFile>& files, const TempTree& tree);
// How many of `trace`'s messages hold `fragment`.
int tracedCount(const std::vector<std::string>& trace, const std::string& fragment);

// Makes the listings of directories whose pattern holds `patternText` fail
// after their first entry (access denied), through `seam`, on any thread.
// The search pattern a listing opened beneath its base stands for (its
// directory and "\*"), for fakes of the listing that go by the pattern.
std::u16string patternOf(const platform::ListedEntry& directory);

void failListingsMidway(platform::ScopedOperations& seam, const std::u16string& patternText);

// Makes the process look like a WOW64 one through `seam` (fake kernel32
// entries) and counts each thread's call that turns redirection off, from no
// calls; the tests reset Wow64Helper's answer around it.
void fakeWow64CountingDisables(platform::ScopedOperations& seam);
// The calls counted so far, by thread.
std::map<std::thread::id, int> wow64DisableCalls();

// A drive-form path of the tree ("T:\a\b" or the Windows path).
std::u16string at(const TempTree& tree, const std::string& relative = "");
// "a/b" -> the sorted list helper for expectations.
std::vector<std::string> sorted(std::vector<std::string> names);
