// The drive setting of Linux: the input, up to its first NUL as the
// environment would hold it, is a value of FSCANNER_DRIVES.
//
// Checks, against a reading of the setting's form written apart: each entry
// that is not empty is a drive or left out with a reason, in its order; a
// drive has the entry's letter in upper case, its type, the real path of its
// directory, and the file-system name given (whose bytes it maps back to) or
// the one of the mount holding the directory; a letter named again is left
// out. The table says the text it was built from.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/drivesetting.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/mounttable.h"
#include "platform/posix/namecodec.h"

using namespace platform::posix;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

bool hasOuterSpace(const std::string& text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    return !text.empty() && (space(text.front()) || space(text.back()));
}

struct Expected {
    char16_t letter;
    std::uint32_t type;
    std::string directory;
    bool namedFileSystem;
    std::string fileSystem;
};

bool typeNamed(const std::string& name, std::uint32_t& type) {
    const struct {
        const char* name;
        std::uint32_t type;
    } kTypes[] = {{"", platform::kSystemDriveTypeFixed},
                  {"fixed", platform::kSystemDriveTypeFixed},
                  {"removable", platform::kSystemDriveTypeRemovable},
                  {"remote", platform::kSystemDriveTypeRemote},
                  {"cdrom", platform::kSystemDriveTypeCdrom},
                  {"ramdisk", platform::kSystemDriveTypeRamdisk},
                  {"unknown", platform::kSystemDriveTypeUnknown}};
    for (const auto& known : kTypes) {
        if (name == known.name) {
            type = known.type;
            return true;
        }
    }
    return false;
}

// L:=DIRECTORY[,TYPE[,FILE SYSTEM]], without spaces around the entry or its
// parts, naming a directory that is there; false when it is left out for its
// form or its directory (a letter named twice is the caller's to see).
bool readEntry(const std::string& entry, Expected& drive) {
    if (hasOuterSpace(entry) || entry.size() < 4 || entry[1] != ':' || entry[2] != '=') return false;
    const char letter = entry[0] >= 'a' && entry[0] <= 'z' ? static_cast<char>(entry[0] - 'a' + 'A') : entry[0];
    if (letter < 'A' || letter > 'Z') return false;
    const std::vector<std::string> parts = split(entry.substr(3), ',');
    if (parts.size() > 3) return false;
    for (const std::string& part : parts) {
        if (hasOuterSpace(part)) return false;
    }
    if (parts[0].empty() || parts[0][0] != '/' || !typeNamed(parts.size() > 1 ? parts[1] : "", drive.type))
        return false;
    char resolved[PATH_MAX];
    struct stat st {};
    if (::realpath(parts[0].c_str(), resolved) == nullptr || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    drive.letter = static_cast<char16_t>(letter);
    drive.directory = resolved;
    drive.namedFileSystem = parts.size() > 2 && !parts[2].empty();
    if (drive.namedFileSystem) drive.fileSystem = parts[2];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        ::unsetenv("FSCANNER_MOUNT_TABLE");
        return true;
    }();
    (void)once;
    const std::string setting(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::unique_ptr<DriveTable> table = driveTableFromSetting(setting);
    check(table->source == setting && table->fromEnvironment);
    check(table->mountsWithoutLetter.empty());

    std::size_t drives = 0, rejected = 0;
    bool taken[26] = {};
    for (const std::string& entry : split(setting, ';')) {
        if (entry.empty()) continue;
        Expected expected{};
        if (!readEntry(entry, expected) || taken[expected.letter - u'A']) {
            check(rejected < table->rejected.size());
            check(table->rejected[rejected].entry == entry && !table->rejected[rejected].reason.empty());
            ++rejected;
            continue;
        }
        taken[expected.letter - u'A'] = true;
        check(drives < table->drives.size());
        const Drive& drive = table->drives[drives++];
        check(drive.letter == expected.letter && drive.driveType == expected.type &&
              drive.directory == expected.directory);
        check(table->find(expected.letter) == &drive && table->find(expected.letter + (u'a' - u'A')) == &drive);
        if (expected.namedFileSystem) {
            std::string bytes;
            encodeName(drive.fileSystem.data(), drive.fileSystem.size(), bytes);
            check(bytes == expected.fileSystem);
        } else {
            check(drive.fileSystem == windowsFileSystemName(mountFileSystemType(drive.directory)));
        }
    }
    check(drives == table->drives.size() && rejected == table->rejected.size());
    return 0;
}
