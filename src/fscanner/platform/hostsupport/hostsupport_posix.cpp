// Services of the command-line host on Linux. Native paths are bytes; the
// drive table maps them to drive form and back.
#include "platform/hostsupport/hostsupport.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/posix/drivetable.h"
#include "platform/posix/namecodec.h"

namespace platform::hostsupport {

// Implements the host's system services with POSIX and glibc calls, and turns typed native paths
// into drive form. Path conversion first makes the path absolute, then resolves its existing part
// to a real path, and last asks the drive table for the letter. Output and kill signals share one
// atomic word: writers count themselves in and out of it, and the signal handler records its
// signal there, so that whoever finds no write left ends the process. Several functions leave
// their failure reason in errno, which lastErrorText reads, so it has to be asked before another
// call changes it.
const bool kNativeIsDriveForm = false;
const char kNativeSeparator = '/';
const char kProviderBesideExecutable[] = "../lib/libprovider_standard.so";

namespace {

// Works on the text alone: "/a/b" gives "/a", while "/a" and "/" both give "/", so that ".." at
// the root stays at the root.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string noLetterMessage(const std::string& mount) {
    return "no drive letter is left for the mount at " + mount + "; name the drives with FSCANNER_DRIVES";
}

// The root already ends in a separator; without the special case "/" and "tmp" would give "//tmp".
std::string joined(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// The real path of an existing entry; false when it does not exist.
bool realPathOf(const std::string& path, std::string& out) {
    // With a null buffer realpath allocates the result itself, so it has to be freed here. Any
    // failure, a denied directory too, returns false, and nativeToDrivePath then keeps the
    // component as typed.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::u16string toUtf16(std::string_view text) {
    // One unit per byte is enough room, as UTF-8 never decodes to more UTF-16 units than it has
    // bytes: three bytes make one unit, four make two.
    std::u16string out(text.size() + 1, u'\0');
    const std::size_t n = posix::decodeName(text.data(), text.size(), out.data(), out.size());
    // A text the codec reports as too long becomes empty, since the marker value is no length to
    // resize to.
    out.resize(n == posix::kNameTooLong ? 0 : n);
    // The name codec writes \\, * and ? as U+F05C, U+F02A and U+F03F; in typed
    // text they keep their meaning (real ones of those came out as escaped
    // bytes, so nothing is lost).
    for (char16_t& unit : out) {
        if (unit == posix::kEscapedBackslash || unit == posix::kEscapedStar || unit == posix::kEscapedQuestionMark) {
            unit = posix::unescaped(unit);
        }
    }
    return out;
}

void appendNativeName(const char16_t* units, std::size_t count, std::string& out) {
    posix::encodeName(units, count, out);
}

std::vector<std::string> droppedDriveEntries() {
    std::vector<std::string> messages;
    for (const posix::RejectedEntry& rejected : posix::currentDriveTable()->rejected) {
        messages.push_back("FSCANNER_DRIVES: '" + rejected.entry + "' left out: " + rejected.reason);
    }
    return messages;
}

std::vector<std::string> mountsWithoutLetter() {
    std::vector<std::string> messages;
    for (const std::string& mount : posix::currentDriveTable()->mountsWithoutLetter) {
        messages.push_back(noLetterMessage(mount));
    }
    return messages;
}

bool drivePathToNative(const char16_t* drivePath, std::string& out) { return posix::toNativePath(drivePath, out); }

// Any failure of stat counts as missing: a link whose target is gone, or a path behind a directory
// that may not be searched.
PathKind pathKind(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) return PathKind::missing;
    if (S_ISDIR(st.st_mode)) return PathKind::directory;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    return PathKind::other;
}

// Uses lstat, so a link whose target is gone is still reported as a link, where pathKind says
// missing.
PathKind entryKind(const std::string& nativePath) {
    struct stat st {};
    if (::lstat(nativePath.c_str(), &st) != 0) return PathKind::missing;
    if (S_ISLNK(st.st_mode)) return PathKind::link;
    if (S_ISDIR(st.st_mode)) return PathKind::directory;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    return PathKind::other;
}

bool directoryNames(const std::string& nativeDirectory, std::vector<std::string>& names) {
    names.clear();
    DIR* directory = ::opendir(nativeDirectory.c_str());
    if (directory == nullptr) return false;
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; other names that begin with a dot, such as ".a" or "...",
        // are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names.emplace_back(name);
    }
    ::closedir(directory);
    return true;
}

