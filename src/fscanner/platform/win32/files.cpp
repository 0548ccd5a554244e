// Shared binary reading on Windows.
//
// Files open with full sharing, so other processes may read, write, rename or
// delete them meanwhile, and failures come back as the C runtime's errno
// values would (2 no such file, 13 denied or locked, -1 anything else). Only
// disk files are read: a name that opens a device or a pipe is refused before
// a byte is read. Reads go through the shared read buffer.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/native.h"
#include "platform/readbuffer.h"

namespace platform::native {
namespace {

struct FileStream : ReadStream {
    HANDLE file = INVALID_HANDLE_VALUE;
    // Its size and last write at opening, to tell whether it changed while read.
    std::uint64_t sizeAtOpen = 0;
    FILETIME writtenAtOpen{};
    bool differsFromListing = false;
};

bool statusOf(HANDLE file, std::uint64_t& size, FILETIME& written) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    written = information.ftLastWriteTime;
    return true;
}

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
        code = errnoCode(GetLastError());
        Streams::keep(std::move(stream));
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        code = kErrnoOther;
        Streams::keep(std::move(stream));
        return nullptr;
    }
    stream->file = file;
    stream->differsFromListing = false;
    if (!statusOf(file, stream->sizeAtOpen, stream->writtenAtOpen)) stream->sizeAtOpen = ~std::uint64_t{0};
    return stream.release();
}

ReadStream* openFileBeneath(const ListedEntry& file, int& code) {
    const FindData& entry = *file.entry;
    if (entry.kind == NodeKind::directory) {
        code = kErrnoAccess;
        return nullptr;
    }
    ReadStream* opened = openFile(file.path, code);
    if (opened == nullptr || entry.kind != NodeKind::regular) return opened;
    auto* stream = static_cast<FileStream*>(opened);
    const std::uint64_t listedSize = (static_cast<std::uint64_t>(entry.fileSizeHigh) << 32) | entry.fileSizeLow;
    stream->differsFromListing = listedSize != stream->sizeAtOpen ||
                                 stream->writtenAtOpen.dwLowDateTime != entry.lastWriteTime.lowDateTime ||
                                 stream->writtenAtOpen.dwHighDateTime != entry.lastWriteTime.highDateTime;
    return opened;
}

bool changed(ReadStream& base) {
    const FileStream& stream = static_cast<const FileStream&>(base);
    if (stream.differsFromListing) return true;
    std::uint64_t size = 0;
    FILETIME written{};
    if (!statusOf(stream.file, size, written)) return true;
    return size != stream.sizeAtOpen || written.dwLowDateTime != stream.writtenAtOpen.dwLowDateTime ||
           written.dwHighDateTime != stream.writtenAtOpen.dwHighDateTime;
}

void closeStream(ReadStream* base) {
    if (base == nullptr) return;
    FileStream* stream = static_cast<FileStream*>(base);
    CloseHandle(stream->file);
    stream->file = INVALID_HANDLE_VALUE;
    Streams::keep(std::unique_ptr<FileStream>(stream));
}

void releaseKeptStreams() { Streams::releaseKept(); }

}  // namespace platform::native
