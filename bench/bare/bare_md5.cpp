// The floor for MD5 over a tree: getdents64 over every directory, then for
// every regular file openat, read in 128 KiB pieces through the provider's own
// MD5, close. Prints the number of files, their bytes and the XOR of all
// digests (to compare runs). Usage: bare_md5 DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "digest/md5.h"

namespace {

// Walks a directory tree depth first and hashes its regular files one at a time on a single
// thread. main opens the root, walk reads directory records and either passes a name to hashFile
// or opens a subdirectory and calls itself on it. Names are resolved against the open directory's
// descriptor, so no path strings are built. The totals, the combined digest and the read buffer
// are globals without locks, which rests on there being one thread.
struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

unsigned long long files, bytes, failures;
std::uint8_t combined[digest::kMd5DigestSize];
// One buffer serves the whole run because hashFile never calls itself and is done with the bytes
// before it returns.
alignas(64) unsigned char data[128 * 1024];

void hashFile(int directory, const char* name) {
    const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ++failures;
        return;
    }
    digest::Md5 md5;
    for (;;) {
        const ssize_t got = ::read(fd, data, sizeof data);
        if (got <= 0) {
            if (got < 0) ++failures;
            break;
        }
        md5.update(data, static_cast<std::size_t>(got));
        bytes += static_cast<unsigned long long>(got);
    }
    ::close(fd);
    std::uint8_t value[digest::kMd5DigestSize];
    md5.finish(value);
    // XOR does not depend on order, so two runs agree even if the kernel lists the directories
    // differently.
    for (std::size_t i = 0; i < sizeof value; ++i) combined[i] ^= value[i];
    ++files;
}

void walk(int directory) {
    // Each level of recursion needs its own buffer, since the parent still has records to read
    // when walk returns from a child. The alignment suits the 64-bit fields read through the cast.
    alignas(8) char buffer[32768];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0) ++failures;
            return;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            // Records vary in length with the name. Stepping on before any continue keeps a
            // skipped entry from being read again forever.
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            unsigned char type = entry->d_type;
            // Some file systems do not report a type in the record, so only then is a status call
            // spent. Symbolic links and special files match neither branch below and are passed
            // over.
            if (type == DT_UNKNOWN) {
                struct stat status;
                if (::fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    ++failures;
                    continue;
                }
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type == DT_REG) {
                hashFile(directory, name);
            } else if (type == DT_DIR) {
                const int child = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (child < 0) {
                    ++failures;
                    continue;
                }
                walk(child);
                ::close(child);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_md5 DIR\n");
        return 64;
    }
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    walk(root);
    ::close(root);
    std::printf("%llu files, %llu bytes, %llu failures, digests combined ", files, bytes, failures);
    for (std::uint8_t byte : combined) std::printf("%02x", byte);
    std::printf("\n");
    return failures != 0;
}
