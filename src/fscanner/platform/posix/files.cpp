// Shared binary reading on Linux.
//
// A drive-form name maps to its native path through the drive table; a file
// directly in the directory of the thread's newest listing (the walk's
// current directory) opens relative to that listing instead. Only regular
// files are opened (a FIFO, a device or a socket never is, nor a link to
// one: see regularfile.h), and opening never blocks. Reads go
// through the shared read buffer; once a read has come back short with at
// least the size the file had at opening, the end is reached without asking
// again.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/listings.h"
#include "platform/posix/regularfile.h"
#include "platform/readbuffer.h"

namespace platform::native {
namespace {

struct FileStream : ReadStream {
    int fd = -1;
    std::uint64_t sizeAtOpen = 0;
    std::uint64_t bytesRead = 0;
};

using Streams = StreamPool<FileStream>;
constexpr std::size_t kBufferSize = ReadBuffer::kSize;

int errnoCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return kErrnoNoEntry;
        case EACCES:
        case EPERM:
        case EISDIR: return kErrnoAccess;  // a directory is refused as Windows refuses it, as denied access
        default: return kErrnoOther;
    }
}

// A file name with no native form: no such file when its drive is unknown,
// else too long for a native path.
int unmappedCode(const char16_t* path) {
    if (path[0] == 0 || path[1] != u':') return kErrnoNoEntry;
    return posix::currentDriveTable()->find(path[0]) ? kErrnoOther : kErrnoNoEntry;
}

}  // namespace

bool refill(ReadStream& base) {
    FileStream& stream = static_cast<FileStream&>(base);
    ReadBuffer& buffer = stream.buffer;
    if (buffer.atEnd || buffer.hasError) return false;
    for (;;) {
        const ssize_t got = ::read(stream.fd, buffer.bytes, kBufferSize);
        if (got > 0) {
            buffer.next = 0;
            buffer.end = static_cast<std::size_t>(got);
            stream.bytesRead += static_cast<std::uint64_t>(got);
            // A regular file reads short only at its end (or, on some network
            // file systems, in pieces before it: hence the size).
            if (buffer.end < kBufferSize && stream.bytesRead >= stream.sizeAtOpen) buffer.atEnd = true;
            return true;
        }
        if (got == 0) {
            buffer.atEnd = true;
            return false;
        }
        if (errno != EINTR) {
            buffer.hasError = true;
            return false;
        }
    }
}

ReadStream* openFile(const char16_t* path, int& code) {
    std::unique_ptr<FileStream> stream = Streams::take();
    struct stat status;
    int fd = -1;
    if (const std::optional<int> inListing = posix::openFileInNewestListing(path, status)) {
        fd = *inListing;
    } else {
        char native[PATH_MAX];
        if (!posix::toNativePath(path, native, sizeof native)) {
            code = unmappedCode(path);
            Streams::keep(std::move(stream));
            return nullptr;
        }
        fd = posix::openRegularFile(AT_FDCWD, native, nullptr, status);
    }
    if (fd < 0) {
        code = errnoCode(errno);
        Streams::keep(std::move(stream));
        return nullptr;
    }
    // Read-ahead matters only for files longer than one buffer.
    if (status.st_size > static_cast<off_t>(kBufferSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    stream->fd = fd;
    stream->sizeAtOpen = static_cast<std::uint64_t>(status.st_size);
    stream->bytesRead = 0;
    return stream.release();
}

void closeStream(ReadStream* base) {
    if (base == nullptr) return;
    FileStream* stream = static_cast<FileStream*>(base);
    ::close(stream->fd);
    stream->fd = -1;
    Streams::keep(std::unique_ptr<FileStream>(stream));
}

void releaseKeptStreams() { Streams::releaseKept(); }

}  // namespace platform::native
