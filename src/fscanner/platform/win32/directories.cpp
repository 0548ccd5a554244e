// Directory listings and file status on Windows: not yet presented.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {

FindHandle findFirstFile(const char16_t*, FindData*) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
}

bool findNextFile(FindHandle, FindData*) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

bool findClose(FindHandle) { return false; }

bool fileStatus(const char16_t*, FileStatus*) { return false; }

}  // namespace platform::native
