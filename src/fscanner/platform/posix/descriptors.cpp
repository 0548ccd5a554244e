// The process's descriptor limit on Linux, less the descriptors it holds.
#include <dirent.h>
#include <sys/resource.h>

#include "platform/platform.h"

namespace platform {

std::size_t descriptorsAvailable() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
    std::size_t open = 0;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] != '.') ++open;
        }
        ::closedir(directory);
        if (open > 0) --open;  // the listing's own
    } else {
        open = 16;  // no /proc: a guess at the usual few
    }
    return limit.rlim_cur > open ? static_cast<std::size_t>(limit.rlim_cur) - open : 0;
}

}  // namespace platform
