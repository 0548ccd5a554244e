#pragma once
// Which files of one directory the include and exclusion lists let through:
// decided once as the walk enters the directory, then asked for each of its
// files by name alone.
#include <cstdint>
#include <vector>

#include "fscommon/paths/walklists.h"

namespace fscommon {

struct DirectoryCoverage {
    bool includeHit = false;                  // the include list is empty or covers the directory
    bool excludeHit = false;                  // the exclusion list covers it
    bool filesPossible = false;               // whether any file here can be let through
    std::vector<std::uint32_t> includeNames;  // the file-name patterns that apply here
    std::vector<std::uint32_t> exclusionNames;
};

// Decides the coverage of `directory` (a walker's directory text without its
// added backslash) by `lists`, tested by the lists' directory case rule. The
// coverage's lists of names are reused: once grown, nothing is allocated.
void decideCoverage(const WalkLists& lists, const char16_t* directory, DirectoryCoverage& coverage);

// Whether the lists let the file `name` of a directory of that coverage
// through; its name is tested with `caseSensitive`. Asked for every file,
// so inline.
inline bool coversFile(const WalkLists& lists, const DirectoryCoverage& coverage, const char16_t* name,
                       bool caseSensitive) {
    if (!coverage.filesPossible) return false;
    const bool included =
        coverage.includeHit || lists.includeNames().matches(coverage.includeNames, name, caseSensitive);
    return included && !lists.exclusionNames().matches(coverage.exclusionNames, name, caseSensitive);
}

}  // namespace fscommon
