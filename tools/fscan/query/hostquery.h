#pragma once
// fscan's query object: the lists and settings the provider asks for through
// the query's slots, held for the life of one query.
#include <string>
#include <utility>
#include <vector>

#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"

namespace fscan {

// Where a path of the query comes from: a PATH or exclusion as the user
// wrote it, or fscan's own (a drive mounted below a PATH, the pattern of a
// named file, a limit of --max-depth), which is never said to name nothing.
struct PathOrigin {
    PathOrigin() = default;
    PathOrigin(std::string given, bool byFscan = false) : argument(std::move(given)), own(byFscan) {}
    std::string argument;
    bool own = false;
};

class HostQuery : public FsQuery {
public:
    void addScanPath(const std::u16string& text, bool recursive, PathOrigin origin);
    void addExclusion(const std::u16string& text, bool recursive, PathOrigin origin);
    // Parallel to the scan paths and the exclusions.
    const std::vector<PathOrigin>& scanOrigins() const { return scanOrigins_; }
    const std::vector<PathOrigin>& exclusionOrigins() const { return exclusionOrigins_; }
    const std::vector<FsPath>& scanPathEntries() const { return scanPaths_; }
    const std::vector<FsPath>& exclusionEntries() const { return exclusions_; }
    void keepFileSystem(const std::u16string& name);
    void dropFileSystem(const std::u16string& name);
    void setFilter(std::u16string text) { filter_ = std::move(text); }
    void setCaseSensitive(bool on) { caseSensitive_ = on; }
    void setCpuSetting(std::string text) { cpu_ = std::move(text); }

    const FsList<FsPath>* scanPaths() override;
    const FsList<FsPath>* excludedPaths() override;
    const FsList<FsString>* fileSystemsToKeep() override;
    const FsList<FsString>* fileSystemsToDrop() override;
    const char16_t* filterExpression() override { return filter_.c_str(); }
    bool caseSensitive() override { return caseSensitive_; }
    const char* cpuThrottleSetting() override { return cpu_.c_str(); }

private:
    std::vector<FsPath> scanPaths_, exclusions_;
    std::vector<PathOrigin> scanOrigins_, exclusionOrigins_;
    std::vector<FsString> keep_, drop_;
    FsList<FsPath> scanList_, exclusionList_;
    FsList<FsString> keepList_, dropList_;
    std::u16string filter_ = u"1";
    bool caseSensitive_ = false;
    std::string cpu_;
};

}  // namespace fscan
