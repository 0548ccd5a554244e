/*
 * Locates the provider's shared library, loads it and creates a provider from it. findFilterCheck
 * and loadProvider both open the library through openProviderLibrary, which also tests for the one
 * required entry point. Failures return an empty string or null, and all but findFilterCheck give
 * the reason in the error argument. The function pointers handed out are valid only while the
 * library stays loaded, and nothing here unloads it.
 */
#include "provider/providerloader.h"

#include <cstddef>

namespace fscan {
namespace hs = platform::hostsupport;

namespace {

// `relative` taken from `directory` (which ends in a separator), each leading
// "../" of it taking the last name off the directory. The executable's path
// has its links resolved, so this is where the system would go too.
std::string besideDirectory(std::string directory, const char* relative) {
    std::string rest = relative;
    // With "/opt/fscan/bin/" and "../lib/p.so" the directory shrinks to "/opt/fscan/" and the
    // result is "/opt/fscan/lib/p.so". The size test stops at a root such as "/", where size() - 2
    // would wrap.
    while (rest.rfind("../", 0) == 0 && directory.size() > 1) {
        const std::size_t end = directory.find_last_of("\\/", directory.size() - 2);
        if (end == std::string::npos) break;
        directory.resize(end + 1);
        rest.erase(0, 3);
    }
    return directory + rest;
}

}  // namespace

std::string providerLibraryPath(std::string& error) {
    std::string path;
    // An empty value counts as unset. A value that cannot be made absolute is an error, with no
    // fallback to the library beside the executable.
    if (hs::environment("FSCANNER_PROVIDER", path) && !path.empty()) {
        std::string absolute, reason;
        if (hs::absolutePath(path, absolute, reason)) return absolute;
        error = "FSCANNER_PROVIDER '" + path + "': " + reason;
        return {};
    }
    const std::string executable = hs::executablePath();
    // Windows accepts both separators; elsewhere a backslash can be part of a file name and must
    // not split the path.
    const std::size_t separator = executable.find_last_of(hs::kNativeSeparator == '\\' ? "\\/" : "/");
    if (separator == std::string::npos) {
        error = "cannot tell where fscan lies, so cannot find the provider library; set FSCANNER_PROVIDER";
        return {};
    }
    const std::string directory = executable.substr(0, separator + 1);
    const std::string built = besideDirectory(directory, hs::kProviderBesideExecutable);
#ifdef FSCAN_INSTALLED_PROVIDER
    const std::string installed = besideDirectory(directory, FSCAN_INSTALLED_PROVIDER);
    if (hs::pathKind(installed) == hs::PathKind::file) return installed;
    if (hs::pathKind(built) != hs::PathKind::file) {
        error = "no provider library beside fscan: neither '" + installed + "' nor '" + built +
                "' is there; set FSCANNER_PROVIDER";
        return {};
    }
#endif
    // Without FSCAN_INSTALLED_PROVIDER this path has not been tested, so a missing library shows
    // up only on loading.
    return built;
}

hs::LibraryHandle openProviderLibrary(const std::string& libraryPath, std::string& error) {
    std::string reason;
    hs::LibraryHandle library = hs::loadLibrary(libraryPath, reason);
    if (library == nullptr) {
        error = "cannot load the provider library '" + libraryPath + "': " + reason;
        return nullptr;
    }
    if (hs::librarySymbol(library, "createProvider") == nullptr) {
        error = "the library '" + libraryPath + "' has no createProvider";
        return nullptr;
    }
    return library;
}

// Null means either that the library could not be opened or that it has no fsCheckFilter; the
// caller is not told which.
FsCheckFilterFunction findFilterCheck(const std::string& libraryPath) {
    std::string ignored;
    hs::LibraryHandle library = openProviderLibrary(libraryPath, ignored);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<FsCheckFilterFunction>(hs::librarySymbol(library, "fsCheckFilter"));
}

FsProvider* loadProvider(const std::string& libraryPath, ProviderExtensions& extensions, std::string& error) {
    hs::LibraryHandle library = openProviderLibrary(libraryPath, error);
    if (library == nullptr) return nullptr;
    auto create = reinterpret_cast<FsCreateProviderFunction>(hs::librarySymbol(library, "createProvider"));
    // These entry points are optional: one the library lacks is null, so test each before calling
    // it. They are set before create runs, hence even when it gives no provider.
    extensions.requestDigests =
        reinterpret_cast<FsRequestDigestsFunction>(hs::librarySymbol(library, "fsRequestDigests"));
    extensions.requestNoStatus =
        reinterpret_cast<FsRequestNoStatusFunction>(hs::librarySymbol(library, "fsRequestNoStatus"));
    extensions.selectFiles = reinterpret_cast<FsSelectFilesFunction>(hs::librarySymbol(library, "fsSelectFiles"));
    extensions.visitedFileDetails =
        reinterpret_cast<FsVisitedFileDetailsFunction>(hs::librarySymbol(library, "fsVisitedFileDetails"));
    extensions.scanProgress = reinterpret_cast<FsScanProgressFunction>(hs::librarySymbol(library, "fsScanProgress"));
    extensions.reportProblems =
        reinterpret_cast<FsReportProblemsFunction>(hs::librarySymbol(library, "fsReportProblems"));
    FsProvider* provider = create(nullptr);
    if (provider == nullptr) error = "createProvider of '" + libraryPath + "' gave no provider";
    return provider;
}

}  // namespace fscan
