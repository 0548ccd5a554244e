// Full paths and special folders on Windows: not yet presented.
#include <windows.h>

#include "platform/native.h"

namespace platform::native {

std::int32_t getFolderPath(std::uint32_t, char16_t*) { return static_cast<std::int32_t>(0x80004001u); }

char16_t* fullPath(char16_t*, const char16_t*, std::size_t) { return nullptr; }

}  // namespace platform::native
