// Shared binary reading on Linux.
//
// A drive-form name maps to its native path through the drive table; a file
// directly in the directory of the thread's newest listing (the walk's
// current directory) opens relative to that listing instead. Opening never
// blocks: O_NONBLOCK keeps a FIFO's open from waiting for a writer, and
// anything but a regular file is refused before a byte is read. Reads fill a
// large buffer and hand it out in the sizes asked for, with fread's outcome: a
// request comes back short only at the end of the file or after an error.
// Once a read has come back short with at least the size the file had at
// opening, the end is reached without asking again. Each thread keeps one
// spare stream, so a file costs no allocation.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/listings.h"

namespace platform {

struct ReadStream {
    static constexpr std::size_t kBufferSize = 128 * 1024;

    int fd = -1;
    bool atEnd = false;
    bool hasError = false;
    std::uint64_t sizeAtOpen = 0;
    std::uint64_t bytesRead = 0;
    std::size_t next = 0;  // first unread byte in the buffer
    std::size_t end = 0;   // bytes in the buffer
    unsigned char buffer[kBufferSize];
};

namespace native {
namespace {

thread_local std::unique_ptr<ReadStream> tSpareStream;

int errnoCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return kErrnoNoEntry;
        case EACCES:
        case EPERM: return kErrnoAccess;
        default: return kErrnoOther;
    }
}

// A file name with no native form: no such file when its drive is unknown,
// else too long for a native path.
int unmappedCode(const char16_t* path) {
    if (path[0] == 0 || path[1] != u':') return kErrnoNoEntry;
    return posix::currentDriveTable().find(path[0]) ? kErrnoOther : kErrnoNoEntry;
}

// Fills the buffer; false at the end of the file or on an error.
bool refill(ReadStream& stream) {
    if (stream.atEnd || stream.hasError) return false;
    for (;;) {
        const ssize_t got = ::read(stream.fd, stream.buffer, ReadStream::kBufferSize);
        if (got > 0) {
            stream.next = 0;
            stream.end = static_cast<std::size_t>(got);
            stream.bytesRead += static_cast<std::uint64_t>(got);
            // A regular file reads short only at its end (or, on some network
            // file systems, in pieces before it: hence the size).
            if (stream.end < ReadStream::kBufferSize && stream.bytesRead >= stream.sizeAtOpen) stream.atEnd = true;
            return true;
        }
        if (got == 0) {
            stream.atEnd = true;
            return false;
        }
        if (errno != EINTR) {
            stream.hasError = true;
            return false;
        }
    }
}

// The thread's spare stream, or a new one.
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
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    std::unique_ptr<ReadStream> stream = takeStream();
    int fd = -1;
    if (const std::optional<int> inListing = posix::openInNewestListing(path, kFlags)) {
        fd = *inListing;
    } else {
        char native[PATH_MAX];
        if (!posix::toNativePath(path, native, sizeof native)) {
            code = unmappedCode(path);
            keepStream(std::move(stream));
            return nullptr;
        }
        fd = ::open(native, kFlags);
    }
    if (fd < 0) {
        code = errnoCode(errno);
        keepStream(std::move(stream));
        return nullptr;
    }
    struct stat status;
    const bool known = ::fstat(fd, &status) == 0;
    if (!known || !S_ISREG(status.st_mode)) {
        // A directory is refused as Windows refuses it, as denied access.
        code = known && S_ISDIR(status.st_mode) ? kErrnoAccess : kErrnoOther;
        ::close(fd);
        keepStream(std::move(stream));
        return nullptr;
    }
    // Read-ahead matters only for files longer than one buffer.
    if (status.st_size > static_cast<off_t>(ReadStream::kBufferSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    stream->fd = fd;
    stream->atEnd = false;
    stream->hasError = false;
    stream->sizeAtOpen = static_cast<std::uint64_t>(status.st_size);
    stream->bytesRead = 0;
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
    ::close(stream->fd);
    stream->fd = -1;
    keepStream(std::unique_ptr<ReadStream>(stream));
}

}  // namespace native
}  // namespace platform
