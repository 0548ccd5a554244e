/*
 * Runs a program in a forked child and hands back its exit code and captured output. The parent
 * builds the argument and environment arrays before the fork; the child then sets up its
 * descriptors, directory, limits and user, in that order, and replaces itself with the program.
 * Output goes to temporary files that the parent reads once the child has ended. A setup step that
 * fails in the child ends it with status 127, which the caller gets as the exit code while
 * runProcess still returns true.
 */
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/testsupport/process.h"

extern char** environ;

namespace platform::testsupport {
namespace {

std::string readAll(std::FILE* file) {
    std::string text;
    // The child wrote through the same open file description, so the shared offset stands at the
    // end of its output until it is set back.
    std::rewind(file);
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    return text;
}

std::vector<std::string> childEnvironment(const ProcessOptions& options) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // An inherited entry is dropped when a change names it, whether the change sets or removes
        // it. With A=1 and B=2 inherited, removing A and setting B to 3 leaves only B=3.
        for (const auto& change : options.environment) replaced = replaced || change.first == name;
        if (!replaced) entries.push_back(text);
    }
    for (const auto& change : options.environment) {
        if (change.second) entries.push_back(change.first + "=" + *change.second);
    }
    return entries;
}

}  // namespace

bool runProcess(const std::string& program, const std::vector<std::string>& arguments,
                const ProcessOptions& options, ProcessResult& result) {
    result = ProcessResult{};
    const bool captureOutput = options.outputFile.empty() && !options.outputToClosedPipe;
    // A file, unlike a pipe, takes the output without anyone reading meanwhile, so the parent can
    // simply wait for the child first.
    std::FILE* output = captureOutput ? std::tmpfile() : nullptr;
    std::FILE* errors = std::tmpfile();
    if ((captureOutput && output == nullptr) || errors == nullptr) return false;

    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // These pointers lead into the strings of environment, which must stay unchanged until the
    // child has called execve.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        int out = -1;
        int pipeEnds[2];
        if (output != nullptr) {
            out = ::fileno(output);
        } else if (!options.outputToClosedPipe) {
            out = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        } else if (::pipe(pipeEnds) == 0) {
            ::close(pipeEnds[0]);
            ::signal(SIGPIPE, SIG_IGN);  // kept across execve
            out = pipeEnds[1];
        }
        if (input < 0 || out < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(::fileno(errors), 2) < 0) _exit(127);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(127);
        // The directory can go only after chdir has entered it; the child keeps it as its current
        // directory.
        if (options.removeWorkingDirectory && ::rmdir(options.workingDirectory.c_str()) != 0) _exit(127);
        const std::pair<int, std::size_t> limits[] = {{RLIMIT_STACK, options.stackLimitBytes},
                                                      {RLIMIT_NOFILE, options.descriptorLimit}};
        for (const auto& [resource, value] : limits) {
            struct rlimit limit {};
            if (value == 0) continue;
            if (::getrlimit(resource, &limit) != 0) _exit(127);
            // Only the soft limit changes. A value above the hard limit makes setrlimit fail for
            // an ordinary user, and the child ends with 127.
            limit.rlim_cur = value;
            if (::setrlimit(resource, &limit) != 0) _exit(127);
        }
        constexpr uid_t kNobody = 65534;
        // The user id goes last: once setuid has given up root, setgroups and setgid would be
        // refused.
        if (options.unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            _exit(127);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child ended by a signal has no exit status, so exitCode keeps the -1 it was reset to.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (output != nullptr) {
        result.output = readAll(output);
        std::fclose(output);
    }
    result.errorOutput = readAll(errors);
    std::fclose(errors);
    return true;
}

}  // namespace platform::testsupport
