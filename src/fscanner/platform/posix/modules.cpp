// Module lookup on Linux: there is no kernel32, so WOW64 never applies.
#include "platform/native.h"

namespace platform::native {

ModuleHandle getModuleHandle(const char16_t*) {
    setLastError(kErrorFileNotFound);
    return nullptr;
}

ProcAddress getProcAddress(ModuleHandle, const char*) { return nullptr; }

bool callIsWow64Process(ProcAddress, std::int32_t*) {
    setLastError(kErrorInvalidParameter);
    return false;
}

std::int32_t callWow64DisableFsRedirection(ProcAddress, void**) {
    setLastError(kErrorInvalidParameter);
    return 0;
}

}  // namespace platform::native
