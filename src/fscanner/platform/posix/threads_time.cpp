// Thread-local slots, last error, ticks and clocks on Linux.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native.h"

namespace platform::native {
namespace {

// Starts at 0 in each thread, so an error must be read on the thread that set it.
thread_local std::uint32_t tLastError = 0;

std::uint64_t clockNanoseconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    // Widened before multiplying, so the product is computed in 64 bits whatever the width of
    // time_t.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

std::uint32_t getLastError() { return tLastError; }
void setLastError(std::uint32_t error) { tLastError = error; }

// pthread keys stand for TLS indexes; the key value is the index.
std::uint32_t tlsAlloc() {
    pthread_key_t key;
    // No destructor is registered: a value still in its slot when a thread ends is not freed by
    // pthread.
    if (pthread_key_create(&key, nullptr) != 0) return kTlsOutOfIndexes;
    return static_cast<std::uint32_t>(key);
}

void* tlsGetValue(std::uint32_t index) {
    // The index a failed tlsAlloc returns is stopped here, since pthread calls on a key never
    // created are undefined.
    if (index == kTlsOutOfIndexes) return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

bool tlsSetValue(std::uint32_t index, void* value) {
    if (index == kTlsOutOfIndexes) return false;
    return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

bool tlsFree(std::uint32_t index) {
    if (index == kTlsOutOfIndexes) return false;
    return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; take differences in unsigned 32-bit arithmetic.
std::uint32_t getTickCount() { return static_cast<std::uint32_t>(clockNanoseconds(CLOCK_MONOTONIC) / 1000000u); }

}  // namespace platform::native

namespace platform {

const char16_t kNativePathSeparator[] = u"/";
const bool kAllocationFailureReachesHost = true;

std::uint64_t monotonicNanoseconds() { return native::clockNanoseconds(CLOCK_MONOTONIC); }
// Sums the CPU time of all threads, so it can advance faster than the monotonic clock.
std::uint64_t processCpuNanoseconds() { return native::clockNanoseconds(CLOCK_PROCESS_CPUTIME_ID); }
std::uint64_t threadCpuNanoseconds() { return native::clockNanoseconds(CLOCK_THREAD_CPUTIME_ID); }

std::int64_t unixTimeMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleepMilliseconds(std::uint32_t milliseconds) {
    // 2500 ms becomes 2 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so a signal neither shortens the sleep
    // nor restarts it.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace platform