std::vector<MountBelow> mountsBelow(const std::string& nativeDirectory) {
    std::vector<MountBelow> below;
    // One reference serves both loops, so that the drives and the mounts without a letter come
    // from the same table.
    const posix::DriveTableRef table = posix::currentDriveTable();
    // The directory itself is ruled out by the comparison, which leaves those strictly below it.
    const auto strictlyBelow = [&nativeDirectory](const std::string& directory) {
        return directory != nativeDirectory && posix::isWithin(directory, nativeDirectory);
    };
    for (const posix::Drive& drive : table->drives) {
        if (strictlyBelow(drive.directory)) {
            below.push_back({std::u16string{drive.letter, u':', u'\\'}, drive.directory});
        }
    }
    for (const std::string& mount : table->mountsWithoutLetter) {
        if (strictlyBelow(mount)) below.push_back({std::u16string(), mount});
    }
    return below;
}

bool modificationTime(const std::string& nativePath, std::int64_t& seconds) {
    struct stat st {};
    if (::lstat(nativePath.c_str(), &st) != 0) return false;
    seconds = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool currentDirectory(std::string& out, std::string& error) {
    // A null buffer of size 0 makes glibc allocate one as long as the path needs; it is freed
    // below.
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
        error = std::string("cannot tell the current directory: ") + std::strerror(errno);
        return false;
    }
    out = cwd;
    std::free(cwd);
    return true;
}

// Joins only, without resolving links, "." or "..": "a/../b" in /x becomes "/x/a/../b". An empty
// path gives the current directory.
bool absolutePath(const std::string& nativePath, std::string& out, std::string& error) {
    if (!nativePath.empty() && nativePath[0] == '/') {
        out = nativePath;
        return true;
    }
    std::string base;
    if (!currentDirectory(base, error)) return false;
    out = nativePath.empty() ? base : joined(base, nativePath);
    return true;
}

// Walks the path from the root, one component at a time. In /home/u, where only docs exists,
// "docs/../new/x" moves `resolved` to /home/u/docs and back to /home/u, then puts "new" and "x"
// into `tail`. The drive table maps `resolved`, and the tail is appended to that text, with kind
// missing.
bool nativeToDrivePath(const std::string& nativePath, DriveFormPath& out, std::string& error, bool resolveLastName) {
    std::string absolute;
    if (!absolutePath(nativePath, absolute, error)) return false;
    // `resolved` is the real path of the part that exists; `tail` what follows.
    std::string resolved = "/";
    std::vector<std::string> tail;
    std::size_t position = 0;
    while (position < absolute.size()) {
        std::size_t end = absolute.find('/', position);
        if (end == std::string::npos) end = absolute.size();
        const std::string component = absolute.substr(position, end - position);
        position = end + 1;
        if (component.empty() || component == ".") continue;
        // Trailing slashes do not count, so in "a/link/" the component "link" is still the last
        // one.
        const bool last = absolute.find_first_not_of('/', position) == std::string::npos;
        // Because `resolved` holds no links, its textual parent is its real parent: if /l points
        // to /a/b, then "/l/.." gives /a, as the system would resolve it. With a tail, ".." takes
        // back the last name that was not resolved; once the tail is empty again, later components
        // are resolved as before.
        if (component == "..") {
            if (!tail.empty()) {
                tail.pop_back();
            } else {
                resolved = parentOf(resolved);
            }
            continue;
        }
        std::string real;
        // After one component went to the tail, those that follow it are not looked up either,
        // since `resolved` no longer stands for the directory they lie in.
        if (tail.empty() && (resolveLastName || !last) && realPathOf(joined(resolved, component), real)) {
            resolved = real;
        } else {
            tail.push_back(component);
        }
    }

    // Asked before the mapping, so that the user hears which mount lacks a letter instead of the
    // general message below.
    if (const std::string* mount = posix::currentDriveTable()->letterlessMountHolding(resolved)) {
        error = noLetterMessage(*mount);
        return false;
    }
    char16_t buffer[32768];
    if (!posix::toDrivePath(resolved, buffer, sizeof buffer / sizeof buffer[0])) {
        error = "no drive holds it (see fscan --drives)";
        return false;
    }
    out.text = buffer;
    for (const std::string& component : tail) {
        if (out.text.empty() || out.text.back() != u'\\') out.text += u'\\';
        std::u16string name(component.size() + 1, u'\0');
        const std::size_t n = posix::decodeName(component.data(), component.size(), name.data(), name.size());
        name.resize(n == posix::kNameTooLong ? 0 : n);
        // A native path names files by their exact names: a *, ? or \ in a
        // component keeps the unit that stands for it in names on disk.
        out.text += name;
    }
    out.kind = tail.empty() ? pathKind(resolved) : PathKind::missing;
    return true;
}

std::string executablePath() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink neither terminates the text nor reports that it cut it off. A result that fills the
    // whole buffer may be cut, so it counts as unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

