/*
 * Builds the directory indexes and file-name patterns of both lists at construction, under one
 * case rule.
 */
#include "fscommon/paths/walklists.h"

namespace fscommon {

// The later members are built through includes_ and exclusions_, so these references must stay
// declared first: initialisation follows declaration order.
WalkLists::WalkLists(const std::vector<FsPath>& includes, const std::vector<FsPath>& exclusions,
                     bool directoriesCaseSensitive)
    : includes_(includes),
      exclusions_(exclusions),
      includeIndex_(PathPatternIndex::patternsOf(includes_), directoriesCaseSensitive),
      exclusionIndex_(PathPatternIndex::patternsOf(exclusions_), directoriesCaseSensitive),
      includeNames_(includes_, directoriesCaseSensitive),
      exclusionNames_(exclusions_, directoriesCaseSensitive) {}

}  // namespace fscommon
