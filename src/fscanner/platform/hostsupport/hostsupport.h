#pragma once
// Operating-system services of the command-line host (fscan), some of which the
// host stand-ins use too (environment, files by UTF-8 name): its arguments,
// loading the provider library, terminals and binary output, its own path,
// the environment, temporary files, and the mapping between the native paths
// a user types and reads and the drive-form paths the provider speaks.
//
// Native text is bytes. On Linux these are the file system's bytes (UTF-8 as
// a rule, but any byte may occur in a name); on Windows native paths are the
// drive form itself, written as UTF-8, with an unpaired UTF-16 unit written as
// its three-byte form (so every Windows name has a byte form that maps back).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform::hostsupport {

// True where native paths are the drive form (Windows); false where they are
// the file system's own bytes, mapped through the drive table (Linux).
extern const bool kNativeIsDriveForm;
// The separator of native paths.
extern const char kNativeSeparator;
// Where the provider library lies relative to the executable's directory.
extern const char kProviderBesideExecutable[];

// The program's arguments after the program name, as native text (Windows:
// from the wide command line).
std::vector<std::string> programArguments(int argc, char** argv);

// Native text (an argument, a file's line) as UTF-16, losslessly: bytes that
// are not valid UTF-8 become U+DC80..U+DCFF (Linux) as the provider's names
// do; on Windows the three-byte form of an unpaired unit gives the unit back.
std::u16string toUtf16(std::string_view text);

// Drive-form text to native bytes, appended: a name of a file (Linux: its
// exact bytes through the name codec; Windows: UTF-8).
void appendNativeName(const char16_t* units, std::size_t count, std::string& out);

// A drive-form directory such as T:\a\b\ to its native path (Linux: through
// the drive table, no trailing separator except for a root). False when its
// drive is unknown.
bool drivePathToNative(const char16_t* drivePath, std::string& out);

// What the user should hear of the drive table (Linux; nothing on Windows),
// one message a line: each entry of the drive setting that was left out and
// why, and each mount that got no drive letter.
std::vector<std::string> droppedDriveEntries();
std::vector<std::string> mountsWithoutLetter();

// `link` only from entryKind: pathKind follows links.
enum class PathKind { missing, directory, file, other, link };

// What a native path names (symbolic links followed).
PathKind pathKind(const std::string& nativePath);
// What a native path is itself: a symbolic link (Windows: any reparse point)
// is `link`, whatever it points to.
PathKind entryKind(const std::string& nativePath);

// The names in a native directory, "." and ".." left out; false when it
// cannot be listed.
bool directoryNames(const std::string& nativeDirectory, std::vector<std::string>& names);

// A drive, or a mount that got no drive letter (`root` empty), whose native
// directory lies strictly below another native directory.
struct MountBelow {
    std::u16string root;    // "X:\"; empty: no letter is left for it
    std::string directory;  // its native directory
};
// Those below `nativeDirectory` (an absolute path without links), in the
// drive table's order (Linux). None on Windows, whose drives never lie in
// one another.
std::vector<MountBelow> mountsBelow(const std::string& nativeDirectory);

// The last modification of what a native path names, in seconds since 1970
// (a symbolic link's own); false when it cannot be told.
bool modificationTime(const std::string& nativePath, std::int64_t& seconds);

// A native path as the user typed it (relative to the current directory or
// absolute) in drive form, with what the whole path names. The part that
// exists is resolved to its real path; the rest is taken component by
// component, "." and ".." resolved. A native path names files by their exact
// names: a * or ? in it is no wildcard (Linux: it becomes the unit that stands
// for it in names on disk; Windows, whose names cannot hold one, names
// nothing with it).
struct DriveFormPath {
    std::u16string text;
    PathKind kind = PathKind::missing;
};
// False, with a reason in `error`, when no drive holds the path, or when it
// lies on a mount that got no drive letter (Linux). With `resolveLastName`
// false a last component that is a name (not . or ..) is kept as written, so
// that a symbolic link stands for itself, not its target (Windows resolves no
// links here either way).
bool nativeToDrivePath(const std::string& nativePath, DriveFormPath& out, std::string& error,
                       bool resolveLastName = true);

