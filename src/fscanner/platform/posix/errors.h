#pragma once
// Win32 error codes for the errno values of Linux calls.
#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

namespace platform::posix {

inline constexpr std::uint32_t kErrorGeneralFailure = 31;

// `missing` is the code for a path that does not exist: 3 for a directory
// that was to be listed, 2 for a file that was looked up.
inline std::uint32_t win32Error(int error, std::uint32_t missing = kErrorPathNotFound) {
    switch (error) {
        case ENOENT: return missing;
        case ENOTDIR:
        case ELOOP: return kErrorPathNotFound;
        case EACCES:
        case EPERM: return kErrorAccessDenied;
        case ENAMETOOLONG: return kErrorFilenameExceedsRange;
        case ENOMEM: return kErrorNotEnoughMemory;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case EIO: return kErrorReadFault;
        case EINVAL: return kErrorInvalidParameter;
        default: return kErrorGeneralFailure;
    }
}

// The code an open of a file for reading gives for `error` (kErrno*): a
// directory is refused as Windows refuses it, as denied access.
inline int openErrorCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return kErrnoNoEntry;
        case EACCES:
        case EPERM:
        case EISDIR: return kErrnoAccess;
        default: return kErrnoOther;
    }
}

}  // namespace platform::posix
