// Thread-local slots, last error, ticks and clocks on Windows.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {

std::uint32_t getLastError() { return GetLastError(); }
void setLastError(std::uint32_t error) { SetLastError(error); }

// Gives TLS_OUT_OF_INDEXES (0xFFFFFFFF) when no slot is left; 0 is a valid index.
std::uint32_t tlsAlloc() { return TlsAlloc(); }
// A successful TlsGetValue sets the last error to zero, so a caller that needs the old error must
// read it first.
void* tlsGetValue(std::uint32_t index) { return TlsGetValue(index); }
bool tlsSetValue(std::uint32_t index, void* value) { return TlsSetValue(index, value) != FALSE; }
bool tlsFree(std::uint32_t index) { return TlsFree(index) != FALSE; }

// Wraps to 0 after about 49.7 days; unsigned subtraction of two readings still gives the right
// interval across the wrap.
std::uint32_t getTickCount() { return GetTickCount(); }

}  // namespace platform::native

namespace platform {

const char16_t kNativePathSeparator[] = u"\\";
const bool kAllocationFailureReachesHost = false;
namespace {

std::uint64_t fileTimeToHundredNanoseconds(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// Whole seconds and the remainder are scaled apart, as ticks * 1000000000 would overflow 64 bits
// after about half an hour at 10 MHz. At that rate 25000003 ticks give 2000000000 + 500000300 =
// 2500000300.
std::uint64_t monotonicNanoseconds() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
    const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

// Kernel plus user time, counted in units of 100 ns, hence the factor; 0 when the times cannot be
// read.
std::uint64_t processCpuNanoseconds() {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
    return (fileTimeToHundredNanoseconds(kernel) + fileTimeToHundredNanoseconds(user)) * 100u;
}

std::uint64_t threadCpuNanoseconds() {
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
    return (fileTimeToHundredNanoseconds(kernel) + fileTimeToHundredNanoseconds(user)) * 100u;
}

std::int64_t unixTimeMicroseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Moves the start from FILETIME's 1601 to 1970. The cast comes before the division so that a
    // time before 1970 turns out negative.
    return static_cast<std::int64_t>(fileTimeToHundredNanoseconds(now) - 116444736000000000ull) / 10;
}

void sleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::uint64_t currentThreadId() { return GetCurrentThreadId(); }

}  // namespace platform
