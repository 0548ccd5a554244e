#pragma once
// What the walks of a query could not do, said to the host through the
// function it registered (fscanner/fsproblems.h), beside the trace: by each
// scan entry's walk as it meets it, on the walking thread. The directories
// the query's paths named are watched as the walks meet them, so that once
// the walks are over each path that named nothing can be said with why.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "fscanner/fsproblems.h"

namespace fscommon {

// The host's function, as fsReportProblems registered it.
struct ProblemReport {
    FsProblemFunction function = nullptr;
    void* context = nullptr;

    bool active() const { return function != nullptr; }
    // Calls it with `problem`, its size filled in.
    void say(FsProblem& problem) const;
};

// A problem record with nothing set but its kind.
FsProblem problemOf(std::uint32_t kind);

// What a walk did with a directory that a path of the query named.
enum class DirectoryOutcome : std::uint8_t {
    none,          // not met: the walks never came to it
    opened,        // listed
    excluded,      // an exclusion covers it
    tooLong,       // its path is longer than a walk takes
    missing,       // no such directory
    notDirectory,  // a file or a link
    notOpened,     // could not be opened, for `error`
};

// The directories the query's paths named, by their text in drive form
// (without a trailing backslash but for a drive root), with what the walks
// did with each. Added to before the walks, then marked by them from any
// thread: the first outcome sticks, but "opened" and "excluded" win over
// the others.
class WatchedDirectories {
public:
    WatchedDirectories() = default;
    WatchedDirectories(const WatchedDirectories&) = delete;
    WatchedDirectories& operator=(const WatchedDirectories&) = delete;

    // Its place; a directory added twice has one.
    std::size_t add(const char16_t* directory);
    bool empty() const { return places_.empty(); }
    // Marks `directory` (`length` characters) where it is watched.
    void mark(const char16_t* directory, std::size_t length, DirectoryOutcome outcome, std::uint32_t error = 0);
    DirectoryOutcome outcome(std::size_t place) const;
    std::uint32_t error(std::size_t place) const;

private:
    struct Watched {
        std::atomic<std::uint8_t> outcome{0};
        std::atomic<std::uint32_t> error{0};
    };
    std::unordered_map<std::u16string, std::size_t> places_;  // by key (case folded where paths ignore it)
    std::unique_ptr<Watched[]> watched_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

// Where one scan entry's walk says what it could not do. Null where the host
// registered nothing; every method may be called from any thread.
class EntryProblems {
public:
    EntryProblems(const ProblemReport& report, WatchedDirectories* watched, int entry, const char16_t* entryPath)
        : report_(report), watched_(watched), entry_(entry), entryPath_(entryPath) {}

    // `directory`: `length` characters, a trailing backslash allowed (dropped but for a drive root).
    void notADirectory(const char16_t* directory) const;
    void notOpened(const char16_t* directory, std::size_t length, std::uint32_t error, bool missing) const;
    void listingFailed(const char16_t* directory, std::size_t length, std::uint32_t error) const;
    void tooLong(const char16_t* directory, std::size_t length) const;
    void tooLong(const char16_t* directory, std::size_t directoryLength, const char16_t* name) const;
    void fileNotRead(const char16_t* directory, std::size_t directoryLength, const char16_t* name, int readResult,
                     std::uint32_t error) const;
    // The time budget ran out in this entry's walk.
    void outOfTime() const;
    // What the walk did with directories a query path may have named.
    void opened(const char16_t* directory, std::size_t length) const;
    void excluded(const char16_t* directory, std::size_t length) const;

private:
    void say(std::uint32_t kind, const char16_t* path, std::uint32_t error = 0, int readResult = 0) const;
    void mark(const char16_t* directory, std::size_t length, DirectoryOutcome outcome, std::uint32_t error) const;

    const ProblemReport& report_;
    WatchedDirectories* watched_;
    int entry_;
    const char16_t* entryPath_;
};

// `directory` (`length` characters) without its trailing backslash, but for
// a drive root, into `out` (kMaxPath units and more); its length.
std::size_t directoryText(const char16_t* directory, std::size_t length, char16_t* out, std::size_t outSize);

}  // namespace fscommon
