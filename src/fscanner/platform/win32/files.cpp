// Shared binary reading on Windows.
//
// Files open with full sharing, so other processes may read, write, rename or
// delete them meanwhile, and failures come back as the C runtime's errno
// values would (2 no such file, 13 denied or locked, -1 anything else). Only
// disk files are read: a name that opens a device or a pipe is refused before
// a byte is read. Reads fill a large buffer and hand it out in the sizes asked
// for, with fread's outcome: a request comes back short only at the end of the
// file or after an error. Each thread keeps one spare stream, so a file costs
// no allocation.
#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/native.h"

namespace platform {

struct ReadStream {
    static constexpr DWORD kBufferSize = 128 * 1024;

    HANDLE file = INVALID_HANDLE_VALUE;
    bool atEnd = false;
    bool hasError = false;
    std::size_t next = 0;  // first unread byte in the buffer
    std::size_t end = 0;   // bytes in the buffer
    unsigned char buffer[kBufferSize];
};

namespace native {
namespace {

thread_local std::unique_ptr<ReadStream> tSpareStream;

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

// Fills the buffer; false at the end of the file or on an error.
bool refill(ReadStream& stream) {
    if (stream.atEnd || stream.hasError) return false;
    DWORD got = 0;
    if (!ReadFile(stream.file, stream.buffer, ReadStream::kBufferSize, &got, nullptr)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            stream.atEnd = true;
        } else {
            stream.hasError = true;
        }
        return false;
    }
    if (got == 0) {
        stream.atEnd = true;
        return false;
    }
    stream.next = 0;
    stream.end = got;
    return true;
}

std::unique_ptr<ReadStream> takeStream() {
    if (tSpareStream) return std::move(tSpareStream);
    return std::make_unique<ReadStream>();
}

void keepStream(std::unique_ptr<ReadStream> stream) {
    if (!tSpareStream) tSpareStream = std::move(stream);
}

}  // namespace

ReadStream* openForReading(const char16_t* path, int* errorCode) {
    int ignored = 0;
    int& code = errorCode ? *errorCode : ignored;
    if (path == nullptr) {
        code = kErrnoOther;
        return nullptr;
    }
    std::unique_ptr<ReadStream> stream = takeStream();
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = errnoCode(GetLastError());
        keepStream(std::move(stream));
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        code = kErrnoOther;
        keepStream(std::move(stream));
        return nullptr;
    }
    stream->file = file;
    stream->atEnd = false;
    stream->hasError = false;
    stream->next = 0;
    stream->end = 0;
    code = 0;
    return stream.release();
}

std::size_t readStream(ReadStream* stream, void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (stream->next == stream->end && !refill(*stream)) break;
        std::size_t take = stream->end - stream->next;
        if (take > size - done) take = size - done;
        std::memcpy(out + done, stream->buffer + stream->next, take);
        stream->next += take;
        done += take;
    }
    return done;
}

bool streamAtEnd(ReadStream* stream) { return stream->atEnd; }

bool streamHasError(ReadStream* stream) { return stream->hasError; }

void closeStream(ReadStream* stream) {
    if (stream == nullptr) return;
    CloseHandle(stream->file);
    stream->file = INVALID_HANDLE_VALUE;
    keepStream(std::unique_ptr<ReadStream>(stream));
}

}  // namespace native
}  // namespace platform
