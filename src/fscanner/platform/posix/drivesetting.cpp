/*
 * Turns the text of a drive setting into a DriveTable. The text is cut at ';' and each entry that
 * is not empty is parsed against the table built so far, which is how a letter already taken is
 * noticed. An accepted entry joins the drives in text order, a refused one joins the rejected list
 * with its reason, and parsing goes on with the next. Within an entry the text is checked first,
 * and the file system is consulted only once those checks pass.
 */
#include "platform/posix/drivesetting.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/mounttable.h"
#include "platform/posix/namecodec.h"

namespace platform::posix {
namespace {

constexpr char kForm[] = "not of the form L:=DIRECTORY[,TYPE[,FILE SYSTEM]]";

bool isSpace(char c) { return c == ' ' || c == '\t'; }

bool hasOuterSpace(const std::string& part) { return !part.empty() && (isSpace(part.front()) || isSpace(part.back())); }

// Matches the whole name exactly, case included, and leaves `type` untouched on failure. The empty
// name stands for fixed, so "C:=/srv/a,,NTFS" can skip the type and still name a file system.
bool driveTypeNamed(const std::string& name, std::uint32_t& type) {
    static const struct {
        const char* name;
        std::uint32_t type;
    } kTypes[] = {
        {"", kSystemDriveTypeFixed},         {"fixed", kSystemDriveTypeFixed}, {"removable", kSystemDriveTypeRemovable},
        {"remote", kSystemDriveTypeRemote},  {"cdrom", kSystemDriveTypeCdrom}, {"ramdisk", kSystemDriveTypeRamdisk},
        {"unknown", kSystemDriveTypeUnknown}};
    for (const auto& known : kTypes) {
        if (name == known.name) {
            type = known.type;
            return true;
        }
    }
    return false;
}

// Goes through the name codec into a fixed buffer; text that does not fit its 4096 units gives an
// empty string.
std::u16string asciiToUtf16(const std::string& text) {
    std::u16string out;
    char16_t units[4096];
    const std::size_t n = decodeName(text.data(), text.size(), units, sizeof units / sizeof units[0]);
    if (n != kNameTooLong) out.assign(units, n);
    return out;
}

// Keeps empty parts and returns at least one, even for empty text: "/a,,X" gives "/a", "" and "X".
// parseEntry relies on this when it reads parts[0] unasked.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The real path of a directory into `out`; else false with the reason.
bool realDirectory(const std::string& directory, std::string& out, std::string& reason) {
    char resolved[PATH_MAX];
    // Resolving removes links, "." and ".." and a trailing slash, which gives the form
    // Drive::directory is declared to have.
    if (::realpath(directory.c_str(), resolved) == nullptr) {
        reason = errno == ENOENT    ? "no such directory"
                 : errno == ENOTDIR ? "not a directory"
                                    : std::string("the directory cannot be reached (") + std::strerror(errno) + ")";
        return false;
    }
    out = resolved;
    struct stat st {};
    // realpath also succeeds on a plain file, so the type needs its own check.
    if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        reason = "not a directory";
        return false;
    }
    return true;
}

// One entry into `drive`; false with the reason it is left out.
bool parseEntry(const std::string& entry, const DriveTable& table, Drive& drive, std::string& reason) {
    if (hasOuterSpace(entry)) {
        reason = "a space at the start or end of the entry";
        return false;
    }
    // Four characters are the least an entry can have, as in "C:=/"; testing the size first also
    // keeps the index reads below in range.
    if (entry.size() < 4 || entry[1] != ':' || entry[2] != '=') {
        reason = kForm;
        return false;
    }
    const char letter = static_cast<char>(entry[0] >= 'a' && entry[0] <= 'z' ? entry[0] - 0x20 : entry[0]);
    if (letter < 'A' || letter > 'Z') {
        reason = std::string("'") + entry[0] + "' is no drive letter (A to Z)";
        return false;
    }
    // A comma always ends a part, so a directory with one in its name cannot be given: "C:=/a,b"
    // reads "b" as the type.
    const std::vector<std::string> parts = splitAt(entry.substr(3), ',');
    if (parts.size() > 3) {
        reason = "more than three parts (L:=DIRECTORY,TYPE,FILE SYSTEM)";
        return false;
    }
    for (const std::string& part : parts) {
        if (hasOuterSpace(part)) {
            reason = "a space at the start or end of '" + part + "'";
            return false;
        }
    }
    if (parts[0].empty() || parts[0][0] != '/') {
        reason = "the directory '" + parts[0] + "' is not an absolute path";
        return false;
    }
    // With no second part the name is "", which is found, so the failure branch reads parts[1]
    // only when it exists.
    if (!driveTypeNamed(parts.size() > 1 ? parts[1] : "", drive.driveType)) {
        reason =
            "'" + parts[1] + "' is no drive type (removable, fixed, remote, cdrom, ramdisk or unknown, in lower case)";
        return false;
    }
    // The table holds accepted drives only, so an entry refused earlier does not use up its
    // letter.
    if (table.find(static_cast<char16_t>(letter)) != nullptr) {
        reason = std::string(1, letter) + ": is named twice; its first entry serves";
        return false;
    }
    if (!realDirectory(parts[0], drive.directory, reason)) return false;
    drive.letter = static_cast<char16_t>(letter);
    // The mount is looked up by the resolved directory, so a link leads to the file system of its
    // target.
    drive.fileSystem = parts.size() > 2 && !parts[2].empty()
                           ? asciiToUtf16(parts[2])
                           : windowsFileSystemName(mountFileSystemType(drive.directory));
    return true;
}

}  // namespace

std::unique_ptr<DriveTable> driveTableFromSetting(const std::string& setting) {
    auto table = std::make_unique<DriveTable>();
    table->source = setting;
    table->fromEnvironment = true;
    for (const std::string& entry : splitAt(setting, ';')) {
        if (entry.empty()) continue;
        Drive drive{};
        std::string reason;
        if (parseEntry(entry, *table, drive, reason)) {
            table->drives.push_back(std::move(drive));
        } else {
            table->rejected.push_back({entry, reason});
        }
    }
    return table;
}

}  // namespace platform::posix
