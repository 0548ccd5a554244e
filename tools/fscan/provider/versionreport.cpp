/*
 * Writes a version report in two parts, with the search for the provider library between them. The
 * first line is flushed before the library is looked for, so it is out even when finding or
 * loading the library fails. The library is then asked through functions looked up by name, and an
 * answer it does not give is reported as unknown, not as an error.
 */
#include "provider/versionreport.h"

#include "fscanner/fsproviderinfo.h"
#include "options/exitcodes.h"
#include "platform/hostsupport/hostsupport.h"
#include "provider/providerloader.h"

namespace fscan {
namespace hs = platform::hostsupport;

namespace {

// The library's answer to one of its info functions; null where it has none.
const char* askLibrary(hs::LibraryHandle library, const char* function) {
    // A missing function and one that answers null both give null, so the caller has one case to
    // handle.
    auto ask = reinterpret_cast<FsProviderInfoFunction>(hs::librarySymbol(library, function));
    return ask != nullptr ? ask() : nullptr;
}

// Empty lines are dropped and the last line needs no line feed: "a\n\nb" becomes "  a\n  b\n".
std::string indentedLines(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out += "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// The flush brings out a write error here, where it can still change the exit status.
bool write(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace

int writeVersionReport(std::FILE* out, std::string& error) {
    if (!write(out, "fscan " FSCAN_VERSION "\n")) {
        error = "cannot write the output: " + platform::hostsupport::lastErrorText();
        return kExitIoError;
    }
    const std::string libraryPath = providerLibraryPath(error);
    if (libraryPath.empty()) return kExitNoProvider;
    hs::LibraryHandle library = openProviderLibrary(libraryPath, error);
    if (library == nullptr) return kExitNoProvider;

    const char* version = askLibrary(library, "fsProviderVersion");
    const char* kernels = askLibrary(library, "fsProviderDigestKernels");
    std::string report =
        "provider " + std::string(version != nullptr ? version : "(version unknown)") + ", " + libraryPath + "\n";
    const std::string kernelLines = kernels != nullptr ? indentedLines(kernels) : "";
    // No answer, an empty one and one of line feeds alone all end here as unknown.
    report += kernelLines.empty() ? "digest kernels on this processor: unknown\n"
                                  : "digest kernels on this processor:\n" + kernelLines;
    if (!write(out, report)) {
        error = "cannot write the output: " + platform::hostsupport::lastErrorText();
        return kExitIoError;
    }
    return kExitDone;
}

}  // namespace fscan
