#pragma once
// Runs a program to its end for tests that drive a built executable, with
// its standard output and error captured; or runs one whose output the test
// reads from a pipe at its own pace and which it may stop with a signal.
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
    // Linux, as ulimit -u sets it: the processes and threads the child's user
    // may have at once. That count is the user's, over all its processes, so
    // where this process is root the child runs as a user id of its own, made
    // from its process id, which nothing else runs as. 0: the caller's.
    std::size_t processLimit = 0;
    // Run as an unprivileged user (nobody) where this process is root on a
    // platform with users (Linux); as the caller otherwise.
    bool unprivileged = false;
};

struct ProcessResult {
    int exitCode = -1;        // -1: the program could not be started or did not exit
    std::string output;       // standard output, bytes
    std::string errorOutput;  // standard error, bytes
};

// Runs `program` with `arguments` (UTF-8) and standard input empty. False when
// it cannot be started.
bool runProcess(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                ProcessResult& result);

// A program whose standard output is a pipe of a chosen size that the test
// reads as slowly as it likes (a full pipe holds the program in its write),
// and which the test may stop with a signal. Linux; elsewhere start fails.
class PipedProcess {
public:
    enum class Signal { interrupt, terminate, hangup };
    // How the program ended: its exit code, or the signal that ended it.
    struct End {
        int exitCode = -1;
        std::optional<Signal> signal;
        bool otherSignal = false;  // ended by a signal that is none of the above
    };

    PipedProcess() = default;
    // Kills the program if it still runs, and waits for it.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // Starts `program` as runProcess would (outputFile and outputToClosedPipe
    // not used), its output a pipe that holds `pipeBytes` (rounded up to a
    // page), SIGINT, SIGTERM and SIGHUP at their default actions. False when
    // it cannot be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
               std::size_t pipeBytes);
    // Waits until the pipe holds as many bytes as it can, that is the
    // program is held in a write (after reads that emptied the pipe: a page
    // read in part stays taken); false when the output ends first, or after
    // half a minute.
    bool waitUntilPipeFull();
    // Reads up to `most` bytes of output into `out` (appended); false at its end.
    bool read(std::size_t most, std::string& out);
    // Reads all the output that is left into `out` (appended).
    void readToEnd(std::string& out);
    bool send(Signal signal);
    // Waits for the program to end; its standard error is then in errorOutput.
    End wait();
    const std::string& errorOutput() const { return errorOutput_; }

private:
    long child_ = -1;
    int output_ = -1;
    std::size_t pipeBytes_ = 0;
    void* errors_ = nullptr;  // the temporary file of its standard error
    std::string errorOutput_;
};

}  // namespace platform::testsupport
