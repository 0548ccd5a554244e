#include "fscommon/paths/walklists.h"

namespace fscommon {

WalkLists::WalkLists(std::vector<FsPath> includes, std::vector<FsPath> exclusions, bool directoriesCaseSensitive)
    : includes_(std::move(includes)),
      exclusions_(std::move(exclusions)),
      includeIndex_(PathPatternIndex::patternsOf(includes_), directoriesCaseSensitive),
      exclusionIndex_(PathPatternIndex::patternsOf(exclusions_), directoriesCaseSensitive),
      includeNames_(includes_, directoriesCaseSensitive),
      exclusionNames_(exclusions_, directoriesCaseSensitive) {}

}  // namespace fscommon
