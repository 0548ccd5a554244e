// Shared binary reading on Linux.
//
// A listed file opens beneath the listing it came from (listing.h), checked
// to be the file that was listed; a file named by its drive-form path maps to
// its native path through the drive table. Only regular files are opened (a
// FIFO, a device or a socket never is, nor a link to one: see
// regularfile.h), and opening never blocks. Reads go through the shared read
// buffer; once a read has come back short with at least the size the file
// had at opening, the end is reached without asking again. The status at
// opening is kept, to tell after the last block whether the file changed
// while it was read.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/native.h"
#include "platform/posix/beneath.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/errors.h"
#include "platform/posix/listing.h"
#include "platform/posix/regularfile.h"
#include "platform/readbuffer.h"

namespace platform::native {
namespace {

struct FileStream : ReadStream {
    int fd = -1;
    std::uint64_t sizeAtOpen = 0;
    std::uint64_t bytesRead = 0;
    struct timespec modifiedAtOpen {};
    struct timespec changedAtOpen {};
    bool differsFromListing = false;  // at opening, from the listing's size or modification time
};

using Streams = StreamPool<FileStream>;
constexpr std::size_t kBufferSize = ReadBuffer::kSize;

// A file name with no native form: no such file when its drive is unknown,
// else too long for a native path.
int unmappedCode(const char16_t* path) {
    if (path[0] == 0 || path[1] != u':') return kErrnoNoEntry;
    return posix::currentDriveTable()->find(path[0]) ? kErrnoOther : kErrnoNoEntry;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The stream for an open descriptor of a regular file whose status is `status`.
ReadStream* streamFor(std::unique_ptr<FileStream> stream, int fd, const struct stat& status) {
    // Read-ahead matters only for files longer than one buffer.
    if (status.st_size > static_cast<off_t>(kBufferSize)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    stream->fd = fd;
    stream->sizeAtOpen = static_cast<std::uint64_t>(status.st_size);
    stream->bytesRead = 0;
    stream->modifiedAtOpen = status.st_mtim;
    stream->changedAtOpen = status.st_ctim;
    stream->differsFromListing = false;
    return stream.release();
}

// A file that could not be opened: its code, and the system's reason as the
// last error (which tells a lack of descriptors from anything about the file).
ReadStream* refused(std::unique_ptr<FileStream> stream, int& code, int error) {
    code = posix::openErrorCode(error);
    setLastError(posix::win32Error(error, kErrorFileNotFound));
    Streams::keep(std::move(stream));
    return nullptr;
}

// What the listing saw of the file, as the opening checks it.
posix::FileIdentity identityOf(const FindData& entry) {
    posix::FileIdentity identity;
    switch (entry.targetKind) {
        case NodeKind::regular: identity.kind = posix::FileIdentity::Kind::regular; break;
        case NodeKind::directory: identity.kind = posix::FileIdentity::Kind::directory; break;
        default: identity.kind = posix::FileIdentity::Kind::other; break;
    }
    identity.throughLink = entry.kind == NodeKind::link;
    identity.device = static_cast<dev_t>(entry.volumeId);
    identity.inode = static_cast<ino_t>(entry.fileId);
    return identity;
}

struct ListedOpening {
    const FindData* entry;
    struct stat* status;
};

// Opens the listed file at `relative` beneath `directoryFd`: every directory
// on the way without following a link, the file itself as the listing saw it.
int openListedFile(int directoryFd, const std::string& relative, void* context) {
    const auto& opening = *static_cast<const ListedOpening*>(context);
    std::size_t leaf = 0;
    const int parentFd = posix::openParentBeneath(directoryFd, relative, leaf);
    if (parentFd < 0) return -1;
    const char* name = relative.c_str() + leaf;
    int fd = -1;
    if (opening.entry->fileId != 0) {
        const posix::FileIdentity identity = identityOf(*opening.entry);
        fd = posix::openRegularFile(parentFd, name, &identity, *opening.status);
    } else {
        // The listing could not read its status: looked at first, no link followed.
        fd = posix::openRegularFile(parentFd, name, nullptr, *opening.status, false);
    }
    const int error = errno;
    if (parentFd != directoryFd) ::close(parentFd);
    errno = error;
    return fd;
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
    char native[PATH_MAX];
    if (!posix::toNativePath(path, native, sizeof native)) {
        code = unmappedCode(path);
        Streams::keep(std::move(stream));
        return nullptr;
    }
    struct stat status;
    const int fd = posix::openRegularFile(AT_FDCWD, native, nullptr, status);
    if (fd < 0) return refused(std::move(stream), code, errno);
    return streamFor(std::move(stream), fd, status);
}

ReadStream* openFileBeneath(const ListedEntry& file, int& code) {
    std::unique_ptr<FileStream> stream = Streams::take();
    struct stat status;
    ListedOpening opening{file.entry, &status};
    const int fd = posix::openListed(file, &openListedFile, &opening);
    if (fd < 0) return refused(std::move(stream), code, errno);
    ReadStream* opened = streamFor(std::move(stream), fd, status);
    // A regular file the listing saw itself (not through a link) and read
    // the status of: opened, it must still be what the listing described.
    const FindData& entry = *file.entry;
    if (entry.kind == NodeKind::regular && (entry.unknownParts & kUnknownStatus) == 0) {
        static_cast<FileStream*>(opened)->differsFromListing =
            listedSize(entry) != static_cast<std::uint64_t>(status.st_size) ||
            !sameFileTime(posix::fileTimeOf(status.st_mtim), entry.lastWriteTime);
    }
    return opened;
}

bool changed(ReadStream& base) {
    const FileStream& stream = static_cast<const FileStream&>(base);
    if (stream.differsFromListing) return true;
    struct stat now;
    if (::fstat(stream.fd, &now) != 0) return true;
    return static_cast<std::uint64_t>(now.st_size) != stream.sizeAtOpen ||
           !sameTime(now.st_mtim, stream.modifiedAtOpen) || !sameTime(now.st_ctim, stream.changedAtOpen);
}

void closeStream(ReadStream* base) {
    if (base == nullptr) return;
    FileStream* stream = static_cast<FileStream*>(base);
    ::close(stream->fd);
    stream->fd = -1;
    Streams::keep(std::unique_ptr<FileStream>(stream));
}

void releaseKeptStreams() { Streams::releaseKept(); }
void beginThreadStreams() { Streams::beginThread(); }
void endThreadStreams() { Streams::endThread(); }

}  // namespace platform::native
