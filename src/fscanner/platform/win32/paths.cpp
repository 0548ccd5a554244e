// Full paths and special folders on Windows: _wfullpath, and SHGetFolderPathW
// from shell32.dll or shfolder.dll with the directory calls as fallback.
#include <windows.h>

#include <stdlib.h>

#include "platform/native.h"

namespace platform {

const bool kPathsIgnoreCase = true;

}  // namespace platform

namespace platform::native {
namespace {

using GetFolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

// SHGetFolderPathW of one library for the folder's current path; false when
// the library or the function is missing.
bool askLibrary(const char* library, std::uint32_t folderId, wchar_t* buffer, std::int32_t& status) {
    HMODULE module = LoadLibraryA(library);
    if (module == nullptr) return false;
    auto function =
        reinterpret_cast<GetFolderPathFunction>(reinterpret_cast<void*>(GetProcAddress(module, "SHGetFolderPathW")));
    if (function != nullptr) status = function(nullptr, static_cast<int>(folderId), nullptr, 0, buffer);
    FreeLibrary(module);
    return function != nullptr;
}

}  // namespace

std::int32_t getFolderPath(std::uint32_t folderId, char16_t* buffer) {
    auto* wide = reinterpret_cast<wchar_t*>(buffer);
    std::int32_t status = kResultFail;
    if (askLibrary("shell32.dll", folderId, wide, status)) return status;
    if (askLibrary("shfolder.dll", folderId, wide, status)) return status;
    // A length of the buffer size or more is the size needed, not a path.
    UINT length = 0;
    if (folderId == kFolderWindows) {
        length = GetWindowsDirectoryW(wide, kMaxPath);
    } else if (folderId == kFolderSystem) {
        length = GetSystemDirectoryW(wide, kMaxPath);
    } else {
        return kResultNotImplemented;
    }
    return length != 0 && length < kMaxPath ? 0 : kResultFail;
}

char16_t* fullPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    if (buffer == nullptr || path == nullptr) return nullptr;
    wchar_t* result =
        _wfullpath(reinterpret_cast<wchar_t*>(buffer), reinterpret_cast<const wchar_t*>(path), bufferLength);
    return reinterpret_cast<char16_t*>(result);
}

}  // namespace platform::native
