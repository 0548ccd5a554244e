// Small listed files read whole, many at once, on Linux.
//
// Where io_uring is there (and not refused: an old kernel, a seccomp filter,
// kernel.io_uring_disabled), each thread keeps a ring of its own with a table
// of registered files; a group of files is one submission: for each, an open
// beneath its listing into a slot of that table, a read of the whole file and
// a close, linked. Registered files live in the ring's own table, not in the
// process's descriptor table, which every open and close of every thread
// otherwise takes in turn: so the threads of a walk do not wait on each
// other's files. Nothing is allowed to block inside the ring (the open must
// find its path in the dentry cache, the read its bytes in the page cache),
// so the ring never starts a worker thread of its own; a file it cannot read
// at once is left for the stream functions. After the read each file's status
// is read again, relative to its directory, and must still be the file the
// listing saw, of the size, times and status change it had then.
//
// Without io_uring, and where a test has replaced how files open or read,
// the files are read as streams.
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/native.h"
#include "platform/posix/errors.h"
#include "platform/posix/listing.h"
#include "platform/posix/wholefiles.h"
#include "platform/readbuffer.h"
#include "platform/seam.h"

#ifdef FSCANNER_HAVE_URING
#include <liburing.h>
#endif

namespace platform::native {

#ifdef FSCANNER_HAVE_URING
namespace {

constexpr unsigned kSlots = 64;           // files of one submission
constexpr unsigned kRingEntries = 256;    // three operations a file
constexpr std::size_t kNameBytes = 4096;  // a relative path at most

struct ThreadRing {
    io_uring ring;
};

// The calling thread's ring: made at its first use, freed when the thread
// ends; null where io_uring cannot be had.
pthread_key_t gRingKey;
pthread_once_t gRingKeyOnce = PTHREAD_ONCE_INIT;
thread_local bool tRingRefused = false;

void freeRing(void* ring) {
    auto* threadRing = static_cast<ThreadRing*>(ring);
    io_uring_queue_exit(&threadRing->ring);
    delete threadRing;
}

void makeRingKey() { ::pthread_key_create(&gRingKey, &freeRing); }

// FSCANNER_IO_URING=0 keeps io_uring unused (to compare with the calls it
// saves, or where a system misbehaves with it).
std::atomic<int> gRingAllowed{-1};  // -1: not read from the environment yet
std::atomic<std::uint64_t> gFilesReadByRing{0};

bool ringAllowed() {
    int allowed = gRingAllowed.load(std::memory_order_relaxed);
    if (allowed < 0) {
        const char* setting = std::getenv("FSCANNER_IO_URING");
        allowed = setting == nullptr || std::strcmp(setting, "0") != 0 ? 1 : 0;
        gRingAllowed.store(allowed, std::memory_order_relaxed);
    }
    return allowed != 0;
}

ThreadRing* threadRing() {
    if (tRingRefused || !ringAllowed()) return nullptr;
    ::pthread_once(&gRingKeyOnce, &makeRingKey);
    if (auto* ring = static_cast<ThreadRing*>(::pthread_getspecific(gRingKey))) return ring;
    auto* made = new ThreadRing;
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init_params(kRingEntries, &made->ring, &params) != 0) {
        params = io_uring_params{};
        if (io_uring_queue_init_params(kRingEntries, &made->ring, &params) != 0) {
            delete made;
            tRingRefused = true;
            return nullptr;
        }
    }
    if (io_uring_register_files_sparse(&made->ring, kSlots) != 0) {
        io_uring_queue_exit(&made->ring);
        delete made;
        tRingRefused = true;
        return nullptr;
    }
    ::pthread_setspecific(gRingKey, made);
    return made;
}

// Whether the table in use opens and reads files natively: a test that
// replaced any of it is served through the streams, as it expects.
bool streamsAreNative() {
    const Operations& in = operations();
    const Operations& native = nativeOperations();
    return in.openForReadingBeneath == native.openForReadingBeneath && in.readStream == native.readStream &&
           in.streamAtEnd == native.streamAtEnd && in.streamHasError == native.streamHasError &&
           in.streamChanged == native.streamChanged && in.closeStream == native.closeStream;
}

bool sameTime(const FileTime& listed, const statx_timestamp& now) {
    return sameFileTime(listed, posix::fileTimeOf(timespec{now.tv_sec, static_cast<long>(now.tv_nsec)}));
}

// What the file at `relative` beneath `directoryFd` is now, against what the
// listing saw and what was read of it.
int judgeRead(int directoryFd, const char* relative, const WholeFile& file) {
    struct statx now {};
    constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    if (::statx(directoryFd, relative, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kMask, &now) != 0) {
        return kWholeFileChanged;  // gone since it was read
    }
    const FindData& entry = *file.file.entry;
    if (!S_ISREG(now.stx_mode) || now.stx_ino != entry.fileId ||
        makedev(now.stx_dev_major, now.stx_dev_minor) != entry.volumeId) {
        return kErrnoOther;  // not the file listed: what was read is another's
    }
    const bool statusChanged = (entry.statusChangeTime.lowDateTime != 0 || entry.statusChangeTime.highDateTime != 0) &&
                               !sameTime(entry.statusChangeTime, now.stx_ctime);
    if (now.stx_size != listedSize(entry) || !sameTime(entry.lastWriteTime, now.stx_mtime) || statusChanged) {
        return kWholeFileChanged;
    }
    // Unchanged, yet read short: part of it was not in the page cache.
    if (file.length != now.stx_size) return kWholeFileAsStream;
    return kWholeFileRead;
}

// One submission: up to kSlots files, each opened into its slot, read and
// closed; then each judged.
void readGroup(ThreadRing& ring, WholeFile* files, std::size_t count) {
    thread_local std::string names;
    thread_local int directories[kSlots];
    thread_local std::size_t nameAt[kSlots];
    thread_local int opened[kSlots];
    thread_local int read[kSlots];
    thread_local bool inRing[kSlots];
    names.clear();
    names.reserve(kSlots * kNameBytes);
    open_how how[kSlots];
    std::string relative;
    std::size_t submitted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        WholeFile& file = files[i];
        file.length = 0;
        file.result = kWholeFileAsStream;
        file.error = 0;
        inRing[i] = false;
        if (!posix::listedLocation(file.file, directories[i], relative) || relative.size() >= kNameBytes) continue;
        nameAt[i] = names.size();
        names.append(relative).push_back('\0');
        how[i] = open_how{};
        how[i].flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
        // One name beneath its directory needs no more than O_NOFOLLOW; a
        // longer path follows no link in any component and crosses no mount.
        how[i].resolve = RESOLVE_CACHED;
        if (relative.find('/') != std::string::npos) {
            how[i].resolve |= RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
        }
        opened[i] = read[i] = 0;
        inRing[i] = true;
        ++submitted;
    }
    if (submitted == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (!inRing[i]) continue;
        const auto slot = static_cast<unsigned>(i);
        io_uring_sqe* open = io_uring_get_sqe(&ring.ring);
        io_uring_prep_openat2_direct(open, directories[i], names.c_str() + nameAt[i], &how[i], slot);
        open->flags |= IOSQE_IO_LINK;
        open->user_data = i * 4;
        io_uring_sqe* reading = io_uring_get_sqe(&ring.ring);
        io_uring_prep_read(reading, static_cast<int>(slot), files[i].buffer, static_cast<unsigned>(files[i].capacity),
                           0);
        reading->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        reading->rw_flags = RWF_NOWAIT;
        reading->user_data = i * 4 + 1;
        io_uring_sqe* close = io_uring_get_sqe(&ring.ring);
        io_uring_prep_close_direct(close, slot);
        close->user_data = i * 4 + 2;
    }
    unsigned expected = static_cast<unsigned>(submitted * 3);
    const int submittedNow = io_uring_submit_and_wait(&ring.ring, expected);
    if (submittedNow < 0) {
        // The ring refused the submission: nothing of it ran, all is left for the streams.
        return;
    }
    while (expected > 0) {
        io_uring_cqe* cqe = nullptr;
        if (io_uring_wait_cqe(&ring.ring, &cqe) != 0) break;
        const std::size_t i = static_cast<std::size_t>(cqe->user_data / 4);
        const unsigned op = static_cast<unsigned>(cqe->user_data % 4);
        if (op == 0) opened[i] = cqe->res;
        if (op == 1) read[i] = cqe->res;
        io_uring_cqe_seen(&ring.ring, cqe);
        --expected;
    }
    for (std::size_t i = 0; i < count; ++i) {
        WholeFile& file = files[i];
        if (!inRing[i]) continue;  // left for the streams
        if (opened[i] < 0) {
            // Not in the dentry cache (or the ring's open not to be had):
            // the streams open it; anything else is the open's answer.
            if (opened[i] == -EAGAIN || opened[i] == -EOPNOTSUPP || opened[i] == -EINVAL) continue;
            file.result = posix::openErrorCode(-opened[i]);
            file.error = posix::win32Error(-opened[i], kErrorFileNotFound);
            continue;
        }
        if (read[i] < 0) {
            // Not in the page cache: the streams read it, and wait for it.
            if (read[i] == -EAGAIN || read[i] == -EOPNOTSUPP || read[i] == -EINVAL) continue;
            file.result = kWholeFileReadFailed;
            continue;
        }
        file.length = static_cast<std::size_t>(read[i]);
        file.result = judgeRead(directories[i], names.c_str() + nameAt[i], file);
        if (file.result == kErrnoOther) file.error = posix::kErrorGeneralFailure;
        gFilesReadByRing.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

void readWholeFiles(WholeFile* files, std::size_t count) {
    ThreadRing* ring = streamsAreNative() ? threadRing() : nullptr;
    if (ring == nullptr) {
        readWholeFilesByStreams(files, count);
        return;
    }
    for (std::size_t first = 0; first < count; first += kSlots) {
        const std::size_t group = count - first < kSlots ? count - first : kSlots;
        readGroup(*ring, files + first, group);
    }
    // What the ring left is read as streams.
    for (std::size_t i = 0; i < count; ++i) {
        if (files[i].result == kWholeFileAsStream) readWholeFilesByStreams(files + i, 1);
    }
}

#else

void readWholeFiles(WholeFile* files, std::size_t count) { readWholeFilesByStreams(files, count); }

#endif

}  // namespace platform::native

namespace platform::posix {

#ifdef FSCANNER_HAVE_URING
void allowRing(bool allowed) { native::gRingAllowed.store(allowed ? 1 : 0, std::memory_order_relaxed); }
std::uint64_t filesReadByRing() { return native::gFilesReadByRing.load(std::memory_order_relaxed); }
#else
void allowRing(bool) {}
std::uint64_t filesReadByRing() { return 0; }
#endif

}  // namespace platform::posix
