/*
 * Sets the path separator to the platform's native one.
 */
#include "host/base.h"
#include "platform/platform.h"

const char16_t* File::pathSeparator = platform::kNativePathSeparator;
