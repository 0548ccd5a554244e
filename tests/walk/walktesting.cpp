/*
 * Support for tests that walk real temporary trees. A run executes one query while its trace is
 * captured, then reduces the outcome to plain lists that tests can compare. Two sets of fakes go
 * in through the platform seam: one breaks chosen listings after their first entry, the other
 * counts redirection calls per thread. The fakes keep their state in globals, and mutexes guard
 * the handles and counts because listings and queries may run on several threads.
 */
#include "walktesting.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "textconv.h"

std::vector<std::string> relativeNames(const std::vector<VisitedFile>& files, const TempTree& tree) {
    std::u16string prefix = tree.drivePath("");
    // The separator keeps a tree at T:\a from also matching T:\ab, and leaves "b.txt" rather than
    // "\b.txt" for T:\a\b.txt.
    if (prefix.back() != u'\\') prefix += u'\\';
    std::vector<std::string> names;
    for (const VisitedFile& file : files) {
        std::u16string full = file.fullName();
        // A file outside the tree keeps its full path, so it shows up in the comparison instead of
        // vanishing.
        if (full.compare(0, prefix.size(), prefix) == 0) full = full.substr(prefix.size());
        std::replace(full.begin(), full.end(), u'\\', u'/');
        names.push_back(toUtf8(full));
    }
    std::sort(names.begin(), names.end());
    return names;
}

int tracedCount(const std::vector<std::string>& trace, const std::string& fragment) {
    int n = 0;
    // Counts messages, not occurrences: a message that holds the fragment twice adds one.
    for (const auto& message : trace) n += message.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

// The leading :: is needed, since the member of the same name hides the free function.
std::vector<std::string> QueryRun::relativeNames(const TempTree& tree) const { return ::relativeNames(files, tree); }

// Compares the whole message, trailing newline included, unlike tracedCount, which looks for a
// fragment.
bool QueryRun::traced(const std::string& message) const {
    return std::find(trace.begin(), trace.end(), message) != trace.end();
}

int QueryRun::tracedCount(const std::string& fragment) const { return ::tracedCount(trace, fragment); }

namespace {

// The listings failListingsMidway marks: their handles, until closed.
std::u16string gFailingPatternText;
std::mutex gHandlesMutex;
std::set<platform::FindHandle> gFailingHandles;

platform::FindHandle findFirstMarkingFailures(const char16_t* pattern, platform::FindData* data) {
    platform::FindHandle handle = platform::nativeOperations().findFirstFile(pattern, data);
    // Only the handle is marked here. The native call has already delivered the first entry, so
    // the failure comes with the next one.
    if (handle != nullptr && std::u16string(pattern).find(gFailingPatternText) != std::u16string::npos) {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        gFailingHandles.insert(handle);
    }
    return handle;
}

platform::FindHandle findFirstBeneathMarkingFailures(const platform::ListedEntry& directory, platform::FindData* data) {
    platform::FindHandle handle = platform::nativeOperations().findFirstFileBeneath(directory, data);
    // This way of opening gets no pattern, so patternOf builds the one that the same text is
    // matched against.
    if (handle != nullptr && patternOf(directory).find(gFailingPatternText) != std::u16string::npos) {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        gFailingHandles.insert(handle);
    }
    return handle;
}

bool findNextFailingMarked(platform::FindHandle handle, platform::FindData* data) {
    {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        if (gFailingHandles.count(handle) != 0) {
            // The error is set because false alone could also mean the normal end of a listing.
            platform::setLastError(platform::kErrorAccessDenied);
            return false;
        }
    }
    return platform::nativeOperations().findNextFile(handle, data);
}

bool findCloseForgetting(platform::FindHandle handle) {
    {
        std::lock_guard<std::mutex> lock(gHandlesMutex);
        // Forget the handle before closing it: once closed, its value may be given to another
        // listing, which would then fail or lose its own mark.
        gFailingHandles.erase(handle);
    }
    return platform::nativeOperations().findClose(handle);
}

// Fake kernel32 entries for fakeWow64CountingDisables.
std::mutex gDisableMutex;
std::map<std::thread::id, int> gDisableCalls;
// Only its address is used, as a non-null module and entry.
int gKernel32;
platform::ModuleHandle fakeModule(const char16_t*) { return &gKernel32; }
platform::ProcAddress fakeEntry(platform::ModuleHandle, const char*) { return &gKernel32; }
bool fakeIsWow64(platform::ProcAddress, std::int32_t* answer) {
    *answer = 1;
    return true;
}
std::int32_t countingDisable(platform::ProcAddress, void** oldValue) {
    *oldValue = nullptr;
    std::lock_guard<std::mutex> lock(gDisableMutex);
    ++gDisableCalls[std::this_thread::get_id()];
    return 1;
}

}  // namespace

void fakeWow64CountingDisables(platform::ScopedOperations& seam) {
    seam->getModuleHandle = &fakeModule;
    seam->getProcAddress = &fakeEntry;
    seam->callIsWow64Process = &fakeIsWow64;
    seam->callWow64DisableFsRedirection = &countingDisable;
    std::lock_guard<std::mutex> lock(gDisableMutex);
    gDisableCalls.clear();
}

std::map<std::thread::id, int> wow64DisableCalls() {
    std::lock_guard<std::mutex> lock(gDisableMutex);
    // Returns a copy made under the lock, so the caller can read it while other threads still
    // count.
    return gDisableCalls;
}

void failListingsMidway(platform::ScopedOperations& seam, const std::u16string& patternText) {
    // Written without the lock, so call this before any thread starts listing.
    gFailingPatternText = patternText;
    seam->findFirstFile = &findFirstMarkingFailures;
    seam->findFirstFileBeneath = &findFirstBeneathMarkingFailures;
    seam->findNextFile = &findNextFailingMarked;
    seam->findClose = &findCloseForgetting;
}

std::u16string patternOf(const platform::ListedEntry& directory) { return std::u16string(directory.path) + u"\\*"; }

ProviderFixture::ProviderFixture() : provider_(createProvider(nullptr)) {}
ProviderFixture::~ProviderFixture() { delete provider_; }

void ProviderFixture::configure(std::uint32_t columnMask, const FsSignatureLists* lists) {
    const FsConfig config{lists, columnMask};
    provider_->configure(&config);
}

QueryRun ProviderFixture::run(TestQuery& query, int timeBudgetMs) {
    // The capture must exist before the query starts, or its first messages would be missed.
    ScopedTraceCapture capture;
    RecordingVisitor visitor;
    QueryRun run;
    run.result = provider_->executeQuery(&visitor, &query, nullptr, timeBudgetMs);
    run.files = visitor.files();
    run.trace = capture.messages();
    return run;
}

std::u16string at(const TempTree& tree, const std::string& relative) { return tree.drivePath(relative); }

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}
