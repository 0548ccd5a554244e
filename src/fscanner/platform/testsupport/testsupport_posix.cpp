#include <grp.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testsupport/testsupport.h"

namespace platform::testsupport {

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

}  // namespace platform::testsupport
