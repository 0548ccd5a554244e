/*
 * Settles the directory-level half of the include and exclusion test once, leaving coversFile only
 * the name patterns selected here.
 */
#include "fscommon/scan/directorycoverage.h"

namespace fscommon {

void decideCoverage(const WalkLists& lists, const char16_t* directory, DirectoryCoverage& coverage) {
    coverage.includeHit = lists.includes().empty() || lists.includesCover(directory);
    coverage.excludeHit = !lists.exclusions().empty() && lists.exclusionsCover(directory, false);
    // The coverage is reused, and a list that already hit selects no names, so old patterns must
    // go first.
    coverage.includeNames.clear();
    coverage.exclusionNames.clear();
    if (!coverage.includeHit) lists.includeNames().selectFor(directory, coverage.includeNames);
    if (!coverage.excludeHit) lists.exclusionNames().selectFor(directory, coverage.exclusionNames);
    coverage.filesPossible = !coverage.excludeHit && (coverage.includeHit || !coverage.includeNames.empty());
}

}  // namespace fscommon
