#pragma once
// Helpers of the path tests: fake drives and entries, and entries as short
// readable texts ("C:\Data\ 1 C:") for comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "fscommon/paths/pathhelper.h"

fscommon::DriveInfo fakeDrive(const char16_t* root, const char16_t* fileSystem, std::uint32_t type);
fscommon::PathEntry entryOn(const char16_t* text, std::uint8_t recursive, const fscommon::DriveInfo& drive);

// "text recursive root" of each entry ("-" for a missing root), "text recursive" of each path.
std::vector<std::string> describe(const std::vector<fscommon::PathEntry>& entries);
std::vector<std::string> describe(const std::vector<FsPath>& paths);
