// Directory listings on Windows.
//
// A listing of a whole directory (a pattern whose last component is "*", as
// the walk lists) opens the directory and holds its handle, reads the
// directory's records through it (NtQueryDirectoryFile, with each record's
// file ID) into a buffer of its own, and gives the records FindFirstFileW
// would give, identity included. A listing of a listed directory opens it
// beneath the listing it was listed in, relative to that handle (listing.h),
// and checks that it is the directory the listing saw. Any other pattern (a
// name looked up, other wildcards) is FindFirstFileW's search. Nothing is
// allocated per entry.
#include <cstring>
#include <new>

#include "platform/native.h"
#include "platform/win32/listing.h"

namespace platform::native {
namespace {

using win32::kStatusBufferOverflow;
using win32::kStatusNoMoreFiles;
using win32::kStatusNoSuchFile;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kListingAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDotName(const wchar_t* name, std::size_t length) {
    return length <= 2 && length > 0 && name[0] == L'.' && (length == 1 || name[1] == L'.');
}

FileTime fromFileTime(const FILETIME& time) { return {time.dwLowDateTime, time.dwHighDateTime}; }

FileTime fromQuad(const LARGE_INTEGER& time) {
    return {static_cast<std::uint32_t>(time.LowPart), static_cast<std::uint32_t>(time.HighPart)};
}

// The kind an entry's attributes tell: a directory, a link (any reparse
// point that is no directory) or a regular file; what opening a reparse
// point reaches is not known.
void setKinds(FindData* to) {
    if ((to->fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        to->kind = NodeKind::directory;
    } else if ((to->fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        to->kind = NodeKind::link;
    } else {
        to->kind = NodeKind::regular;
    }
    to->targetKind = to->kind == NodeKind::link ? NodeKind::unknown : to->kind;
    to->unknownParts = 0;
}

void copyFindData(const WIN32_FIND_DATAW& from, FindData* to) {
    to->fileAttributes = from.dwFileAttributes;
    to->creationTime = fromFileTime(from.ftCreationTime);
    to->lastAccessTime = fromFileTime(from.ftLastAccessTime);
    to->lastWriteTime = fromFileTime(from.ftLastWriteTime);
    to->fileSizeHigh = from.nFileSizeHigh;
    to->fileSizeLow = from.nFileSizeLow;
    static_assert(sizeof(to->fileName) == sizeof(from.cFileName), "long names of the same size");
    static_assert(sizeof(to->alternateFileName) == sizeof(from.cAlternateFileName), "short names of the same size");
    std::memcpy(to->fileName, from.cFileName, sizeof(to->fileName));
    std::memcpy(to->alternateFileName, from.cAlternateFileName, sizeof(to->alternateFileName));
    setKinds(to);
    to->volumeId = to->fileId = 0;
}

void copyName(const wchar_t* from, std::size_t length, char16_t* to, std::size_t capacity) {
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(to, from, length * sizeof(char16_t));
    to[length] = 0;
}

void copyRecord(const FILE_ID_BOTH_DIR_INFORMATION& from, std::uint32_t volume, FindData* to) {
    to->fileAttributes = from.FileAttributes;
    to->creationTime = fromQuad(from.CreationTime);
    to->lastAccessTime = fromQuad(from.LastAccessTime);
    to->lastWriteTime = fromQuad(from.LastWriteTime);
    const auto size = static_cast<std::uint64_t>(from.EndOfFile.QuadPart);
    to->fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    to->fileSizeLow = static_cast<std::uint32_t>(size);
    copyName(from.FileName, from.FileNameLength / sizeof(wchar_t), to->fileName, kMaxPath);
    copyName(from.ShortName, static_cast<unsigned char>(from.ShortNameLength) / sizeof(wchar_t), to->alternateFileName,
             sizeof(to->alternateFileName) / sizeof(char16_t));
    setKinds(to);
    // A reparse point's record is of the point itself, not of what opening it would reach.
    const bool known = to->kind != NodeKind::link;
    to->volumeId = known ? volume : 0;
    to->fileId = known ? static_cast<std::uint64_t>(from.FileId.QuadPart) : 0;
}

FindState* newListing(bool withBuffer) {
    void* block = ::operator new(sizeof(FindState) + (withBuffer ? FindState::kBufferSize : 0));
    return new (block) FindState;
}

void release(FindState* state) {
    if (state->search != INVALID_HANDLE_VALUE) FindClose(state->search);
    if (state->directory != INVALID_HANDLE_VALUE) CloseHandle(state->directory);
    state->~FindState();
    ::operator delete(state);
}

FindHandle fail(FindState* state, DWORD error) {
    if (state != nullptr) release(state);
    SetLastError(error);
    return nullptr;
}

// Reads the directory's next records; false at its end (last error 18) or on
// an error (last error set).
bool refill(FindState& state) {
    if (state.ended) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    IO_STATUS_BLOCK io;
    const NTSTATUS status =
        NtQueryDirectoryFile(state.directory, nullptr, nullptr, nullptr, &io, state.buffer(), FindState::kBufferSize,
                             FileIdBothDirectoryInformation, FALSE, nullptr, state.restart ? TRUE : FALSE);
    state.restart = false;
    if (status == kStatusNoMoreFiles || status == kStatusNoSuchFile || (status >= 0 && io.Information == 0)) {
        state.ended = true;
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    if (status < 0 && status != kStatusBufferOverflow) {
        SetLastError(win32::win32Error(status));
        return false;
    }
    state.next = 0;
    state.holding = true;
    return true;
}

// The next record of a directory listing; false at the end or on an error,
// with the last error set.
bool nextRecord(FindState& state, FindData* data) {
    for (;;) {
        if (!state.holding && !refill(state)) return false;
        const auto& record = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(state.buffer() + state.next);
        if (record.NextEntryOffset == 0) {
            state.holding = false;
        } else {
            state.next += record.NextEntryOffset;
        }
        if (state.skipDots && isDotName(record.FileName, record.FileNameLength / sizeof(wchar_t))) continue;
        copyRecord(record, state.volume, data);
        return true;
    }
}

// The first record of a directory listing, or the state released with the
// error; a directory with no record at all (an empty drive root) has no
// file to find.
FindHandle firstRecord(FindState* state, FindData* data) {
    if (!nextRecord(*state, data)) {
        const DWORD error = GetLastError();
        return fail(state, error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    }
    return state;
}

// Whether `directory` (ending in its separator) names a drive's root.
bool isDriveRoot(const char16_t* directory, std::size_t length) {
    if (length >= 4 && isSeparator(directory[0]) && isSeparator(directory[1]) && directory[2] == u'?' &&
        isSeparator(directory[3])) {
        directory += 4;
        length -= 4;
    }
    return length == 3 && directory[1] == u':' && isSeparator(directory[2]);
}

std::uint32_t volumeSerialOf(HANDLE directory) {
    alignas(8) unsigned char buffer[sizeof(FILE_FS_VOLUME_INFORMATION) + 64 * sizeof(wchar_t)];
    IO_STATUS_BLOCK io;
    const NTSTATUS status =
        NtQueryVolumeInformationFile(directory, &io, buffer, sizeof buffer, FileFsVolumeInformation);
    if (status < 0 && status != kStatusBufferOverflow) return 0;
    return reinterpret_cast<const FILE_FS_VOLUME_INFORMATION*>(buffer)->VolumeSerialNumber;
}

// The listing of the directory `directory` names (its separator included),
// opened by that path without following it where it is a reparse point.
FindHandle listDirectory(const char16_t* directory, std::size_t length, FindData* data) {
    FindState* state = newListing(true);
    state->directory = CreateFileW(reinterpret_cast<const wchar_t*>(directory), kListingAccess, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (state->directory == INVALID_HANDLE_VALUE) {
        // A missing directory is a path not found, as a search in it would say.
        const DWORD error = GetLastError();
        return fail(state, error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    win32::HandleStatus self;
    if (!win32::statusOf(state->directory, self, false, false)) return fail(state, ERROR_PATH_NOT_FOUND);
    if ((self.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(state, ERROR_DIRECTORY);
    // A directory that became a link after it was looked at is not entered.
    if ((self.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(state, ERROR_PATH_NOT_FOUND);
    state->volume = volumeSerialOf(state->directory);
    state->skipDots = isDriveRoot(directory, length);
    return firstRecord(state, data);
}

FindHandle search(const char16_t* pattern, FindData* data) {
    WIN32_FIND_DATAW found;
    const HANDLE handle = FindFirstFileW(reinterpret_cast<const wchar_t*>(pattern), &found);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    FindState* state = nullptr;
    try {
        state = newListing(false);
    } catch (...) {
        FindClose(handle);
        throw;
    }
    state->search = handle;
    copyFindData(found, data);
    return state;
}

}  // namespace

FindHandle findFirstFile(const char16_t* pattern, FindData* data) {
    if (pattern == nullptr || data == nullptr) return fail(nullptr, ERROR_INVALID_PARAMETER);
    std::size_t length = 0;
    while (pattern[length] != 0) ++length;
    const bool wholeDirectory =
        length >= 2 && length < kMaxPath && pattern[length - 1] == u'*' && isSeparator(pattern[length - 2]);
    if (!wholeDirectory) return search(pattern, data);
    char16_t directory[kMaxPath];
    std::memcpy(directory, pattern, (length - 1) * sizeof(char16_t));
    directory[length - 1] = 0;
    return listDirectory(directory, length - 1, data);
}

FindHandle findFirstFileBeneath(const ListedEntry& directory, FindData* data) {
    if (directory.base == nullptr || directory.base->directory == INVALID_HANDLE_VALUE || directory.entry == nullptr ||
        data == nullptr) {
        return fail(nullptr, ERROR_INVALID_PARAMETER);
    }
    FindState* state = newListing(true);
    HANDLE opened = nullptr;
    const DWORD error =
        win32::openListed(directory, kListingAccess, FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, opened);
    if (error != 0) {
        // Gone, or no longer a directory: not the directory that was listed.
        const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY;
        return fail(state, gone ? ERROR_PATH_NOT_FOUND : error);
    }
    state->directory = opened;
    // The directory that was listed, not one renamed into its place or a
    // reparse point put there since.
    const FindData& entry = *directory.entry;
    win32::HandleStatus self;
    if (!win32::statusOf(opened, self, true, false) || (self.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (self.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (entry.fileId != 0 && self.fileId != entry.fileId)) {
        return fail(state, ERROR_PATH_NOT_FOUND);
    }
    // What lies beneath a listing without crossing a reparse point is on its volume.
    state->volume = directory.base->volume;
    return firstRecord(state, data);
}

bool findNextFile(FindHandle handle, FindData* data) {
    if (handle == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (handle->search == INVALID_HANDLE_VALUE) return nextRecord(*handle, data);
    WIN32_FIND_DATAW found;
    if (!FindNextFileW(handle->search, &found)) return false;
    copyFindData(found, data);
    return true;
}

// Windows lists the status of every entry at no cost of its own.
bool setNewListingsFileStatus(bool) { return true; }

bool findClose(FindHandle handle) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    release(handle);
    return true;
}

}  // namespace platform::native