// The current directory; false, with the reason in `error`, when the system
// cannot tell it (it was removed, say).
bool currentDirectory(std::string& out, std::string& error);
// The absolute form of a native path (relative to the current directory);
// false, with the reason, when the path is relative and the current
// directory cannot be told.
bool absolutePath(const std::string& nativePath, std::string& out, std::string& error);

// The native path of the running executable; empty when unknown.
std::string executablePath();

// Sets the process's character-type locale from the environment, so that
// the C library's towlower, through which the provider folds case, folds
// letters beyond ASCII (Linux: C.UTF-8 where the environment names none or
// only C; Windows: the user's locale). The provider never sets it itself.
void useCharacterTypesOfEnvironment();

// Standard streams.
enum class Stream { output = 1, error = 2 };
bool isTerminal(Stream stream);
// The width of the terminal a stream writes to, in columns; 0 when it is no
// terminal or the system cannot tell.
std::size_t terminalColumns(Stream stream);
// Makes stdout and stderr binary (no newline translation on Windows).
void useBinaryOutput();

// Writes all `size` bytes to standard output; false when the output cannot
// take them (a closed pipe, a full disk: the reason in lastErrorText).
// Linux: with the system's write call, looping over partial writes, so that a
// kill that deferKillsDuringOutput holds back never cuts what one call was
// given. Windows: through stdout, flushed.
bool writeOutput(const char* data, std::size_t size);

// Makes SIGINT, SIGTERM and SIGHUP (those the process does not ignore) wait
// for a writeOutput under way: the signal then ends the process, with its
// default action, as soon as that write has given out all its bytes, and no
// later write starts. With no write under way it ends the process at once,
// as before. Nothing on Windows (Ctrl-C ends the process as it always has).
void deferKillsDuringOutput();

// The processors this process may run on (its affinity mask); at least 1.
unsigned processorsAvailable();

// Keeps the C library's heap to one arena for all threads (glibc: otherwise
// each further thread may get one that reserves 64 MiB of address space), so
// that many threads run where one runs. Before any thread is started.
void shareOneHeapArena();

// A thread of fscan's own (those it lends the provider, the progress line).
struct ThreadHandle {
    std::uintptr_t system = 0;
    bool started = false;
};
// Starts body(argument) on a new thread whose stack is `stackBytes`, or the
// process's stack limit where that is smaller (Linux: ulimit -s, which
// threads started without a size get in full). False, with nothing started,
// when the system refuses the thread (too many processes, no address space).
bool startThread(std::size_t stackBytes, void (*body)(void*), void* argument, ThreadHandle& thread);
// Waits for a started thread to end; nothing for one not started.
void joinThread(ThreadHandle& thread);

// Loading the provider library. The library is never unloaded.
using LibraryHandle = void*;
// Null on failure, with the system's reason in `error`.
LibraryHandle loadLibrary(const std::string& nativePath, std::string& error);
void* librarySymbol(LibraryHandle library, const char* name);

// Environment of this process (inherited by what it loads).
bool setEnvironment(const char* name, const std::string& value);
// False when unset.
bool environment(const char* name, std::string& value);

// Files by native path.
std::FILE* openFile(const std::string& nativePath, const char* mode);
// A fresh directory that only this user may enter, in the temporary
// directory; false with a reason in `error`.
bool makePrivateDirectory(std::string& path, std::string& error);
bool removeFile(const std::string& nativePath);
bool removeDirectory(const std::string& nativePath);

// The reason why the last openFile failed, as text.
std::string lastErrorText();

// A small settings file read whole: it is opened without waiting (a FIFO
// never blocks the caller) and read only when it is a regular file of at
// most `limit` bytes. `missing`: there is no such file; `refused`: anything
// else that keeps it from being read, said in `error`.
enum class SettingsFile { read, missing, refused };
SettingsFile readSettingsFile(const std::string& nativePath, std::size_t limit, std::string& contents,
                              std::string& error);

}  // namespace platform::hostsupport
