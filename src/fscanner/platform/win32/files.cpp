// Shared binary reading on Windows: not yet presented.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {

ReadStream* openForReading(const char16_t*, int* errorCode) {
    if (errorCode) *errorCode = kErrnoNoEntry;
    return nullptr;
}

std::size_t readStream(ReadStream*, void*, std::size_t) { return 0; }
bool streamAtEnd(ReadStream*) { return true; }
bool streamHasError(ReadStream*) { return false; }
void closeStream(ReadStream*) {}

}  // namespace platform::native
