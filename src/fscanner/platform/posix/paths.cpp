// Full paths and special folders on Linux (docs/folders.md).
#include "platform/posix/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/namecodec.h"

namespace platform {

// Linux file systems as a rule tell names apart by letter case.
const bool kPathsIgnoreCase = false;

}  // namespace platform

namespace platform::posix {
namespace {

// The variable is the tail put after FSCANNER_FOLDER_ in getFolderPath; the directory is a native
// path, used when that setting is unset or empty.
struct FolderDefault {
    std::uint32_t id;
    const char* variable;
    const char* directory;
};

constexpr FolderDefault kFolderDefaults[] = {
    {kFolderWindows, "CSIDL_WINDOWS", "/"},
    {kFolderProgramFiles, "CSIDL_PROGRAM_FILES", "/opt"},
    {kFolderSystem, "CSIDL_SYSTEM", "/usr/lib"},
    {kFolderCommonDesktopDirectory, "CSIDL_COMMON_DESKTOPDIRECTORY", "/etc/skel/Desktop"},
    {kFolderCommonStartMenu, "CSIDL_COMMON_STARTMENU", "/usr/share/applications"},
    {kFolderCommonStartup, "CSIDL_COMMON_STARTUP", "/etc/xdg/autostart"},
    {kFolderCommonPrograms, "CSIDL_COMMON_PROGRAMS", "/usr/share/applications"},
};

// Points into the static table, so the result stays valid for the whole run; null for an id
// without a row.
const FolderDefault* findFolder(std::uint32_t id) {
    for (const FolderDefault& folder : kFolderDefaults) {
        if (folder.id == id) return &folder;
    }
    return nullptr;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }
// An empty string fails at its terminator, so path[1] is not read past the end.
bool hasDrive(const char16_t* path) { return path != nullptr && isLetter(path[0]) && path[1] == u':'; }

// Appends the components of `path` to `result` (which starts with "X:\"),
// dropping "." and empty components and letting ".." remove the last one, but
// never the root.
void appendComponents(const char16_t* path, std::u16string& result) {
    // The length of "X:\", below which ".." may not cut: "C:\a\b" is cut at index 4 to "C:\a",
    // while "C:\a" finds its backslash at index 2 and is held at "C:\".
    constexpr std::size_t kRootLength = 3;
    while (*path != 0) {
        while (isSeparator(*path)) ++path;
        const char16_t* start = path;
        while (*path != 0 && !isSeparator(*path)) ++path;
        const std::size_t length = static_cast<std::size_t>(path - start);
        if (length == 0 || (length == 1 && start[0] == u'.')) continue;
        if (length == 2 && start[0] == u'.' && start[1] == u'.') {
            const std::size_t last = result.rfind(u'\\');
            result.resize(last == std::u16string::npos || last < kRootLength ? kRootLength : last);
            continue;
        }
        // The root already ends in a backslash; after any other component one has to be added.
        if (result.back() != u'\\') result += u'\\';
        result.append(start, length);
    }
}

// The native path with "." and ".." resolved and repeated slashes removed.
std::string lexicallyNormal(const std::string& path) {
    // Each component is stored with its slash in front, so ".." cuts at the last slash and an
    // empty result means the root. "/a/../b" goes from "/a" to "" to "/b", and ".." at the root
    // leaves it empty.
    std::string result;
    std::size_t position = 0;
    while (position < path.size()) {
        while (position < path.size() && path[position] == '/') ++position;
        const std::size_t end = std::min(path.find('/', position), path.size());
        const std::string component = path.substr(position, end - position);
        position = end;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            const std::size_t slash = result.rfind('/');
            result.resize(slash == std::string::npos ? 0 : slash);
            continue;
        }
        result += '/';
        result += component;
    }
    return result.empty() ? "/" : result;
}

// A drive-form setting (UTF-8, \ or / between names) as UTF-16 with backslashes.
std::u16string decodeDriveForm(const std::string& text) {
    std::u16string result;
    // One unit per byte is enough, as no UTF-8 sequence yields more UTF-16 units than it has
    // bytes; the extra one is for the terminator.
    std::vector<char16_t> units(text.size() + 1);
    std::size_t position = 0;
    while (position <= text.size()) {
        // The text is split before decoding because decodeName takes a backslash for part of a
        // name and would escape it to U+F05C. Both separators come out as a backslash.
        std::size_t end = text.find_first_of("\\/", position);
        if (end == std::string::npos) end = text.size();
        const std::size_t n = decodeName(text.data() + position, end - position, units.data(), units.size());
        if (n != kNameTooLong) result.append(units.data(), n);
        if (end < text.size()) result += u'\\';
        position = end + 1;
    }
    return result;
}

// A native folder in drive form, without a trailing backslash (a drive's root
// comes back as X:), as the shell gives folders. The path as written comes
// first; through its real path when no drive holds it (drive directories are
// real paths).
std::int32_t folderInDriveForm(const std::string& native, char16_t* buffer) {
    char resolved[PATH_MAX];
    if (!toDrivePath(lexicallyNormal(native), buffer, kMaxPath) &&
        (::realpath(native.c_str(), resolved) == nullptr || !toDrivePath(resolved, buffer, kMaxPath))) {
        return kResultFail;
    }
    const std::size_t length = std::char_traits<char16_t>::length(buffer);
    // Turns "C:\" into "C:" and leaves a form that has no trailing backslash alone.
    if (length > 2 && buffer[length - 1] == u'\\') buffer[length - 1] = 0;
    return 0;
}

// The current directory in drive form; false when no drive holds it.
bool currentDirectory(std::u16string& out) {
    std::vector<char> native(PATH_MAX);
    // ERANGE means the buffer was too small, so it doubles and asks again; any other error, or a
    // buffer already above 1 MiB, gives up.
    while (::getcwd(native.data(), native.size()) == nullptr) {
        if (errno != ERANGE || native.size() > (1u << 20)) return false;
        native.resize(native.size() * 2);
    }
    const std::string path(native.data());
    std::vector<char16_t> drivePath(path.size() + 4);
    if (!toDrivePath(path, drivePath.data(), drivePath.size())) return false;
    out.assign(drivePath.data());
    return true;
}

}  // namespace

