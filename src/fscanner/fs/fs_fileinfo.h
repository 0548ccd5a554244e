#pragma once
// FsFileInfo's helpers: the attribute word from a directory entry (shared with
// the walker) or from a status record, FILETIME conversion, and the
// process-wide drive list that tells FAT volumes.
#include <cstdint>
#include <vector>

#include "fscanner/fsfileinfo.h"
#include "fscommon/driveinfo.h"
#include "platform/platform.h"

// The attribute word of a directory entry: read-only, hidden, system,
// directory, regular file (neither system nor directory), readable always,
// writable unless read-only, executable for *.EXE and *.COM (the short name
// stands in for an empty long name).
std::uint32_t attributesFromFindData(const platform::FindData& entry);

// The attribute word of a status record's mode (C runtime values).
std::uint32_t attributesFromStatusMode(std::uint16_t mode);

// Makes `info` as a newly built one is, numbers and flags 0, for the next
// directory that uses it; its text blocks stay for reuse.
void resetFileInfo(FsFileInfo& info);

// Seconds since 1970-01-01 UTC, truncated toward zero (negative before 1970).
std::int64_t fileTimeToUnix(const platform::FileTime& time);

// The drives of the process as the first FsFileInfo found them (all types).
// Built once, on first use, by exactly one thread; callers on other threads
// wait for the build to finish.
const std::vector<DriveInfo>& fileDriveList();

// Forgets the list so that the next FsFileInfo builds it again. Tests only,
// with no FsFileInfo in use.
void resetFileDriveListForTesting();
