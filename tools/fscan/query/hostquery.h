#pragma once
// fscan's query object: the lists and settings the provider asks for through
// the query's slots, held for the life of one query.
#include <string>
#include <vector>

#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"

namespace fscan {

class HostQuery : public FsQuery {
public:
    void addScanPath(const std::u16string& text, bool recursive);
    void addExclusion(const std::u16string& text, bool recursive);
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
    std::vector<FsString> keep_, drop_;
    FsList<FsPath> scanList_, exclusionList_;
    FsList<FsString> keepList_, dropList_;
    std::u16string filter_ = u"1";
    bool caseSensitive_ = false;
    std::string cpu_;
};

}  // namespace fscan