const char* defaultFolderDirectory(std::uint32_t folderId) {
    const FolderDefault* folder = findFolder(folderId);
    return folder != nullptr ? folder->directory : nullptr;
}

const char* folderVariableName(std::uint32_t folderId) {
    const FolderDefault* folder = findFolder(folderId);
    return folder != nullptr ? folder->variable : nullptr;
}

// Builds the path in a string of its own and copies it out last, so the buffer is untouched on
// failure and may be the same memory as the input path.
char16_t* completePath(const char16_t* currentDirectory, const char16_t* path, char16_t* buffer,
                       std::size_t bufferLength) {
    if (buffer == nullptr || path == nullptr || bufferLength == 0) return nullptr;
    const bool haveCurrent = hasDrive(currentDirectory);
    std::u16string result;
    const char16_t* rest = path;
    bool fromCurrent = false;
    char16_t drive = 0;
    if (hasDrive(path)) {
        drive = path[0];
        rest = path + 2;
        // With "C:\a" as current directory, "C:x" gives "C:\a\x", but "D:x" gives "D:\x" and
        // "C:\x" ignores the current directory. Drive letters compare without case, and the result
        // keeps the letter as written in the path.
        fromCurrent = !isSeparator(*rest) && haveCurrent && upper(currentDirectory[0]) == upper(drive);
    } else {
        if (!haveCurrent) return nullptr;
        drive = currentDirectory[0];
        fromCurrent = !isSeparator(*rest);
    }
    result += drive;
    result += u":\\";
    // Skips the letter and colon, which the result already has. The current directory goes in
    // first so that a ".." in the path can climb out of it.
    if (fromCurrent) appendComponents(currentDirectory + 2, result);
    appendComponents(rest, result);
    const std::size_t restLength = std::char_traits<char16_t>::length(rest);
    // appendComponents drops a trailing separator, so it is put back here, unless the result is a
    // bare root that ends in one already.
    if (restLength > 0 && isSeparator(rest[restLength - 1]) && result.back() != u'\\') result += u'\\';
    if (result.size() + 1 > bufferLength) return nullptr;
    std::memcpy(buffer, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    return buffer;
}

}  // namespace platform::posix

namespace platform::native {

// The folder from FSCANNER_FOLDER_<VARIABLE> (a native or a drive-form path)
// or its default, in drive form.
std::int32_t getFolderPath(std::uint32_t folderId, char16_t* buffer) {
    using namespace platform::posix;
    const char* variable = folderVariableName(folderId);
    // An unknown id is reported before the buffer is looked at, so it gets this code even with a
    // null buffer.
    if (variable == nullptr) return kResultNotImplemented;
    if (buffer == nullptr) return kResultFail;
    const std::string settingName = std::string("FSCANNER_FOLDER_") + variable;
    const char* setting = std::getenv(settingName.c_str());
    // A setting that is empty counts as not set.
    if (setting == nullptr || setting[0] == 0) return folderInDriveForm(defaultFolderDirectory(folderId), buffer);
    if (setting[0] == '/') return folderInDriveForm(setting, buffer);
    const std::u16string drivePath = decodeDriveForm(setting);
    std::string native;
    // A setting that is not native must name a drive; "a\b" fails. It is turned into a native path
    // and back, so it gets the same clean-up as the other two routes.
    if (!hasDrive(drivePath.c_str()) || !toNativePath(drivePath.c_str(), native)) return kResultFail;
    return folderInDriveForm(native, buffer);
}

char16_t* fullPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength) {
    std::u16string current;
    const bool haveCurrent = platform::posix::currentDirectory(current);
    // Without a current directory in drive form null is passed on: a path with its own drive can
    // still be completed, any other yields null.
    return platform::posix::completePath(haveCurrent ? current.c_str() : nullptr, path, buffer, bufferLength);
}

}  // namespace platform::native
