#pragma once
// Helpers of the path tests: fake drives and entries, and entries as short
// readable texts ("C:\Data\ 1 C:") for comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "fscommon/paths/pathhelper.h"

DriveInfo fakeDrive(const char16_t* root, const char16_t* fileSystem, std::uint32_t type);
PathEntry entryOn(const char16_t* text, std::uint8_t recursive, const DriveInfo& drive);

// "text recursive root" of each entry ("-" for a missing root), "text recursive" of each path.
std::vector<std::string> describe(const std::vector<PathEntry>& entries);
std::vector<std::string> describe(const std::vector<FsPath>& paths);
