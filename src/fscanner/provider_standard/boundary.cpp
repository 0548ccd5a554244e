/*
 * Traces an allocation failure and drops a second one met while tracing, since an exception
 * leaving a noexcept function ends the process.
 */
#include "provider_standard/boundary.h"

#include "host/cclogwrapper.h"

namespace boundary {

void traceOutOfMemory(int line, const char* function, const char* message) noexcept {
    try {
        getCcLogFs()->traceMAX(line, "src/fscanner/provider_standard/fs_standardprovider", function, message);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace boundary
