/* The floor for a walk with a status per file: getdents64 over every
 * directory and fstatat (no link following) for every entry, entering
 * directories found that way. Prints the number of regular files and their
 * bytes. Usage: bare_walk DIR */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Walks a tree depth first, asking for the status of each entry by name relative to its open
   directory, and sums the sizes of regular files. walk calls itself for subdirectories and adds to
   global counters that main prints at the end. A failed call is counted and the walk goes on, so
   the exit code is 1 if anything was missed. */
struct linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

static unsigned long long files, bytes, failures;

static void walk(int directory) {
    /* Local to each call, because the records after a subdirectory are still needed once the
       nested walk returns. */
    char buffer[32768];
    for (;;) {
        const long got = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0) ++failures;
            return;
        }
        for (long at = 0; at < got;) {
            const struct linux_dirent64* entry = (const struct linux_dirent64*)(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct stat status;
            /* The type comes from this status and not from d_type, so the cost of one call per
               entry is part of the measurement. */
            if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                ++failures;
                continue;
            }
            if (S_ISREG(status.st_mode)) {
                ++files;
                bytes += (unsigned long long)status.st_size;
            } else if (S_ISDIR(status.st_mode)) {
                const int child = openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
                if (child < 0) {
                    ++failures;
                    continue;
                }
                /* The parent's descriptor stays open during the nested walk, so open descriptors
                   grow with the depth of the tree. */
                walk(child);
                close(child);
            }
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bare_walk DIR\n");
        return 64;
    }
    const int root = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        perror(argv[1]);
        return 1;
    }
    walk(root);
    close(root);
    printf("%llu files, %llu bytes, %llu failures\n", files, bytes, failures);
    return failures != 0;
}
