#pragma once
// What the scan could not do, as the provider hands it over: fscan registers
// a function with the provider's problem channel (fscanner/fsproblems.h)
// before the query, keeps each record it is given (from any thread of the
// shared query), and afterwards says one line per cause on stderr: a
// --keep-fs name no drive has, a PATH or exclusion that names no directory
// (said as the user wrote it, querypaths.h), a scan entry that is no
// directory, a directory that could not be opened, a listing that failed
// midway, how many directories were left out for the length of their paths
// with the first of them, the time budget running out. Directories are shown
// in native form where a drive maps them.
//
// Files whose digests could not be computed are said by the reporter as it
// writes them, after fscan's own selection; the channel's records of them are
// not said again. A provider without the channel is said to be one, once,
// and nothing is guessed: only its result code counts.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "fscanner/fsproblems.h"
#include "fscanner/fsprovider.h"
#include "provider/querypaths.h"

namespace fscan {

class ScanProblems {
public:
    ScanProblems(QueryPaths paths, int budgetMs);
    ScanProblems(const ScanProblems&) = delete;
    ScanProblems& operator=(const ScanProblems&) = delete;

    // Registers with the provider for its later queries; `reportProblems` is
    // the library's fsReportProblems, null where it has none. False when the
    // provider takes no function: then report() says so.
    bool listen(FsReportProblemsFunction reportProblems, FsProvider& provider);

    // Writes the lines ("fscan: ..."); true when anything could not be
    // scanned. `queryResult` is the query's result code.
    bool report(std::FILE* out, int queryResult);

    // The system's reason (Win32's codes) that the provider gave, just before
    // handing the file to this thread's visitor, for not reading the file
    // `name` of `directory` (drive form, ending in a backslash); 0 when it
    // gave none.
    static std::uint32_t fileErrorOnThisThread(const std::u16string& directory, const char16_t* name);
    // The system's error in words.
    static std::string errorText(std::uint32_t error);

private:
    // A record as the provider gave it, its texts copied.
    struct Record {
        std::uint32_t kind = 0;
        std::uint32_t reason = 0;
        std::uint32_t error = 0;
        int list = -1;
        int index = -1;
        int entry = -1;
        std::u16string path;
        std::u16string entryPath;
        std::u16string detail;
        bool hasDetail = false;
    };

    static void hear(void* context, const FsProblem* problem);
    std::string pathLine(const Record& record) const;

    QueryPaths paths_;
    int budgetMs_;
    bool listening_ = false;
    std::mutex mutex_;  // hear() runs on the query's threads
    std::vector<Record> records_;
};

}  // namespace fscan
