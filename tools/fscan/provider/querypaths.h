#pragma once
// Which query paths name nothing, as the provider's trace tells it. While the
// query runs fscan hears, in its own process, the provider list its drives
// and resolve the scan paths and then the exclusions, each path in turn, with
// a dump of the lists it made (asked for by listening for detail); from those
// records it knows, for each PATH and exclusion written in query syntax, the
// directories it stands for or why it stands for none, as if that path had
// been resolved alone. The trace of the walk then tells which of them were
// scanned (scanproblems.h). Native paths need no check: fscan found them.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "query/hostquery.h"
#include "options/options.h"

namespace fscan {

// A scan path in query syntax and the search directories it resolved to, in
// drive form without a trailing backslash (a drive root keeps its own).
struct WatchedPath {
    std::string argument;  // as the user wrote it
    std::vector<std::u16string> directories;
};

class QueryPaths {
public:
    // The query's paths as fscan built them from the options.
    QueryPaths(const Options& options, HostQuery& query);

    // Whether any path or file-system name needs the trace: else nothing is
    // said, and the resolver need not be asked for its dump.
    bool needed() const { return needed_; }

    // A record of the provider's drive helper or path resolver.
    void hear(const char* source, const char* function, const char* format, std::va_list arguments);

    // True once, when the scan paths' resolution has been heard whole: the
    // query-syntax scan paths that resolved, with their directories, are then
    // in `watched`. The walk comes after it.
    bool takeWatched(std::vector<WatchedPath>& watched);

    // After the query, one line each (without "fscan: " and line end): a
    // --keep-fs name no drive has, and a path or exclusion that resolves to
    // no directory on any drive. A path whose drives --keep-fs or --drop-fs
    // leave out is not among them: leaving them out was asked for.
    std::vector<std::string> messages() const;

private:
    struct QueryPath {
        std::u16string text;  // as the query holds it
        std::string argument;
        bool native;
        bool recursive;
    };
    struct Drive {
        std::u16string root;
        std::u16string fileSystem;
        std::uint32_t type;
    };
    // A path that the resolver found and accepted on a drive.
    struct Candidate {
        std::u16string text;
        std::u16string fileSystem;  // as the resolver lowered it
    };
    // What the resolver said of one path of its list.
    struct Resolution {
        bool heard = false;  // the resolver took it up (its folder variables expanded)
        std::u16string media, pathName;  // as the resolver read it
        std::uint32_t mediaMask = 0;
        std::uint32_t keywordMask = 0;  // a drive keyword ($local: and kin)
        std::u16string unknownMedia, unknownDriveKeyword;
        std::u16string rest;   // the path after its drive
        std::u16string drive;  // the drive the resolver settled on ("?:" for every drive, empty for the current one)
        bool sawDrive = false, sawKeyword = false;
        std::vector<Candidate> candidates;
    };
    struct DumpEntry {
        std::u16string text;
        std::u16string fileSystem;
    };
    // One call of the resolver: the scan paths (first) or the exclusions.
    struct Call {
        std::vector<QueryPath> paths;
        const char16_t* defaultMedia;
        std::vector<Resolution> heard;        // in the order the resolver took them up
        std::vector<Resolution> resolutions;  // by path, once the call is over
        bool started = false, finished = false, dumped = false;
        std::vector<DumpEntry> patterns, parents;  // the dump
    };
    // Which lookups of the path being resolved are its own (the ones after
    // the last path are the resolver's checks of its lists).
    enum class Expect { nothing, oneDrive, eachDrive, keywordDrives };

    void hearDrives(const char* function, const char* format, std::va_list arguments);
    void hearResolver(const char* function, const char* format, std::va_list arguments);
    void startPath(std::u16string media, std::u16string pathName);
    void lookingFor(const char16_t* text, std::uint32_t mask);
    void found(const char16_t* prefix, const char16_t* fileSystem, std::uint32_t type);
    Resolution* current();
    const std::u16string& driveTaken(const Resolution& resolution) const;
    static void assignPaths(Call& call);

    std::vector<std::u16string> directoriesOf(const Call& call, const Resolution& resolution) const;
    bool resolvesToSomething(const Call& call, const Resolution& resolution) const;
    bool resolvesOnAnyDrive(const Resolution& resolution) const;
    std::string reasonOf(const Resolution& resolution) const;
    void pathMessages(const Call& call, bool exclusions, std::vector<std::string>& out) const;
    const Drive* findDrive(const std::u16string& drive) const;

    bool needed_ = false;
    bool pruned_ = false;  // --keep-fs or --drop-fs given
    std::vector<std::string> keepFileSystems_;
    std::vector<Drive> drives_;
    bool drivesHeard_ = false;
    Call calls_[2];
    std::size_t callIndex_ = 0;  // of the call heard now, or 2 once both were
    bool resolving_ = false;     // a path is being resolved: the last one heard
    Expect expect_ = Expect::nothing;
    std::u16string eachDriveRoot_;  // the drive the resolver tries now, in `eachDrive`
    bool lookupOwn_ = false;        // the last lookup was the path's own
    std::u16string lookupText_;
    std::u16string currentDrive_;   // where an empty drive resolves to
    bool watchedTaken_ = false;
};

// A directory text without its trailing backslash, a drive root ("C:\") kept whole.
std::u16string withoutTrailingBackslash(std::u16string text);
void dropTrailingBackslash(std::u16string& text);

}  // namespace fscan
