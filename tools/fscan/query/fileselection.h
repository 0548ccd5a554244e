#pragma once
// What fscan itself tests of each file the provider reports, beside the
// provider's filter: its kind (-t), its modification time (--changed-within,
// --changed-before), its size where the provider could not read it
// (--min-size, --max-size), and what the query cannot say (querybuilder.h,
// QueryScope): its depth below the scan paths where the query could not
// limit the walk, or --min-depth asks; whether it is a named file or lies
// below a scan path, where named files are asked for; and the exclusions
// fscan makes itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fscanner/fsfileinfo.h"
#include "options/options.h"
#include "query/querybuilder.h"

namespace fscan {

class FileSelection {
public:
    FileSelection(const Options& options, QueryScope scope);

    bool testsKind() const { return kinds_ != 0; }
    // `kind`: one of fsfiledetails.h's kFsFileKind* values.
    bool kindAccepted(std::uint32_t kind) const;

    bool testsTime() const { return since_.has_value() || before_.has_value(); }
    bool timeAccepted(std::int64_t modifyTime) const;

    enum class Size { accepted, rejected, unknown };
    bool testsSize() const { return minSize_.has_value() || maxSize_.has_value(); }
    // `known` false: the provider could not read the size.
    Size sizeAccepted(bool known, std::int64_t size) const;

    // What the files of a directory (drive form, ending in a backslash) are
    // taken by: all of them, the named files among them, or none.
    struct Directory {
        bool all = true;
        bool named = false;
    };
    bool testsDirectories() const { return testsDirectories_; }
    Directory directoryAccepted(const std::u16string& directory) const;
    // Whether a file of a directory that takes named files alone is one of them.
    bool namedFileAccepted(const std::u16string& directory, const char16_t* name, std::size_t length) const;

    // Whether anything is tested that the provider can be asked about before
    // it reads a file (fsSelectFiles).
    bool testsBeforeReading() const { return testsKind() || testsDirectories() || testsSize() || testsTime(); }
    // The tests that need neither the file's digests nor a message: its kind,
    // its directory, a size or a modification time that is known. False
    // leaves the file out before it is read; the reporter tests it again,
    // with what can only be said after. Safe on any thread.
    bool acceptedBeforeReading(const FsFileInfo& info, std::uint32_t kind) const;
    // The same as the provider's selector (fscanner/fsselection.h), the
    // selection as its context.
    static int selectBeforeReading(void* selection, const FsFileInfo* info, std::uint32_t kind);

private:
    bool covers(const ScanRoot& root, const std::u16string& directory) const;

    std::uint32_t kinds_;
    std::optional<std::int64_t> since_, before_;
    std::optional<std::int64_t> minSize_, maxSize_;
    QueryScope scope_;
    int minDepth_, maxDepth_;
    bool testsDirectories_;
    std::uint64_t id_;  // one of its own, for what a thread keeps of its answers
};

}  // namespace fscan
