#pragma once
// Operating-system helpers for tests only: environment, how the platform
// names the drives of a test tree, threads with a chosen stack size.
#include <cstddef>
#include <string>
#include <vector>

namespace platform::testsupport {

// True where drives come from a table the tests may set (FSCANNER_DRIVES);
// false where the real drive letters serve (Windows).
bool usesDriveTable();

void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

// Special files for listing tests; false where the platform has none or the
// call fails.
bool makeFifo(const std::string& path);
// Mounts a small tmpfs on the directory; false where this process may not.
bool mountTmpfs(const std::string& directory);
void unmount(const std::string& directory);

// Whether file permissions do not bind this process (root).
bool ignoresPermissions();
// Runs `body` in a child process as an unprivileged user and returns what it
// returned (0 to 255), or -1 when that cannot be done here.
int runUnprivileged(int (*body)(void*), void* context);

// The floor a listing is measured against: getdents64 and one fstatat per
// entry, nothing else. The number of entries, or -1 when the directory cannot
// be read (or on platforms without it).
long long bareListing(const std::string& directory);

// Frees the read streams the platform keeps for the next files to open, so
// that a test counting blocks sees none kept from an earlier walk.
void releaseKeptReadStreams();

// Makes what is opened beneath a listing open component by component, as on a
// kernel without openat2 (Linux; nothing elsewhere), until called with false.
void forceComponentWalk(bool force);

// Writes the file's data out and drops it from the page cache, so that the
// next read has to wait for the disk (Linux; false elsewhere or on failure).
bool dropFromPageCache(const std::string& path);

// The names of this process's threads (Linux; empty elsewhere).
std::vector<std::string> threadNames();

// Lowers this process's descriptor limit, for its life, so that `free` more
// descriptors may be opened than are open now (as "ulimit -n 16" leaves 13 to
// a program that holds its three standard ones); restores the limit after.
// Where the platform sets no such limit it does nothing (`applied` false).
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(std::size_t free);
    ~ScopedDescriptorLimit();
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
    bool applied() const { return applied_; }

private:
    unsigned long long saved_ = 0;
    bool applied_ = false;
};

// Runs body(argument) on a new thread with a stack of `stackBytes` and waits
// for it to end. False when no such thread could be started.
bool runOnThreadWithStack(std::size_t stackBytes, void (*body)(void*), void* argument);

// A FIFO made at `path` whose writer waits for a reader in open(2), on a
// thread of its own, as a program writing into a named pipe does; any open
// of the FIFO for reading, however brief, lets it go. Where the platform has
// no FIFOs the writer never waits.
class WaitingFifoWriter {
public:
    explicit WaitingFifoWriter(const std::string& path);
    // Lets the writer go (opens the FIFO for reading) and waits for its thread.
    ~WaitingFifoWriter();
    WaitingFifoWriter(const WaitingFifoWriter&) = delete;
    WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

    // Whether the writer waits: it was seen asleep in its open, which has not
    // returned 200 ms after the call (a writer let go needs a moment to say so).
    bool waiting() const;
    // Whether its open has returned: something opened the FIFO for reading.
    bool woken() const;

private:
    struct State;
    State* state_;
};

}  // namespace platform::testsupport
