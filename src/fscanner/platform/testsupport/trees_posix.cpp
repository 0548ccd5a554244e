#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/testsupport/trees.h"

namespace platform::testsupport {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Name {
    std::string name;
    bool directory;
};

// The names in the directory open as `fd` (which stays open), "." and ".."
// left out; false when reading fails.
bool readNames(int fd, std::vector<Name>& names) {
    const int copy = ::dup(fd);
    if (copy < 0) return false;
    DIR* directory = ::fdopendir(copy);
    if (directory == nullptr) {
        ::close(copy);
        return false;
    }
    ::rewinddir(directory);
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat status;
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        names.push_back({name, S_ISDIR(status.st_mode)});
    }
    ::closedir(directory);
    return ok;
}

// Goes from the directory open as `fd` (closed here) to its parent.
int parentOf(int fd) {
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    return parent;
}

// Visits everything below the directory open as `fd`, which it takes over,
// depth first and without recursion (a chain may be far deeper than the
// stack): `before` sees each entry of a directory when the directory is read,
// `after` each subdirectory once everything below it was visited. Paths
// longer than `longestPath` are neither seen nor entered. Returns the parent
// of the first directory, open, or -1.
template <class Before, class After>
int visitBelow(int fd, bool& ok, Before& before, After& after, std::size_t longestPath = std::string::npos) {
    struct Level {
        std::size_t pathLength;  // of `path` for this directory's entries
        std::string name;        // of this directory in its parent
        std::vector<std::string> subdirectories;
        std::size_t next = 0;
    };
    std::string path;  // of the directory open as `fd`, ending in '/' below the first
    std::vector<Level> levels;
    const auto enter = [&](std::string name) {
        std::vector<Name> names;
        if (!readNames(fd, names)) ok = false;
        Level level{path.size(), std::move(name), {}};
        for (const Name& entry : names) {
            if (path.size() + entry.name.size() > longestPath) continue;
            before(fd, path + entry.name, entry.name, entry.directory);
            if (entry.directory) level.subdirectories.push_back(entry.name);
        }
        levels.push_back(std::move(level));
    };
    enter("");
    for (;;) {
        Level& level = levels.back();
        if (level.next < level.subdirectories.size()) {
            const std::string name = level.subdirectories[level.next++];
            const int child = ::openat(fd, name.c_str(), kDirectoryFlags);
            if (child < 0) {
                ok = false;
                continue;
            }
            ::close(fd);
            fd = child;
            path += name + "/";
            enter(name);
            continue;
        }
        const std::string name = std::move(level.name);
        levels.pop_back();
        fd = parentOf(fd);
        if (fd < 0 || levels.empty()) return fd;
        path.resize(levels.back().pathLength);
        after(fd, name);
    }
}

}  // namespace

bool listTree(const std::string& root, std::vector<TreeEntry>& entries, std::size_t longestPath) {
    const int fd = ::open(root.c_str(), kDirectoryFlags);
    if (fd < 0) return false;
    bool ok = true;
    auto before = [&](int directory, const std::string& path, const std::string& name, bool isDirectory) {
        TreeEntry entry;
        entry.path = path;
        entry.directory = isDirectory;
        struct stat target;
        // Not a directory itself, but a directory when followed: a link to one.
        entry.linkToDirectory =
            !isDirectory && ::fstatat(directory, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        entries.push_back(std::move(entry));
    };
    auto after = [](int, const std::string&) {};
    const int parent = visitBelow(fd, ok, before, after, longestPath);
    if (parent < 0) return false;
    ::close(parent);
    return ok;
}

bool makeDirectoryChain(const std::string& root, const std::string& name, int depth, const std::string& fileName) {
    int fd = ::open(root.c_str(), kDirectoryFlags);
    if (fd < 0) return false;
    for (int level = 0; level < depth; ++level) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
        const int child = ::openat(fd, name.c_str(), kDirectoryFlags);
        ::close(fd);
        fd = child;
        if (fd < 0) return false;
        const int file = ::openat(fd, fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file < 0) break;
        ::close(file);
        if (level == depth - 1) {
            ::close(fd);
            return true;
        }
    }
    ::close(fd);
    return false;
}

bool removeTree(const std::string& root) {
    const int fd = ::open(root.c_str(), kDirectoryFlags);
    if (fd < 0) return errno == ENOENT;
    bool ok = true;
    auto before = [&](int directory, const std::string&, const std::string& name, bool isDirectory) {
        if (isDirectory) {
            ::fchmodat(directory, name.c_str(), 0700, 0);  // an unreadable one must be read to be emptied
        } else if (::unlinkat(directory, name.c_str(), 0) != 0) {
            ok = false;
        }
    };
    auto after = [&](int directory, const std::string& name) {
        if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    };
    const int parent = visitBelow(fd, ok, before, after);
    if (parent < 0) return false;
    ::close(parent);
    return ok && ::rmdir(root.c_str()) == 0;
}

bool makeSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);  // the socket file stays
    return made;
}

bool makeCharacterDevice(const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

long long residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return -1;
    long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%lld %lld", &size, &resident) == 2;
    std::fclose(file);
    return read ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace platform::testsupport
