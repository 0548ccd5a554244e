// Drives and volumes on Linux: not yet presented.
#include "platform/native.h"

namespace platform::native {

std::uint32_t getLogicalDriveStrings(std::uint32_t, char16_t*) { return 0; }

std::uint32_t getDriveType(const char16_t*) { return kDriveNoRootDir; }

bool getVolumeInformation(const char16_t*, char16_t*, std::uint32_t, std::uint32_t*, std::uint32_t*,
                          std::uint32_t*, char16_t*, std::uint32_t) {
    setLastError(kErrorPathNotFound);
    return false;
}

}  // namespace platform::native
