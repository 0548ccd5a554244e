#pragma once
// What the Windows listings and files share: the listing's state, which holds
// the listed directory's handle, and opening a listed entry beneath it.
#include <cstdint>

#include "platform/platform.h"
#include "platform/win32/nt.h"

namespace platform {

// A listing. One that lists a whole directory ("X:\dir\*") holds the
// directory open and reads its records into the buffer that follows the
// state; any other pattern is FindFirstFileW's search, which holds no
// directory and has no buffer.
struct alignas(8) FindState {
    static constexpr std::uint32_t kBufferSize = 32 * 1024;

    HANDLE search = INVALID_HANDLE_VALUE;
    HANDLE directory = INVALID_HANDLE_VALUE;
    std::uint32_t volume = 0;  // the serial number of the directory's volume
    bool restart = true;       // the next query is the directory's first
    bool ended = false;        // the directory has no more records
    bool skipDots = false;     // a drive root, which lists no "." or ".."
    bool holding = false;      // the buffer holds records from `next` on
    std::uint32_t next = 0;

    unsigned char* buffer() { return reinterpret_cast<unsigned char*>(this + 1); }
};

}  // namespace platform

namespace platform::win32 {

// What the system says of an open file or directory, as the checks after
// opening compare it.
struct HandleStatus {
    std::uint32_t attributes = 0;
    std::uint64_t fileId = 0;
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;
    std::int64_t change = 0;
};

// Fills `status` from `handle`: attributes and times always, the file ID
// when `withFileId`, the size when `withSize`. False when the system cannot
// tell.
bool statusOf(HANDLE handle, HandleStatus& status, bool withFileId, bool withSize);

// Opens the entry `place` names beneath the directory its base holds, one
// component at a time, none of them followed where it is a reparse point:
// each directory on the way is opened as it is and refused when it is a
// reparse point, and the last component is opened with `access` and
// `options` (the open of a reparse point itself, not of what it points to).
// 0 with `opened` set, or the Win32 error: ERROR_INVALID_PARAMETER for a
// base that holds no directory or a path that names nothing beneath it,
// ERROR_PATH_NOT_FOUND for a reparse point on the way.
DWORD openListed(const ListedEntry& place, ACCESS_MASK access, ULONG options, HANDLE& opened);

}  // namespace platform::win32
