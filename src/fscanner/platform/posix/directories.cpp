// Directory listings and file status on Linux: not yet presented.
#include "platform/native.h"

namespace platform::native {

FindHandle findFirstFile(const char16_t*, FindData*) {
    setLastError(kErrorPathNotFound);
    return nullptr;
}

bool findNextFile(FindHandle, FindData*) {
    setLastError(kErrorInvalidHandle);
    return false;
}

bool findClose(FindHandle) { return false; }

bool fileStatus(const char16_t*, FileStatus*) { return false; }

}  // namespace platform::native
