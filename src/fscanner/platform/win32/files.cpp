// Shared binary reading on Windows.
//
// Files open with full sharing, so other processes may read, write, rename or
// delete them meanwhile, and failures come back as the C runtime's errno
// values would (2 no such file, 13 denied or locked, -1 anything else). Only
// disk files are read: a name that opens a device or a pipe is refused before
// a byte is read. A listed file opens beneath the listing it came from
// (listing.h), only when the listing saw a regular file, and is read only
// when it is that file. Reads go through the shared read buffer; the status
// at opening is kept, to tell after the last block whether the file changed
// while it was read.
#include <cstdint>
#include <memory>

#include "platform/native.h"
#include "platform/readbuffer.h"
#include "platform/win32/listing.h"

namespace platform::native {
namespace {

struct FileStream : ReadStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    win32::HandleStatus atOpen;
    bool differsFromListing = false;  // at opening, from the listing's size or last write
};

using Streams = StreamPool<FileStream>;

int errnoCode(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return kErrnoNoEntry;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_DRIVE_LOCKED: return kErrnoAccess;
        default: return kErrnoOther;
    }
}

// A file that was not opened, or was closed unread: its code, and the reason
// as the last error (which tells a lack of handles from anything about the
// file).
ReadStream* refused(std::unique_ptr<FileStream> stream, int& code, int errnoLike, DWORD error) {
    code = errnoLike;
    SetLastError(error);
    Streams::keep(std::move(stream));
    return nullptr;
}

ReadStream* closeRefused(std::unique_ptr<FileStream> stream, HANDLE file, int& code) {
    CloseHandle(file);
    return refused(std::move(stream), code, kErrnoOther, ERROR_GEN_FAILURE);
}

ReadStream* streamFor(std::unique_ptr<FileStream> stream, HANDLE file, const win32::HandleStatus& status) {
    stream->file = file;
    stream->atOpen = status;
    stream->differsFromListing = false;
    return stream.release();
}

}  // namespace

bool refill(ReadStream& base) {
    FileStream& stream = static_cast<FileStream&>(base);
    ReadBuffer& buffer = stream.buffer;
    if (buffer.atEnd || buffer.hasError) return false;
    DWORD got = 0;
    if (!ReadFile(stream.file, buffer.bytes, static_cast<DWORD>(ReadBuffer::kSize), &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            buffer.atEnd = true;
        } else {
            buffer.hasError = true;
        }
        return false;
    }
    if (got == 0) {
        buffer.atEnd = true;
        return false;
    }
    buffer.next = 0;
    buffer.end = got;
    return true;
}

ReadStream* openFile(const char16_t* path, int& code) {
    std::unique_ptr<FileStream> stream = Streams::take();
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return refused(std::move(stream), code, errnoCode(error), error);
    }
    if (GetFileType(file) != FILE_TYPE_DISK) return closeRefused(std::move(stream), file, code);
    win32::HandleStatus status;
    // A status that cannot be read makes the file read as changed at its end.
    if (!win32::statusOf(file, status, false, true)) status.size = ~std::uint64_t{0};
    return streamFor(std::move(stream), file, status);
}

ReadStream* openFileBeneath(const ListedEntry& file, int& code) {
    std::unique_ptr<FileStream> stream = Streams::take();
    const FindData& entry = *file.entry;
    // A directory is refused as Windows refuses to read one; a reparse point
    // (what it reaches is not known) or anything else that is no regular
    // file is not opened at all.
    if (entry.kind == NodeKind::directory) {
        return refused(std::move(stream), code, kErrnoAccess, ERROR_ACCESS_DENIED);
    }
    if (entry.targetKind != NodeKind::regular) {
        return refused(std::move(stream), code, kErrnoOther, ERROR_GEN_FAILURE);
    }
    HANDLE opened = nullptr;
    const DWORD error =
        win32::openListed(file, GENERIC_READ | SYNCHRONIZE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, opened);
    if (error != 0) return refused(std::move(stream), code, errnoCode(error), error);
    if (GetFileType(opened) != FILE_TYPE_DISK) return closeRefused(std::move(stream), opened, code);
    // The file that was listed: not another renamed into its place, nor a
    // reparse point put there since.
    win32::HandleStatus status;
    if (!win32::statusOf(opened, status, true, true) ||
        (status.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        (entry.fileId != 0 && status.fileId != entry.fileId)) {
        return closeRefused(std::move(stream), opened, code);
    }
    ReadStream* result = streamFor(std::move(stream), opened, status);
    const std::int64_t listedWrite = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(entry.lastWriteTime.highDateTime) << 32) | entry.lastWriteTime.lowDateTime);
    static_cast<FileStream*>(result)->differsFromListing =
        listedSize(entry) != status.size || listedWrite != status.lastWrite;
    return result;
}

bool changed(ReadStream& base) {
    const FileStream& stream = static_cast<const FileStream&>(base);
    if (stream.differsFromListing) return true;
    win32::HandleStatus now;
    if (!win32::statusOf(stream.file, now, false, true)) return true;
    return now.size != stream.atOpen.size || now.lastWrite != stream.atOpen.lastWrite ||
           now.change != stream.atOpen.change;
}

void closeStream(ReadStream* base) {
    if (base == nullptr) return;
    FileStream* stream = static_cast<FileStream*>(base);
    CloseHandle(stream->file);
    stream->file = INVALID_HANDLE_VALUE;
    Streams::keep(std::unique_ptr<FileStream>(stream));
}

void releaseKeptStreams() { Streams::releaseKept(); }
void beginThreadStreams() { Streams::beginThread(); }
void endThreadStreams() { Streams::endThread(); }

// Each file as a stream: Windows has no open, read and close of many files in one call.
void readWholeFiles(WholeFile* files, std::size_t count) { readWholeFilesByStreams(files, count); }

}  // namespace platform::native
