// What this machine can read from the page cache with every core: the files
// given on the command line (or every regular file of a directory, one level)
// read in 128 KiB pieces by N threads, each taking the next file from a
// shared counter; nothing is done with the bytes. Prints the files, bytes,
// seconds and MB/s. Usage: bare_read THREADS DIR-or-FILE...
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kPiece = 128 * 1024 };

static char** paths;
static size_t pathCount, pathCapacity;
static atomic_size_t nextPath;
static atomic_ullong totalBytes;

static void addPath(const char* path) {
    if (pathCount == pathCapacity) {
        pathCapacity = pathCapacity ? pathCapacity * 2 : 256;
        paths = realloc(paths, pathCapacity * sizeof *paths);
        if (paths == NULL) exit(1);
    }
    paths[pathCount++] = strdup(path);
}

static void addArgument(const char* argument) {
    struct stat status;
    if (stat(argument, &status) != 0) return;
    if (!S_ISDIR(status.st_mode)) {
        if (S_ISREG(status.st_mode)) addPath(argument);
        return;
    }
    DIR* directory = opendir(argument);
    if (directory == NULL) return;
    struct dirent* entry;
    char path[4096];
    while ((entry = readdir(directory)) != NULL) {
        snprintf(path, sizeof path, "%s/%s", argument, entry->d_name);
        if (stat(path, &status) == 0 && S_ISREG(status.st_mode)) addPath(path);
    }
    closedir(directory);
}

static void* readFiles(void* unused) {
    (void)unused;
    unsigned char* piece = aligned_alloc(64, kPiece);
    unsigned long long bytes = 0;
    for (;;) {
        const size_t index = atomic_fetch_add(&nextPath, 1);
        if (index >= pathCount) break;
        const int fd = open(paths[index], O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t got;
        while ((got = read(fd, piece, kPiece)) > 0) bytes += (unsigned long long)got;
        close(fd);
    }
    atomic_fetch_add(&totalBytes, bytes);
    free(piece);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: bare_read THREADS DIR-or-FILE...\n");
        return 2;
    }
    const int threads = atoi(argv[1]);
    if (threads < 1 || threads > 1024) return 2;
    for (int i = 2; i < argc; ++i) addArgument(argv[i]);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pthread_t* workers = calloc((size_t)threads, sizeof *workers);
    for (int t = 0; t < threads; ++t) pthread_create(&workers[t], NULL, readFiles, NULL);
    for (int t = 0; t < threads; ++t) pthread_join(workers[t], NULL);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    const unsigned long long bytes = atomic_load(&totalBytes);
    printf("%zu files, %llu bytes, %.3f s, %.0f MB/s with %d threads\n", pathCount, bytes, seconds,
           (double)bytes / 1e6 / seconds, threads);
    free(workers);
    return 0;
}
