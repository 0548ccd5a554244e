// Drives and volumes on Windows: pass-through to the API.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {
namespace {
// On Windows both character types are 16 bits wide and hold UTF-16, but C++ keeps them distinct,
// hence the casts.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
}  // namespace

std::uint32_t getLogicalDriveStrings(std::uint32_t bufferLength, char16_t* buffer) {
    return GetLogicalDriveStringsW(bufferLength, wide(buffer));
}

std::uint32_t getDriveType(const char16_t* rootPath) { return GetDriveTypeW(wide(rootPath)); }

bool getVolumeInformation(const char16_t* rootPath, char16_t* volumeName, std::uint32_t volumeNameSize,
                          std::uint32_t* serialNumber, std::uint32_t* maxComponentLength,
                          std::uint32_t* fileSystemFlags, char16_t* fileSystemName, std::uint32_t fileSystemNameSize) {
    // DWORD and std::uint32_t are different types here, so the call fills locals first; starting
    // at zero gives them a defined value if it fails.
    DWORD serial = 0, component = 0, flags = 0;
    const BOOL ok = GetVolumeInformationW(wide(rootPath), wide(volumeName), volumeNameSize, &serial, &component, &flags,
                                          wide(fileSystemName), fileSystemNameSize);
    // Each of these outputs may be null, and those given are written even when the call fails.
    if (serialNumber) *serialNumber = serial;
    if (maxComponentLength) *maxComponentLength = component;
    if (fileSystemFlags) *fileSystemFlags = flags;
    return ok != FALSE;
}

}  // namespace platform::native

namespace platform {

bool driveNativeDirectory(const char16_t* rootPath, char* out, std::size_t outSize) {
    if (rootPath == nullptr || out == nullptr || outSize == 0) return false;
    const UINT type = GetDriveTypeW(reinterpret_cast<const wchar_t*>(rootPath));
    if (type == DRIVE_NO_ROOT_DIR) return false;
    // The API takes the size as an int, so larger buffers are capped at its maximum instead of
    // turning negative.
    const int size = static_cast<int>(outSize > 0x7FFFFFFF ? 0x7FFFFFFF : outSize);
    return WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(rootPath), -1, out, size, nullptr,
                               nullptr) > 0;
}

}  // namespace platform
