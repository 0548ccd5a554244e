#pragma once
// What fscan itself tests of each file the provider reports, beside the
// provider's filter: its kind (-t), its modification time (--changed-within,
// --changed-before) and, where the query could not limit the depth of the
// walk, its depth below the scan paths (--max-depth).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "options/options.h"

namespace fscan {

class FileSelection {
public:
    // `depthRoots`: the scan paths' directories in drive form, when the depth
    // is tested here (empty: the query limits it, or there is no limit).
    FileSelection(const Options& options, std::vector<std::u16string> depthRoots, bool caseSensitive);

    bool testsKind() const { return kinds_ != 0; }
    // `kind`: one of fsfiledetails.h's kFsFileKind* values.
    bool kindAccepted(std::uint32_t kind) const;

    bool testsTime() const { return since_.has_value() || before_.has_value(); }
    bool timeAccepted(std::int64_t modifyTime) const;

    bool testsDepth() const { return !depthRoots_.empty(); }
    // Whether files of `directory` (drive form, ending in a backslash) lie
    // at most the depth below one of the roots.
    bool depthAccepted(const char16_t* directory) const;

private:
    std::uint32_t kinds_;
    std::optional<std::int64_t> since_, before_;
    std::vector<std::u16string> depthRoots_;  // each ending in a backslash
    int maxDepth_;
    bool caseSensitive_;
};

}  // namespace fscan
