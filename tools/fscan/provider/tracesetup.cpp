/*
 * Turns a trace file name and a level into a two-line settings file and an environment variable
 * that leads to it. prepare() tests the trace target first, so that a bad name fails before the
 * temporary directory is made, then makes the directory, the file and the variable in that order.
 * The two member paths record what remove() has to delete, after a failed step as well as from the
 * destructor.
 */
#include "provider/tracesetup.h"

#include <cstdio>

#include "platform/hostsupport/hostsupport.h"

namespace fscan {
namespace hs = platform::hostsupport;

bool TraceSetup::prepare(const std::string& file, int level, std::string& error) {
    std::string output = "stderr";
    if (!file.empty()) {
        std::string reason;
        if (!hs::absolutePath(file, output, reason)) {
            error = "--trace: '" + file + "': " + reason;
            return false;
        }
        // The settings file holds one value a line, trimmed.
        if (output.find_first_of("\r\n") != std::string::npos || output.back() == ' ' || output.back() == '\t') {
            error = "--trace: '" + file + "': a trace file name may not hold a line break or end in a space";
            return false;
        }
        // Append mode makes a missing file but keeps what an existing one holds, so the test costs
        // no earlier trace.
        std::FILE* probe = hs::openFile(output, "ab");
        if (probe == nullptr) {
            error = "--trace: '" + file + "': cannot write: " + hs::lastErrorText();
            return false;
        }
        std::fclose(probe);
    }
    std::string reason;
    if (!hs::makePrivateDirectory(directory_, reason)) {
        error = "cannot make a temporary directory for the trace settings: " + reason;
        return false;
    }
    propertiesFile_ = directory_ + hs::kNativeSeparator + "ZelTrace.properties";
    std::FILE* properties = hs::openFile(propertiesFile_, "wb");
    if (properties == nullptr) {
        error = "cannot write '" + propertiesFile_ + "': " + hs::lastErrorText();
        remove();
        return false;
    }
    // With level -1 and no file name the text is "level = 4" and "output = stderr".
    const std::string text = "level = " + std::to_string(level < 0 ? 4 : level) + "\noutput = " + output + "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), properties) == text.size();
    // The file is closed even after a short write, and buffered text may fail only at the close,
    // so both results count.
    if (std::fclose(properties) != 0 || !written) {
        error = "cannot write '" + propertiesFile_ + "'";
        remove();
        return false;
    }
    if (!hs::setEnvironment("FSCANNER_CONFIG_DIR", directory_)) {
        error = "cannot set FSCANNER_CONFIG_DIR";
        remove();
        return false;
    }
    return true;
}

// The file goes first, so that the directory is empty when its turn comes. Clearing the paths
// makes a second call do nothing.
void TraceSetup::remove() {
    if (!propertiesFile_.empty()) hs::removeFile(propertiesFile_);
    if (!directory_.empty()) hs::removeDirectory(directory_);
    propertiesFile_.clear();
    directory_.clear();
}

}  // namespace fscan
