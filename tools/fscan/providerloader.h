#pragma once
// Finds and loads the provider library: the path in FSCANNER_PROVIDER, else
// the library installed beside fscan (../lib/libprovider_standard.so on
// Linux, provider_standard.dll in fscan's folder on Windows).
#include <string>

#include "fscanner/fsprovider.h"

namespace fscan {

// The library's path as fscan will load it; empty with a message when it
// cannot be told.
std::string providerLibraryPath(std::string& error);

// Loads the library and creates the provider; null with a message naming the
// library on failure. The library stays loaded.
FsProvider* loadProvider(const std::string& libraryPath, std::string& error);

}  // namespace fscan
