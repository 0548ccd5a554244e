#pragma once
// What the resolver found for each path of its list, apart from the lists it
// makes, for saying afterwards which paths name nothing and why: the search
// directories each path resolved to, or what stopped it (an unknown media or
// drive keyword, a drive that is not there). The resolver keeps notes only
// when given somewhere to keep them.
#include <cstdint>
#include <string>
#include <vector>

#include "fscommon/paths/pathhelper.h"

namespace fscommon {

struct PathNote {
    enum class Stop : std::uint8_t { none, unknownMedia, unknownDriveKeyword, noSuchDrive, notOfTheMedia, tooLong };
    Stop stop = Stop::none;
    std::u16string detail;               // the media word, keyword or drive that stopped it
    std::uint32_t mediaMask = 0;         // the media it asked for (0: unknown)
    std::u16string drive;                // the drive it named ("X:"), empty for a wildcard or keyword
    std::vector<PathEntry> directories;  // the search directories it resolved to, with their drives
};

// One note per path of the resolver's list, by index.
using ResolutionNotes = std::vector<PathNote>;

}  // namespace fscommon
