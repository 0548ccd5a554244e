// Module and entry lookup on Windows, and the two WOW64 calls.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {

// A null name gives the handle of the program's own executable. The handle carries no reference,
// so it must not be freed.
ModuleHandle getModuleHandle(const char16_t* moduleName) {
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(moduleName));
}

ProcAddress getProcAddress(ModuleHandle module, const char* entryName) {
    return reinterpret_cast<ProcAddress>(GetProcAddress(static_cast<HMODULE>(module), entryName));
}

// The entry must be IsWow64Process itself, because the cast checks nothing.
bool callIsWow64Process(ProcAddress entry, std::int32_t* isWow64) {
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Starts as FALSE so that a failed call still stores a defined value in *isWow64.
    BOOL answer = FALSE;
    const BOOL ok = reinterpret_cast<IsWow64ProcessFunction>(entry)(GetCurrentProcess(), &answer);
    *isWow64 = answer;
    return ok != FALSE;
}

// Returns the raw BOOL, nonzero on success. Redirection is switched off for the calling thread
// only.
std::int32_t callWow64DisableFsRedirection(ProcAddress entry, void** oldValue) {
    using DisableFunction = BOOL(WINAPI*)(PVOID*);
    return reinterpret_cast<DisableFunction>(entry)(oldValue);
}

}  // namespace platform::native
