#pragma once
// The native implementations behind the default operation table. Each
// platform directory (posix/, win32/) defines all of them.
#include "platform/platform.h"

namespace platform::native {

#define FSCANNER_PLATFORM_OPERATION(Result, name, parameters, arguments) Result name parameters;
#include "platform/operations.def"

}  // namespace platform::native
