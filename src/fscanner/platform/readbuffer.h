#pragma once
// What the platforms' read streams share: a large buffer that one native read
// fills and that readStream (readstream.cpp) hands out in the sizes asked for,
// with fread's outcome (a request comes back short only at the end of the file
// or after an error), and the streams kept between files.
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace platform::native {

struct ReadBuffer {
    static constexpr std::size_t kSize = 128 * 1024;

    bool atEnd = false;
    bool hasError = false;
    std::size_t next = 0;  // first unread byte
    std::size_t end = 0;   // bytes held
    unsigned char bytes[kSize];

    void restart() {
        atEnd = hasError = false;
        next = end = 0;
    }
};

}  // namespace platform::native

namespace platform {

// The part of a read stream that is the same on every platform. Each platform
// derives its stream from it, adding the native file.
struct ReadStream {
    native::ReadBuffer buffer;
};

}  // namespace platform

namespace platform::native {

// What each platform defines for its own streams: opening `path` (null, with
// `code` set to a kErrno* value, on failure; the buffer is restarted by the
// caller), and one native read into `stream.buffer` (false at the end of the
// file or on an error).
ReadStream* openFile(const char16_t* path, int& code);
// The same for a listed file, beneath its listing (platform.h's ListedEntry).
ReadStream* openFileBeneath(const ListedEntry& file, int& code);
bool refill(ReadStream& stream);
// Whether the open file changed since it was opened (or since it was listed).
bool changed(ReadStream& stream);
// Frees the streams kept for later files (for tests that count blocks).
void releaseKeptStreams();
// A ThreadStreams scope begun and ended on this thread (they nest).
void beginThreadStreams();
void endThreadStreams();

// readWholeFiles through the stream operations of the table in use: each
// file opened, read and checked as a stream. What a platform does where it
// has no faster way, and what the Linux one does where a test has replaced
// how files open or read.
void readWholeFilesByStreams(WholeFile* files, std::size_t count);

// Streams kept for the next files to open, so that a file costs no
// allocation once as many files have been open at once as will be: a few on
// each thread that walks (a ThreadStreams scope), taken and kept with no
// lock, and the rest in a pool shared by all threads. The thread's ones are
// plain pointers given back to the pool when its scope ends, not objects
// with a destructor: a thread-local object with a destructor in a Windows
// DLL (mingw-w64) is destroyed after its thread's storage is freed, and its
// destructor then writes into memory that may already hold something else.
template <class Stream>
class StreamPool {
public:
    static std::unique_ptr<Stream> take() {
        ThreadKept& mine = tKept;
        if (mine.depth > 0 && mine.count > 0) return std::unique_ptr<Stream>(mine.kept[--mine.count]);
        Pool& pool = instance();
        {
            std::lock_guard<std::mutex> lock(pool.mutex);
            if (pool.count > 0) return std::unique_ptr<Stream>(pool.kept[--pool.count]);
        }
        return std::make_unique<Stream>();
    }
    static void keep(std::unique_ptr<Stream> stream) {
        ThreadKept& mine = tKept;
        if (mine.depth > 0 && mine.count < kThreadKept) {
            mine.kept[mine.count++] = stream.release();
            return;
        }
        Pool& pool = instance();
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.count < kKept) pool.kept[pool.count++] = stream.release();
    }
    static void beginThread() { ++tKept.depth; }
    static void endThread() {
        ThreadKept& mine = tKept;
        if (--mine.depth > 0) return;
        while (mine.count > 0) keep(std::unique_ptr<Stream>(mine.kept[--mine.count]));
    }
    static void releaseKept() {
        Pool& pool = instance();
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.clear();
    }

private:
    static constexpr std::size_t kKept = 64;
    // A thread's lanes each hold a stream at once, and its one-file engine one more.
    static constexpr std::size_t kThreadKept = 17;
    struct Pool {
        std::mutex mutex;
        Stream* kept[kKept] = {};
        std::size_t count = 0;
        ~Pool() { clear(); }
        void clear() {
            for (std::size_t i = 0; i < count; ++i) delete kept[i];
            count = 0;
        }
    };
    struct ThreadKept {
        int depth = 0;
        std::size_t count = 0;
        Stream* kept[kThreadKept] = {};
    };
    static thread_local ThreadKept tKept;
    static Pool& instance() {
        static Pool pool;
        return pool;
    }
};

template <class Stream>
thread_local typename StreamPool<Stream>::ThreadKept StreamPool<Stream>::tKept;

}  // namespace platform::native
