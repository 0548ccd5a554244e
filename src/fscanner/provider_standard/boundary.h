#pragma once
// The library's entry points as seen from a host. On Windows the host may be
// built by a compiler of another C++ ABI, so no exception may leave the
// library there: the standard allocation failure, the only one a query
// raises, is traced and turned into the entry point's documented result. On
// Linux it reaches the host as it is.
#include <new>

#include "platform/platform.h"

namespace boundary {

// Traces `message` (no arguments) from line `line` of `function` of the
// provider's unit. Tracing may fail for want of memory too; it is then left out.
void traceOutOfMemory(int line, const char* function, const char* message) noexcept;

// body(), or, should it run out of memory where the failure may not reach the
// host, `onOutOfMemory` after tracing `message`.
template <class Result, class Body>
Result enter(int line, const char* function, const char* message, Result onOutOfMemory, Body&& body) {
    if (platform::kAllocationFailureReachesHost) return body();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        traceOutOfMemory(line, function, message);
        return onOutOfMemory;
    }
}

}  // namespace boundary
