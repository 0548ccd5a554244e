#pragma once
// Finds and loads the provider library: the path in FSCANNER_PROVIDER, else
// the library installed beside fscan: in the private library directory of an
// installation (../lib/fscanner/libprovider_standard.so on Linux, as the
// build's install rules place it), else where the build puts it
// (../lib/libprovider_standard.so; provider_standard.dll in fscan's folder on
// Windows).
#include <string>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfiltercheck.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fsselection.h"
#include "platform/hostsupport/hostsupport.h"

namespace fscan {

// The library's extensions beside FsProvider (fscanner/fsfiledetails.h,
// fscanner/fsselection.h, fscanner/fsproblems.h); null where the library has
// none.
struct ProviderExtensions {
    FsRequestDigestsFunction requestDigests = nullptr;
    FsVisitedFileDetailsFunction visitedFileDetails = nullptr;
    FsScanProgressFunction scanProgress = nullptr;
    FsRequestNoStatusFunction requestNoStatus = nullptr;
    FsSelectFilesFunction selectFiles = nullptr;
    FsReportProblemsFunction reportProblems = nullptr;
};

// The library's path as fscan will load it; empty with a message when it
// cannot be told.
std::string providerLibraryPath(std::string& error);

// Loads the library and checks that it is a provider (it has createProvider);
// null with a message naming the library on failure. The library stays loaded.
platform::hostsupport::LibraryHandle openProviderLibrary(const std::string& libraryPath, std::string& error);

// The library's filter check (fscanner/fsfiltercheck.h); null where the
// library has none or cannot be loaded (loadProvider then says why).
FsCheckFilterFunction findFilterCheck(const std::string& libraryPath);

// Loads the library, finds its extensions and creates the provider; null with
// a message naming the library on failure. The library stays loaded.
FsProvider* loadProvider(const std::string& libraryPath, ProviderExtensions& extensions, std::string& error);

}  // namespace fscan