void useCharacterTypesOfEnvironment() {
    // Only the character types change; number formats and the other categories keep their locale.
    // Null means that the environment names a locale the system does not have.
    const char* name = std::setlocale(LC_CTYPE, "");
    // The C locale folds A to Z only.
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// The values of Stream are the file descriptors 1 and 2, hence the plain cast here and in
// terminalColumns.
bool isTerminal(Stream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

std::size_t terminalColumns(Stream stream) {
    struct winsize size {};
    if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void useBinaryOutput() {}

namespace {

// Writes to standard output and a kill that waits for them: the low bits count
// the writes under way, the bits from kSignalShift hold the signal that came
// (0: none). Both sides change it with one atomic step, so a signal handler
// and a writer always agree on who ends the process.
std::atomic<unsigned> gOutputState{0};
// An atomic built on a lock could hang the process, if the handler interrupted the very thread
// that holds the lock.
static_assert(std::atomic<unsigned>::is_always_lock_free, "changed inside a signal handler");
constexpr unsigned kSignalShift = 16;
// SIGTERM (15) arriving during two writes makes the state 0x000F0002. The count has room for 65535
// writes at once; one more would spill into the signal bits.
constexpr unsigned kWritesMask = (1u << kSignalShift) - 1;
constexpr int kDeferredSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the process by `signal` with its default action. In the handler the
// signal stays blocked until the handler returns and is taken then; a writer
// unblocks it to take it at once.
void endBySignal(int signal, bool inHandler) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    if (inHandler) return;
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::_exit(128 + signal);  // not reached: the signal's default action ends the process
}

// Runs inside whatever code the signal interrupted, so it uses just atomic steps and
// async-signal-safe calls, and puts errno back for that code.
void onKill(int signal) {
    const int savedErrno = errno;
    unsigned state = gOutputState.load();
    for (;;) {
        if ((state >> kSignalShift) != 0) break;  // already ending
        // A failed exchange, which may also happen without a real change, reloads `state`, and the
        // loop decides anew. The first signal recorded wins; later ones leave the state alone.
        if (gOutputState.compare_exchange_weak(state, state | (static_cast<unsigned>(signal) << kSignalShift))) {
            // No write under way: none can start now, end at once. Else the
            // last write to finish ends the process.
            if ((state & kWritesMask) == 0) endBySignal(signal, true);
            break;
        }
    }
    errno = savedErrno;
}

// Counts a write under way. After a kill it does not return: it ends the
// process when no write is under way, else waits for the last one to end it.
void beginWrite() {
    unsigned state = gOutputState.load();
    for (;;) {
        const unsigned signal = state >> kSignalShift;
        if (signal != 0) {
            // A signal with no write left means that the process is already about to end; this
            // thread may end it as well as any other.
            if ((state & kWritesMask) == 0) endBySignal(static_cast<int>(signal), false);
            for (;;) ::pause();
        }
        // Succeeds only while no signal is recorded, so the count can no longer grow after a kill
        // and the last write is sure to come.
        if (gOutputState.compare_exchange_weak(state, state + 1)) return;
    }
}

// Must match exactly one beginWrite, or the subtraction would borrow from the signal bits. The
// value before it decides: 0x000F0001 means this was the last write and SIGTERM ends the process
// here; with 0x000F0002 another writer is left to do it.
void endWrite() {
    const unsigned before = gOutputState.fetch_sub(1);
    const unsigned signal = before >> kSignalShift;
    if (signal != 0 && (before & kWritesMask) == 1) endBySignal(static_cast<int>(signal), false);
}

}  // namespace

bool writeOutput(const char* data, std::size_t size) {
    beginWrite();
    bool written = true;
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        // The call was interrupted before it took any byte, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 sets no errno; without this lastErrorText would report some older
            // error.
            if (n == 0) errno = EIO;
            written = false;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // The reason of a failed write has to outlast endWrite, because the caller reads it through
    // lastErrorText.
    const int savedErrno = errno;
    endWrite();
    errno = savedErrno;
    return written;
}

void deferKillsDuringOutput() {
    for (const int signal : kDeferredSignals) {
        struct sigaction current {};
        // An ignored signal stays ignored (nohup, a shell's background job).
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = &onKill;
        ::sigemptyset(&action.sa_mask);
        // Blocks all three signals while the handler runs, so that a second kill cannot interrupt
        // the first one's handling on the same thread.
        for (const int other : kDeferredSignals) ::sigaddset(&action.sa_mask, other);
        // The process goes on after the handler while a write is under way, so interrupted system
        // calls are resumed where the system can do so, instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

unsigned processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails on machines with more processors than a cpu_set_t can name; the number of processors
    // online then stands in.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void shareOneHeapArena() {
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

namespace {

// A pthread entry function takes one pointer, so both values travel in this block. It lives on the
// heap because startThread may return before the new thread reads it.
struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

// Copies the block and frees it before the call, so that nothing is leaked if the body never
// returns.
void* runThread(void* start) {
    const ThreadStart call = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    call.body(call.argument);
    return nullptr;
}

}  // namespace

bool startThread(std::size_t stackBytes, void (*body)(void*), void* argument, ThreadHandle& thread) {
    static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t kept in ThreadHandle");
    thread = ThreadHandle{};
    struct rlimit limit {};
    // With 64 MiB asked for and a stack limit of 8 MiB the thread gets 8 MiB; an unlimited stack
    // leaves the request as it is.
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < stackBytes) {
        stackBytes = static_cast<std::size_t>(limit.rlim_cur);
    }
    // pthread_attr_setstacksize refuses a size below this minimum, and the thread would then not
    // start.
    if (stackBytes < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stackBytes = PTHREAD_STACK_MIN;
    auto* start = new ThreadStart{body, argument};
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete start;
        return false;
    }
    pthread_t id;
    // The new thread owns `start` only once pthread_create has succeeded; after a failure of
    // either call it is still ours and is deleted below.
    const bool started = ::pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                         ::pthread_create(&id, &attributes, &runThread, start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) {
        delete start;
        return false;
    }
    // pthread_t is an opaque type, so its bytes are copied instead of cast; joinThread copies them
    // back the same way.
    std::memcpy(&thread.system, &id, sizeof id);
    thread.started = true;
    return true;
}

void joinThread(ThreadHandle& thread) {
    if (!thread.started) return;
    pthread_t id;
    std::memcpy(&id, &thread.system, sizeof id);
    ::pthread_join(id, nullptr);
    // Resetting the handle makes a second call do nothing; joining the same thread twice is
    // undefined.
    thread = ThreadHandle{};
}

LibraryHandle loadLibrary(const std::string& nativePath, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first
    // call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void* library = ::dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "unknown error";
    }
    return library;
}

void* librarySymbol(LibraryHandle library, const char* name) { return ::dlsym(library, name); }

bool setEnvironment(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }

// A variable that is set but empty returns true with an empty value; when it is unset, `value` is
// left as it was.
bool environment(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    value = text;
    return true;
}

std::FILE* openFile(const std::string& nativePath, const char* mode) { return std::fopen(nativePath.c_str(), mode); }

bool makePrivateDirectory(std::string& path, std::string& error) {
    const char* base = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is passed over for /tmp. mkdtemp needs the six X at the end,
    // replaces them in place and creates the directory with mode 0700.
    std::string pattern = joined(base != nullptr && base[0] == '/' ? base : "/tmp", "fscan-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = lastErrorText();
        return false;
    }
    path = pattern;
    return true;
}

bool removeFile(const std::string& nativePath) { return ::unlink(nativePath.c_str()) == 0; }

bool removeDirectory(const std::string& nativePath) { return ::rmdir(nativePath.c_str()) == 0; }

std::string lastErrorText() { return std::strerror(errno); }

SettingsFile readSettingsFile(const std::string& nativePath, std::size_t limit, std::string& contents,
                              std::string& error) {
    contents.clear();
    // Without waiting: opening a FIFO for reading would wait for a writer.
    const int descriptor = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // Only ENOENT counts as missing; a file that exists but may not be opened is refused, so
        // the caller can tell the two apart.
        if (errno == ENOENT) return SettingsFile::missing;
        error = std::strerror(errno);
        return SettingsFile::refused;
    }
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the name is replaced meanwhile.
    struct stat st {};
    SettingsFile result = SettingsFile::read;
    if (::fstat(descriptor, &st) != 0) {
        error = std::strerror(errno);
        result = SettingsFile::refused;
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISFIFO(st.st_mode)   ? "a FIFO, not a regular file"
                : S_ISDIR(st.st_mode)  ? "a directory, not a regular file"
                : S_ISSOCK(st.st_mode) ? "a socket, not a regular file"
                                       : "a device, not a regular file";
        result = SettingsFile::refused;
    } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
        error = "larger than " + std::to_string(limit) + " bytes";
        result = SettingsFile::refused;
    } else {
        char block[4096];
        for (;;) {
            const ssize_t n = ::read(descriptor, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::strerror(errno);
                result = SettingsFile::refused;
                break;
            }
            if (n == 0) break;
            contents.append(block, static_cast<std::size_t>(n));
            // It may have grown since its status was read.
            if (contents.size() > limit) {
                error = "larger than " + std::to_string(limit) + " bytes";
                result = SettingsFile::refused;
                break;
            }
        }
    }
    ::close(descriptor);
    // Drops what was read before a failure, so the caller never gets part of a settings file.
    if (result != SettingsFile::read) contents.clear();
    return result;
}

}  // namespace platform::hostsupport
