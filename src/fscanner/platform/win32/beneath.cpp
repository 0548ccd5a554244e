// Opening a listed entry on Windows relative to the directory handle of the
// listing it lies beneath: a junction, symbolic link or mount point swapped
// into the path after the listing saw it is refused, not followed out of the
// tree. Each component is its own relative open, so a rename higher up does
// not redirect it either.
#include "platform/win32/listing.h"

namespace platform::win32 {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A directory on the way: opened only to open the next name in it.
constexpr ACCESS_MASK kStepAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kStepOptions =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDots(const char16_t* name, std::size_t length) {
    return length <= 2 && name[0] == u'.' && (length == 1 || name[1] == u'.');
}

NTSTATUS openRelative(HANDLE directory, const char16_t* name, std::size_t length, ACCESS_MASK access, ULONG options,
                      HANDLE& opened) {
    UNICODE_STRING counted = countedName(name, length);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, directory, nullptr);
    IO_STATUS_BLOCK io;
    opened = nullptr;
    return NtOpenFile(&opened, access, &attributes, &io, kShareAll, options);
}

std::int64_t quad(const LARGE_INTEGER& value) { return value.QuadPart; }

}  // namespace

bool statusOf(HANDLE handle, HandleStatus& status, bool withFileId, bool withSize) {
    IO_STATUS_BLOCK io;
    FILE_BASIC_INFORMATION basic;
    if (NtQueryInformationFile(handle, &io, &basic, sizeof basic, FileBasicInformation) < 0) return false;
    status.attributes = basic.FileAttributes;
    status.lastWrite = quad(basic.LastWriteTime);
    status.change = quad(basic.ChangeTime);
    if (withFileId) {
        FILE_INTERNAL_INFORMATION internal;
        if (NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation) < 0) return false;
        status.fileId = static_cast<std::uint64_t>(quad(internal.IndexNumber));
    }
    if (withSize) {
        FILE_STANDARD_INFORMATION standard;
        if (NtQueryInformationFile(handle, &io, &standard, sizeof standard, FileStandardInformation) < 0) {
            return false;
        }
        status.size = static_cast<std::uint64_t>(quad(standard.EndOfFile));
    }
    return true;
}

DWORD openListed(const ListedEntry& place, ACCESS_MASK access, ULONG options, HANDLE& opened) {
    if (place.base == nullptr || place.base->directory == INVALID_HANDLE_VALUE || place.path == nullptr ||
        place.baseLength == 0 || !isSeparator(place.path[place.baseLength - 1])) {
        return ERROR_INVALID_PARAMETER;
    }
    const HANDLE base = place.base->directory;
    HANDLE directory = base;
    const char16_t* name = place.path + place.baseLength;
    DWORD error = 0;
    for (;;) {
        std::size_t length = 0;
        while (name[length] != 0 && !isSeparator(name[length])) ++length;
        if (length == 0 || isDots(name, length)) {
            error = ERROR_INVALID_PARAMETER;
            break;
        }
        const bool last = name[length] == 0;
        HANDLE next = nullptr;
        const NTSTATUS status =
            last ? openRelative(directory, name, length, access,
                                options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, next)
                 : openRelative(directory, name, length, kStepAccess, kStepOptions, next);
        if (status < 0) {
            error = win32Error(status);
            break;
        }
        if (last) {
            opened = next;
            break;
        }
        HandleStatus step;
        if (!statusOf(next, step, false, false) || (step.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            NtClose(next);
            error = ERROR_PATH_NOT_FOUND;
            break;
        }
        if (directory != base) NtClose(directory);
        directory = next;
        name += length + 1;
    }
    if (directory != base) NtClose(directory);
    return error;
}

}  // namespace platform::win32
