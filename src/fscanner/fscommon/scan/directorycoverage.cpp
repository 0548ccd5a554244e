#include "fscommon/scan/directorycoverage.h"

#include "fscommon/paths/walklists.h"

namespace fscommon {

void decideCoverage(const WalkLists& lists, const char16_t* directory, DirectoryCoverage& coverage) {
    coverage.includeHit = lists.includes().empty() || lists.includesCover(directory);
    coverage.excludeHit = !lists.exclusions().empty() && lists.exclusionsCover(directory, false);
    coverage.includeNames.clear();
    coverage.exclusionNames.clear();
    if (!coverage.includeHit) lists.includeNames().selectFor(directory, coverage.includeNames);
    if (!coverage.excludeHit) lists.exclusionNames().selectFor(directory, coverage.exclusionNames);
    coverage.filesPossible = !coverage.excludeHit && (coverage.includeHit || !coverage.includeNames.empty());
}

bool coversFile(const WalkLists& lists, const DirectoryCoverage& coverage, const char16_t* name, bool caseSensitive) {
    if (!coverage.filesPossible) return false;
    const bool included = coverage.includeHit || lists.includeNames().matches(coverage.includeNames, name, caseSensitive);
    return included && !lists.exclusionNames().matches(coverage.exclusionNames, name, caseSensitive);
}

}  // namespace fscommon
