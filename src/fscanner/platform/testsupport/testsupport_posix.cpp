/*
 * Carries out the test helpers with direct system calls and reads of /proc. Work handed to a
 * thread or a child process by a function is waited for before that function returns. Two classes
 * hold a change for their lifetime: one lowers the descriptor limit and puts it back, the other
 * shares a heap-held State with its writer thread, which the destructor joins before it frees the
 * State.
 */
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/posix/beneath.h"
#include "platform/readbuffer.h"
#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {
namespace {

// Carries both values through the single pointer that pthread_create passes on. It lives on the
// caller's stack, which holds because the caller joins the thread before it returns.
struct ThreadCall {
    void (*body)(void*);
    void* argument;
};

void* runCall(void* call) {
    auto* c = static_cast<ThreadCall*>(call);
    c->body(c->argument);
    return nullptr;
}

}  // namespace

bool usesDriveTable() { return true; }
void setEnvironment(const char* name, const char* value) { ::setenv(name, value, 1); }
void unsetEnvironment(const char* name) { ::unsetenv(name); }

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool mountTmpfs(const std::string& directory) {
    return ::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
}

void unmount(const std::string& directory) { ::umount2(directory.c_str(), MNT_DETACH); }

bool ignoresPermissions() { return ::geteuid() == 0; }

// Forks so that the loss of privileges touches the child alone. The body works on the child's copy
// of ordinary memory; its result comes back through the exit status.
int runUnprivileged(int (*body)(void*), void* context) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The groups go first: after setuid the process no longer has the right to change them. A
        // caller that is not root keeps its own user.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(255);
        }
        ::_exit(body(context) & 0xFF);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

long long bareListing(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct LinuxDirent64 {
        unsigned long long inode;
        long long offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    // Records are read in place, so the buffer has the alignment of their 8-byte fields.
    alignas(8) char buffer[32768];
    long long count = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long position = 0; position < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + position);
            struct stat status;
            if (::fstatat(fd, entry->name, &status, AT_SYMLINK_NOFOLLOW) == 0) ++count;
            position += entry->length;
        }
    }
    ::close(fd);
    return count;
}

ScopedDescriptorLimit::ScopedDescriptorLimit(std::size_t free) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    saved_ = limit.rlim_cur;
    // The limit bounds the numbers of new descriptors: counted above the highest open one.
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    // With descriptors 0 to 2 open and `free` 13, highest is 2 and the limit 16, which leaves 3 to
    // 15. Only the soft limit changes; the untouched hard limit lets the destructor raise it again
    // without privileges.
    limit.rlim_cur = static_cast<rlim_t>(highest + 1 + free);
    applied_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() {
    if (!applied_) return;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = static_cast<rlim_t>(saved_);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool runOnThreadWithStack(std::size_t stackBytes, void (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    ThreadCall call{body, argument};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         pthread_create(&thread, &attributes, runCall, &call) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return false;
    return pthread_join(thread, nullptr) == 0;
}

// Shared by the constructing thread and the writer. The writer stores only to the two atomics;
// `waiting` is set by the constructor alone and so is a plain bool.
struct WaitingFifoWriter::State {
    std::string path;
    std::atomic<pid_t> threadId{0};
    std::atomic<bool> opened{false};
    bool waiting = false;
    std::thread writer;
};

namespace {

// The scheduler's state of one of this process's threads ('S' asleep, 'R' running), 0 when unknown.
char threadState(pid_t threadId) {
    std::ifstream in("/proc/self/task/" + std::to_string(threadId) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The thread's name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // is sought: in "42 (a) b) S 1" it is at 8 and the state at 10.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

}  // namespace

WaitingFifoWriter::WaitingFifoWriter(const std::string& path) : state_(new State) {
    state_->path = path;
    // Without a new FIFO no thread starts, `waiting` stays false and the destructor only frees the
    // state.
    if (::mkfifo(path.c_str(), 0644) != 0) return;
    State* state = state_;
    state->writer = std::thread([state] {
        state->threadId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        const int fd = ::open(state->path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        state->opened.store(true);
        if (fd >= 0) ::close(fd);
    });
    // Nothing but the open lies between the thread's id and its sleep: once
    // asleep, it waits in the open.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !state->opened.load()) {
        const pid_t id = state->threadId.load();
        if (id != 0 && threadState(id) == 'S') {
            state->waiting = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

WaitingFifoWriter::~WaitingFifoWriter() {
    if (state_->writer.joinable()) {
        // O_NONBLOCK lets this open return even when no writer is there yet. The reader stays open
        // until the join: were it closed earlier, a writer reaching its open afterwards would wait
        // for good, and the join with it.
        const int reader = ::open(state_->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        state_->writer.join();
        if (reader >= 0) ::close(reader);
    }
    delete state_;
}

bool WaitingFifoWriter::waiting() const {
    // A writer let go needs a moment to come out of its open and say so.
    for (int i = 0; i < 100 && state_->waiting && !state_->opened.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return state_->waiting && !state_->opened.load();
}
bool WaitingFifoWriter::woken() const { return state_->opened.load(); }

void releaseKeptReadStreams() { native::releaseKeptStreams(); }

void forceComponentWalk(bool force) { posix::forceComponentWalk(force); }

bool dropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The sync comes first because POSIX_FADV_DONTNEED leaves dirty pages in the cache; length 0
    // means up to the end of the file.
    const bool dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return names;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        // A thread that ended since the directory was read yields no name and is left out.
        if (std::getline(comm, name)) names.push_back(name);
    }
    ::closedir(tasks);
    return names;
}

}  // namespace platform::testsupport
