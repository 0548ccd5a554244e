#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {
namespace {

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

int runUnprivileged(int (*body)(void*), void* context) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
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

}  // namespace platform::testsupport
