#pragma once
// What a scan could not do, as the provider's trace tells it. While the
// query runs fscan hears the trace in its own process (trace_listener.h,
// whatever --trace-level says) and afterwards says, one line per cause on
// stderr: query paths that named no directory (querypaths.h), directories
// that could not be opened, listings that failed midway, and how many directories were left out
// because their paths are too long, with the first of them.
//
// The walker's records name the directories they are about, except two: "path
// too long" and a failed listing. Where the walk stood then follows from the
// records before and after (it walks depth first): the directory last seen
// opened, or holding the last file reported, lies in or below the one the
// record is about, and the next one seen lies above it.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "provider/querypaths.h"

namespace fscan {

class ScanProblems {
public:
    explicit ScanProblems(QueryPaths paths);
    ScanProblems(const ScanProblems&) = delete;
    ScanProblems& operator=(const ScanProblems&) = delete;

    // Hears the trace while it lives (with the resolver's detailed dumps,
    // where the query paths need them).
    class Listening {
    public:
        explicit Listening(ScanProblems& problems);
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
    };

    // The directory of each reported file; costs a test unless the walk moved
    // since the file before.
    void fileReported(const char16_t* directory) {
        if (!shared_ && moved_) noteActiveDirectory(directory);
    }

    // The walk runs on several threads (the shared query): the trace is heard
    // under a lock, and reported files no longer tell where the walk stands,
    // so a failed listing is placed by the records around it alone.
    void shareAcrossThreads() { shared_ = true; }

    // Writes the lines ("fscan: ..."); true when anything could not be
    // scanned. With `queryResult` 2 the walk stopped early: paths it never
    // reached are not named.
    bool report(std::FILE* out, int queryResult);

private:
    enum class Outcome { none, opened, excluded, missing, notDirectory, unopenable };
    struct DirectoryState {
        Outcome outcome = Outcome::none;
        std::uint32_t error = 0;
    };
    struct Unopenable {
        std::u16string directory;
        std::uint32_t error;
        bool outOfResources;
    };
    struct EntryFailure {
        std::u16string directory;
        std::uint32_t error;  // 0: it is no directory
    };
    struct ListingFailure {
        std::uint32_t error;
        std::u16string deepest;    // the failed directory is this one or lies above it
        std::u16string above;      // ... and lies below this one (empty: unknown)
        std::u16string entryRoot;  // ... and is this one or lies below it
    };
    struct TooLong {
        bool isEntry = false;      // the scan entry itself (`path`), else below `path`
        std::u16string path;
        std::u16string entryRoot;
    };

    static void hear(void* context, int level, const char* source, const char* function, const char* format,
                     std::va_list arguments);
    void hearWalker(const char* function, const char* format, std::va_list arguments);
    void startEntry(const char16_t* text);
    void finishEntry();
    void noteActiveDirectory(const char16_t* directory);
    void reveal(const std::u16string& active);
    void mark(const std::u16string& directory, Outcome outcome, std::uint32_t error = 0);
    bool namedByQueryPath(const Unopenable& directory) const;
    bool underAny(const std::u16string& directory, const std::vector<std::u16string>& list) const;
    std::u16string key(const std::u16string& directory) const;

    void reportWatched(std::vector<std::string>& lines, int queryResult);
    std::string listingFailureLine(const ListingFailure& failure) const;
    std::string tooLongLine() const;

    void watch();

    bool shared_ = false;
    std::mutex mutex_;  // taken while shared_

    QueryPaths paths_;
    std::vector<WatchedPath> watched_;
    std::unordered_map<std::u16string, DirectoryState> watchedDirectories_;  // by key()
    std::vector<std::u16string> excluded_;                                  // keys, kept while watching

    std::vector<Unopenable> unopenable_;
    std::vector<EntryFailure> entryFailures_;
    std::vector<ListingFailure> listingFailures_;
    bool awaitingAbove_ = false;  // the last listing failure waits for the next directory seen
    std::size_t tooLongCount_ = 0;
    TooLong firstTooLong_;

    std::u16string entry_;         // the scan entry being walked
    bool entryPending_ = false;    // its own directory not yet opened
    std::u16string missingEntry_;  // the entry the directory check did not find
    std::u16string active_;        // where the walk was last seen
    bool moved_ = true;            // active_ changed since the last reported file
    std::u16string scratch_;
};

}  // namespace fscan
