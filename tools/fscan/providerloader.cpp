/*
 * Settles which provider library is used and makes a provider from it. The path from
 * providerLibraryPath() is what loadProvider() expects, and both tell failure by an empty result
 * with the reason in `error`. createProvider is required, while the extension functions are
 * optional and are looked up before the provider is created.
 */
#include "providerloader.h"

#include "platform/hostsupport.h"

namespace fscan {
namespace hs = platform::hostsupport;

std::string providerLibraryPath(std::string& error) {
    std::string path;
    // A variable that is set but empty counts as not set. One that cannot be made absolute is an
    // error, with no fall back to the library beside fscan.
    if (hs::environment("FSCANNER_PROVIDER", path) && !path.empty()) {
        std::string absolute, reason;
        if (hs::absolutePath(path, absolute, reason)) return absolute;
        error = "FSCANNER_PROVIDER '" + path + "': " + reason;
        return {};
    }
    const std::string executable = hs::executablePath();
    const std::size_t separator = executable.find_last_of(hs::kNativeSeparator == '\\' ? "\\/" : "/");
    if (separator == std::string::npos) {
        error = "cannot tell where fscan lies, so cannot find the provider library; set FSCANNER_PROVIDER";
        return {};
    }
    // The separator is kept: "/opt/bin/fscan" gives "/opt/bin/", to which the relative part is
    // added.
    return executable.substr(0, separator + 1) + hs::kProviderBesideExecutable;
}

FsProvider* loadProvider(const std::string& libraryPath, ProviderExtensions& extensions, std::string& error) {
    std::string reason;
    hs::LibraryHandle library = hs::loadLibrary(libraryPath, reason);
    if (library == nullptr) {
        error = "cannot load the provider library '" + libraryPath + "': " + reason;
        return nullptr;
    }
    auto create = reinterpret_cast<FsCreateProviderFunction>(hs::librarySymbol(library, "createProvider"));
    if (create == nullptr) {
        error = "the library '" + libraryPath + "' has no createProvider";
        return nullptr;
    }
    // These lookups are not errors when they fail: a null pointer in `extensions` means that the
    // library lacks the function, so test it before a call.
    extensions.requestDigests =
        reinterpret_cast<FsRequestDigestsFunction>(hs::librarySymbol(library, "fsRequestDigests"));
    extensions.visitedFileDetails =
        reinterpret_cast<FsVisitedFileDetailsFunction>(hs::librarySymbol(library, "fsVisitedFileDetails"));
    extensions.scanProgress = reinterpret_cast<FsScanProgressFunction>(hs::librarySymbol(library, "fsScanProgress"));
    FsProvider* provider = create(nullptr);
    if (provider == nullptr) error = "createProvider of '" + libraryPath + "' gave no provider";
    return provider;
}

}  // namespace fscan
