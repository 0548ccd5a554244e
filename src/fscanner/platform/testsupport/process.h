#pragma once
// Runs a program to its end for tests that drive a built executable, with
// its standard output and error captured.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testsupport {

struct ProcessOptions {
    // Variables to set (a value) or remove (no value) in the child's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Empty: the caller's.
    std::string workingDirectory;
    // Linux: the working directory is removed once the child is in it, so the
    // program starts in a directory that is gone. Not on Windows, where a
    // process's current directory cannot be removed.
    bool removeWorkingDirectory = false;
    // Empty: capture standard output; otherwise the file it goes to.
    std::string outputFile;
    // Standard output a pipe whose reading end is closed (outputFile not
    // used); on Linux with SIGPIPE ignored, so that writes fail with EPIPE.
    bool outputToClosedPipe = false;
    // Limits of the child where the platform has them (Linux), as ulimit -s
    // and ulimit -n set them: its stack in bytes, the number of descriptors it
    // may hold. 0: the caller's.
    std::size_t stackLimitBytes = 0;
    std::size_t descriptorLimit = 0;
    // Run as an unprivileged user (nobody) where this process is root on a
    // platform with users (Linux); as the caller otherwise.
    bool unprivileged = false;
};

struct ProcessResult {
    int exitCode = -1;          // -1: the program could not be started or did not exit
    std::string output;         // standard output, bytes
    std::string errorOutput;    // standard error, bytes
};

// Runs `program` with `arguments` (UTF-8) and standard input empty. False when
// it cannot be started.
bool runProcess(const std::string& program, const std::vector<std::string>& arguments,
                const ProcessOptions& options, ProcessResult& result);

}  // namespace platform::testsupport
