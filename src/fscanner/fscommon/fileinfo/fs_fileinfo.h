#pragma once
// The provider's side of FsFileInfo: the object the walker makes, fills and
// lends to the host, and its helpers: the attribute word from a directory
// entry (shared with the walker) or from a status record, FILETIME conversion,
// and the process-wide drive list that tells FAT volumes.
#include <cstdint>
#include <vector>

#include "fscanner/fsfileinfo.h"
#include "fscommon/drives/driveinfo.h"
#include "platform/platform.h"

// FsFileInfo with its operations, none of which the library exports: it adds
// no data and no dispatch slot, so what a host reads is FsFileInfo's layout.
class FsFileInfoImpl final : public FsFileInfo {
public:
    // Texts null, auxText1 and auxText2 each a fresh "0", every number 0. The
    // first one in the process builds the file drive list.
    FsFileInfoImpl();
    ~FsFileInfoImpl() override;

    // Replace the text with a fresh duplicate (null stays null).
    void setPath(const char16_t* text);
    void setName(const char16_t* text);
    // Store the value and set the field's validity bit.
    void setSize(std::int64_t value);
    void setAttributes(std::uint32_t value);
    void setAccessTime(std::int64_t seconds);
    void setCreationTime(std::int64_t seconds);
    void setModifyTime(std::int64_t seconds);
    void clearValidMask() { validMask = 0; }

    // Lazy: fetch the value first when its validity bit is clear.
    std::uint32_t getAttributes();
    std::int64_t getSize();

    // Fills every field whose bit is clear; true when all ten are valid.
    bool updateInfo();
};

static_assert(sizeof(FsFileInfoImpl) == sizeof(FsFileInfo), "no data beyond FsFileInfo's layout");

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
const std::vector<fscommon::DriveInfo>& fileDriveList();

// Forgets the list so that the next FsFileInfo builds it again. Tests only,
// with no FsFileInfo in use.
void resetFileDriveListForTesting();
