/* Builds the benchmark's inputs, the same on every run (a fixed seed):
 *   maketree tree ROOT TOP MID LEAF FILES MAXSIZE
 *       TOP x MID x LEAF leaf directories in three levels, FILES files in each
 *       leaf, sizes 0..MAXSIZE-1 bytes, names file<n>.<ext> with eight kinds of
 *       extension;
 *   maketree big ROOT MIB MINMIB MAXMIB
 *       files of MINMIB to MAXMIB MiB until MIB MiB are written;
 *   maketree md5list FILE COUNT
 *       COUNT random MD5 values, one a line, that match no file.
 * Contents are pseudo-random bytes. Prints what it made. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint64_t state = 0x9E3779B97F4A7C15ull;

static uint64_t next(void) {
    /* xorshift64* */
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

static void die(const char* what, const char* path) {
    fprintf(stderr, "maketree: %s '%s': %s\n", what, path, strerror(errno));
    exit(1);
}

static void makeDirectory(const char* path) {
    if (mkdir(path, 0755) != 0 && errno != EEXIST) die("cannot create directory", path);
}

static unsigned char block[1 << 20];

/* The first `bytes` of the block, rounded up to whole words. */
static void fillBlock(size_t bytes) {
    for (size_t i = 0; i < bytes; i += 8) {
        const uint64_t value = next();
        memcpy(block + i, &value, 8);
    }
}

static void writeFile(const char* path, size_t bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create file", path);
    while (bytes > 0) {
        const size_t piece = bytes < sizeof block ? bytes : sizeof block;
        fillBlock(piece);
        if (write(fd, block, piece) != (ssize_t)piece) die("cannot write", path);
        bytes -= piece;
    }
    if (close(fd) != 0) die("cannot close", path);
}

static int tree(const char* root, long top, long mid, long leaf, long files, long maxSize) {
    static const char* const extensions[] = {"txt", "log", "c", "h", "dat", "jpg", "json", "md"};
    char path[4096];
    long made = 0;
    makeDirectory(root);
    for (long t = 0; t < top; ++t) {
        snprintf(path, sizeof path, "%s/t%03ld", root, t);
        makeDirectory(path);
        for (long m = 0; m < mid; ++m) {
            snprintf(path, sizeof path, "%s/t%03ld/m%03ld", root, t, m);
            makeDirectory(path);
            for (long l = 0; l < leaf; ++l) {
                snprintf(path, sizeof path, "%s/t%03ld/m%03ld/leaf%03ld", root, t, m, l);
                makeDirectory(path);
                const size_t directoryLength = strlen(path);
                for (long f = 0; f < files; ++f) {
                    const uint64_t r = next();
                    snprintf(path + directoryLength, sizeof path - directoryLength, "/file%04ld.%s", f,
                             extensions[r % 8]);
                    writeFile(path, maxSize > 0 ? (size_t)((r >> 8) % (uint64_t)maxSize) : 0);
                    ++made;
                }
                path[directoryLength] = 0;
            }
        }
    }
    printf("%ld files in %ld directories\n", made, top + top * mid + top * mid * leaf);
    return 0;
}

static int big(const char* root, long mib, long minMib, long maxMib) {
    char path[4096];
    long written = 0, count = 0;
    makeDirectory(root);
    while (written < mib) {
        long size = minMib + (long)(next() % (uint64_t)(maxMib - minMib + 1));
        if (size > mib - written) size = mib - written;
        snprintf(path, sizeof path, "%s/big%04ld.bin", root, count++);
        writeFile(path, (size_t)size << 20);
        written += size;
    }
    printf("%ld files, %ld MiB\n", count, written);
    return 0;
}

static int md5list(const char* file, long count) {
    FILE* out = fopen(file, "w");
    if (out == NULL) die("cannot create", file);
    state ^= 0x5DEECE66Dull; /* values apart from the files' contents */
    for (long i = 0; i < count; ++i)
        fprintf(out, "%016llx%016llx\n", (unsigned long long)next(), (unsigned long long)next());
    if (fclose(out) != 0) die("cannot write", file);
    printf("%ld MD5 values\n", count);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 8 && strcmp(argv[1], "tree") == 0) {
        return tree(argv[2], atol(argv[3]), atol(argv[4]), atol(argv[5]), atol(argv[6]), atol(argv[7]));
    }
    if (argc == 6 && strcmp(argv[1], "big") == 0) return big(argv[2], atol(argv[3]), atol(argv[4]), atol(argv[5]));
    if (argc == 4 && strcmp(argv[1], "md5list") == 0) return md5list(argv[2], atol(argv[3]));
    fprintf(stderr,
            "usage: maketree tree ROOT TOP MID LEAF FILES MAXSIZE\n"
            "       maketree big ROOT MIB MINMIB MAXMIB\n"
            "       maketree md5list FILE COUNT\n");
    return 64;
}
