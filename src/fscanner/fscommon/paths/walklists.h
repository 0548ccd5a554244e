#pragma once
// The include and exclusion lists of one drive in the form a walk tests them:
// built once and shared by the walks of every scan entry on the drive, so that
// a directory's tests cost about the number of entries that can cover it, not
// the lists' length, and no walk compiles the lists again.
#include <vector>

#include "fscanner/fsrecords.h"
#include "fscommon/paths/filecoverage.h"
#include "fscommon/paths/pathpatternindex.h"

namespace fscommon {

class WalkLists {
public:
    // Directories are tested with `directoriesCaseSensitive`
    // (directoryCaseSensitive of the query's flag). The lists are borrowed,
    // not copied: they must outlive this object.
    WalkLists(const std::vector<FsPath>& includes, const std::vector<FsPath>& exclusions,
              bool directoriesCaseSensitive);
    WalkLists(std::vector<FsPath>&&, const std::vector<FsPath>&, bool) = delete;
    WalkLists(const std::vector<FsPath>&, std::vector<FsPath>&&, bool) = delete;
    WalkLists(std::vector<FsPath>&&, std::vector<FsPath>&&, bool) = delete;
    WalkLists(const WalkLists&) = delete;
    WalkLists& operator=(const WalkLists&) = delete;

    const std::vector<FsPath>& includes() const { return includes_; }
    const std::vector<FsPath>& exclusions() const { return exclusions_; }

    // isExcludedPath of `path` against the include list (all entries) and the
    // exclusion list, with the directory case rule.
    bool includesCover(const char16_t* path) const { return includeIndex_.matchesAny(path, false); }
    bool exclusionsCover(const char16_t* path, bool onlyRecursive) const {
        return exclusionIndex_.matchesAny(path, onlyRecursive);
    }

    // The file-name patterns of each list.
    const FileNamePatterns& includeNames() const { return includeNames_; }
    const FileNamePatterns& exclusionNames() const { return exclusionNames_; }

private:
    const std::vector<FsPath>& includes_;
    const std::vector<FsPath>& exclusions_;
    const PathPatternIndex includeIndex_;
    const PathPatternIndex exclusionIndex_;
    const FileNamePatterns includeNames_;
    const FileNamePatterns exclusionNames_;
};

}  // namespace fscommon
