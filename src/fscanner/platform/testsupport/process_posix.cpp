/*
 * Starts programs with fork and execve and collects what they write. The parent prepares the
 * argument and environment vectors before the fork; the child then sets up its descriptors,
 * directory, limits and user in execChild, which never returns. runProcess sends output to
 * temporary files and reads them once the child has ended. PipedProcess instead keeps the child's
 * id, the reading end of a pipe and the error file between calls: start fills them, the reading
 * and signalling methods use them, and wait collects the exit status and forgets the child.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/testsupport/process.h"

extern char** environ;

namespace platform::testsupport {
namespace {

// The child writes through a descriptor that shares this file's offset, so the offset stands after
// its last byte; without the rewind nothing would be read.
std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    return text;
}

// Leaves out every inherited entry that `options` names, then appends those that have a value.
// From A=1 and B=2, with A given no value and B given 3, only B=3 remains.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : options.environment) replaced = replaced || change.first == name;
        if (!replaced) entries.push_back(text);
    }
    for (const auto& change : options.environment) {
        if (change.second) entries.push_back(change.first + "=" + *change.second);
    }
    // A program of a coverage build run as another user cannot write its
    // counts into the build tree; gcov's complaint would land on its stderr,
    // which tests compare.
    if (options.unprivileged || options.processLimit != 0) entries.push_back("GCOV_ERROR_FILE=/dev/null");
    return entries;
}

// The argument and environment vectors of execve, over strings kept here.
struct ExecArguments {
    // argv points into the caller's `program` and `arguments`, which must therefore outlive this
    // object. Built before the fork, so the child has no vectors left to fill.
    ExecArguments(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options)
        : environment(childEnvironment(options)) {
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        // Pointers are taken only now that `environment` is complete; adding an entry later could
        // move the strings and leave envp dangling.
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// In the child: standard input empty, output and error on the descriptors
// given, the working directory, limits and user of `options`, then the program.
[[noreturn]] void execChild(const std::string& program, ExecArguments& exec, const ProcessOptions& options, int out,
                            int errors) {
    const int input = ::open("/dev/null", O_RDONLY);
    // The copies made by dup2 stay open across execve even where the original is close-on-exec. A
    // step that fails ends the child with 127, which the parent sees as an ordinary exit code.
    if (input < 0 || out < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errors, 2) < 0) _exit(127);
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    if (options.removeWorkingDirectory && ::rmdir(options.workingDirectory.c_str()) != 0) _exit(127);
    const std::pair<int, std::size_t> limits[] = {{RLIMIT_STACK, options.stackLimitBytes},
                                                  {RLIMIT_NOFILE, options.descriptorLimit},
                                                  {RLIMIT_NPROC, options.processLimit}};
    for (const auto& [resource, value] : limits) {
        struct rlimit limit {};
        if (value == 0) continue;
        if (::getrlimit(resource, &limit) != 0) _exit(127);
        // Only the soft limit is changed. A value above the hard limit makes setrlimit fail for an
        // ordinary user, and the child exits with 127.
        limit.rlim_cur = value;
        if (::setrlimit(resource, &limit) != 0) _exit(127);
    }
    constexpr uid_t kNobody = 65534;
    // A user of its own: the process count of nobody is shared with every
    // other unprivileged test running at the time.
    const uid_t user =
        options.processLimit != 0 ? static_cast<uid_t>(0x40000000u + static_cast<unsigned>(::getpid())) : kNobody;
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    // With a process limit set, process id 1234 gives user id 1073743058 (0x40000000 + 1234).
    if ((options.unprivileged || options.processLimit != 0) && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) {
        _exit(127);
    }
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    // Reached only if execve failed. _exit, unlike exit, runs none of the exit handlers copied
    // from the parent and flushes none of its streams.
    _exit(127);
}

}  // namespace

bool runProcess(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                ProcessResult& result) {
    result = ProcessResult{};
    const bool captureOutput = options.outputFile.empty() && !options.outputToClosedPipe;
    // A file rather than a pipe: the child can write any amount while the parent merely waits,
    // with no pipe that could fill up and block both.
    std::FILE* output = captureOutput ? std::tmpfile() : nullptr;
    std::FILE* errors = std::tmpfile();
    if ((captureOutput && output == nullptr) || errors == nullptr) return false;

    ExecArguments exec(program, arguments, options);
    // Written out before the fork, so the child's copy of the stdio buffers holds no pending
    // output of the parent.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Stays -1 if the file or the pipe cannot be opened, which execChild turns into exit code
        // 127.
        int out = -1;
        int pipeEnds[2];
        if (output != nullptr) {
            out = ::fileno(output);
        } else if (!options.outputToClosedPipe) {
            out = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else if (::pipe(pipeEnds) == 0) {
            ::close(pipeEnds[0]);
            ::signal(SIGPIPE, SIG_IGN);  // kept across execve
            // The pipe is made after the fork, so the parent never held its reading end; with the
            // child's closed there is no reader left.
            out = pipeEnds[1];
        }
        execChild(program, exec, options, out, ::fileno(errors));
    }
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (output != nullptr) {
        result.output = readAll(output);
        std::fclose(output);
    }
    result.errorOutput = readAll(errors);
    std::fclose(errors);
    return true;
}

PipedProcess::~PipedProcess() {
    if (child_ > 0) {
        ::kill(static_cast<pid_t>(child_), SIGKILL);
        // Collects the killed child so that no zombie remains; it also closes the error file and
        // clears errors_, so the check below does not close it twice.
        wait();
    }
    if (output_ >= 0) ::close(output_);
    if (errors_ != nullptr) std::fclose(static_cast<std::FILE*>(errors_));
}

bool PipedProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options, std::size_t pipeBytes) {
    // One child at a time: the last one must have been waited for, which sets child_ back to -1.
    if (child_ > 0) return false;
    std::FILE* errors = std::tmpfile();
    if (errors == nullptr) return false;
    int ends[2];
    // Close-on-exec keeps the program from holding the pipe's reading end itself, which would stop
    // its writes from failing once the test has closed its own.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::fclose(errors);
        return false;
    }
    // The kernel rounds the size up and returns what it chose: with pages of 4096 bytes, 5000
    // becomes 8192. waitUntilPipeFull compares against that real size.
    const int size = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(pipeBytes));
    if (size < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        std::fclose(errors);
        return false;
    }
    pipeBytes_ = static_cast<std::size_t>(size);
    ExecArguments exec(program, arguments, options);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        std::fclose(errors);
        return false;
    }
    if (child == 0) {
        // Ignored signals and the signal mask both survive execve, so a caller that ignores or
        // blocks SIGINT would otherwise pass that on and send would have no effect.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        execChild(program, exec, options, ends[1], ::fileno(errors));
    }
    ::close(ends[1]);
    // The parent's copy of the writing end is closed by now; were it open, read would never see
    // the end of the output.
    child_ = child;
    output_ = ends[0];
    errors_ = errors;
    return true;
}

bool PipedProcess::waitUntilPipeFull() {
    // 30000 tries with a pause of one millisecond make up the half minute.
    for (int attempt = 0; attempt < 30000; ++attempt) {
        int unread = 0;
        if (::ioctl(output_, FIONREAD, &unread) != 0) return false;
        if (static_cast<std::size_t>(unread) >= pipeBytes_) return true;
        // A program that ended or closed its output fills nothing more.
        struct pollfd end {
            output_, 0, 0
        };
        siginfo_t info{};
        // WNOWAIT leaves the ended child to be collected by wait. With WNOHANG and no ended child
        // the call also returns 0, and si_pid, zeroed above, tells the two apart.
        if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            return false;
        }
        // Catches a program that closed its output but still runs; poll reports POLLHUP even with
        // no events asked for.
        if (::poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0) return false;
        const struct timespec pause { 0, 1000000 };
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

// Makes one successful native read, so it may append fewer than `most` bytes. An error counts as
// the end, and so does a `most` of 0.
bool PipedProcess::read(std::size_t most, std::string& out) {
    std::string block(most, '\0');
    for (;;) {
        const ssize_t n = ::read(output_, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out.append(block.data(), static_cast<std::size_t>(n));
        return true;
    }
}

void PipedProcess::readToEnd(std::string& out) {
    while (read(65536, out)) {
    }
}

bool PipedProcess::send(Signal signal) {
    const int number = signal == Signal::interrupt ? SIGINT : signal == Signal::terminate ? SIGTERM : SIGHUP;
    // The check on child_ is vital: kill with -1 would signal every process this user may signal.
    return child_ > 0 && ::kill(static_cast<pid_t>(child_), number) == 0;
}

// Does not read the output, so a program held in a write to a full pipe keeps this waiting until
// it is stopped. Without a child it returns at once with exitCode -1 and no signal.
PipedProcess::End PipedProcess::wait() {
    End end;
    if (child_ <= 0) return end;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(child_), &status, 0) < 0 && errno == EINTR) {
    }
    // Once collected, the id may be given to another process, which send or the destructor must
    // not hit.
    child_ = -1;
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        switch (WTERMSIG(status)) {
            case SIGINT: end.signal = Signal::interrupt; break;
            case SIGTERM: end.signal = Signal::terminate; break;
            case SIGHUP: end.signal = Signal::hangup; break;
            default: end.otherSignal = true; break;
        }
    }
    if (errors_ != nullptr) {
        // Read only after the program has ended, when its error output is complete.
        errorOutput_ = readAll(static_cast<std::FILE*>(errors_));
        std::fclose(static_cast<std::FILE*>(errors_));
        errors_ = nullptr;
    }
    return end;
}

}  // namespace platform::testsupport
