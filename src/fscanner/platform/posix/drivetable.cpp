/*
 * Holds one shared drive table for the process and maps paths through it in both directions.
 * currentDriveTable checks FSCANNER_DRIVES against the text the held table was built from and goes
 * to refreshDriveTable on a difference; a refresh completes its new table before taking the lock
 * and swaps it in only if it differs. The mappings keep a reference for their whole run, so a swap
 * on another thread can't change the drives halfway. Names go through the codec component by
 * component, so separators are handled here.
 */
#include "platform/posix/drivetable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/posix/drivesetting.h"
#include "platform/posix/mounttable.h"
#include "platform/posix/namecodec.h"

namespace platform::posix {
namespace {

// Order counts: the same drives in another order make a different table. The boundaries need no
// comparison, as findBoundaries derives them from the drives and mounts compared here.
bool sameDrives(const DriveTable& a, const DriveTable& b) {
    if (a.fromEnvironment != b.fromEnvironment || a.source != b.source || a.drives.size() != b.drives.size() ||
        a.mountsWithoutLetter != b.mountsWithoutLetter) {
        return false;
    }
    for (std::size_t i = 0; i < a.drives.size(); ++i) {
        const Drive& x = a.drives[i];
        const Drive& y = b.drives[i];
        if (x.letter != y.letter || x.driveType != y.driveType || x.fileSystem != y.fileSystem ||
            x.directory != y.directory) {
            return false;
        }
    }
    return true;
}

// The drive's own directory is passed over, so only strict nesting counts: with drives at / and
// /mnt/share, /mnt/share is a boundary and / is not.
bool isBoundaryOf(const DriveTable& table, const std::string& directory) {
    for (const Drive& drive : table.drives) {
        if (drive.directory != directory && isWithin(directory, drive.directory)) return true;
    }
    return false;
}

// Appends without clearing, so it must run once per table, after the drives and mounts are filled
// in and before the table is shared as const.
void findBoundaries(DriveTable& table) {
    for (const Drive& drive : table.drives) {
        if (isBoundaryOf(table, drive.directory)) table.boundaries.push_back(drive.directory);
    }
    for (const std::string& mount : table.mountsWithoutLetter) {
        if (isBoundaryOf(table, mount)) table.boundaries.push_back(mount);
    }
}

const char* driveSetting() {
    const char* setting = std::getenv("FSCANNER_DRIVES");
    return setting != nullptr && setting[0] != 0 ? setting : nullptr;
}

// With no setting, a table built from the mounts always matches, so a changed mount table is
// noticed only by refreshDriveTable.
bool isBuiltFrom(const DriveTable& table, const char* setting) {
    return table.fromEnvironment == (setting != nullptr) && (setting == nullptr || table.source == setting);
}

// The table in use. Readers copy the reference under the lock; a table
// replaced goes when its last reader lets it go.
std::mutex gTableLock;
DriveTableRef gTable;

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

// Expects upper-case letters in the table: u'c' (0x63) less 0x20 is u'C' (0x43). The pointer leads
// into the table's vector, so the caller must hold the table while using it.
const Drive* DriveTable::find(char16_t letter) const {
    if (!isAsciiLetter(letter)) return nullptr;
    const char16_t upper = letter >= u'a' ? static_cast<char16_t>(letter - 0x20) : letter;
    for (const Drive& drive : drives) {
        if (drive.letter == upper) return &drive;
    }
    return nullptr;
}

const Drive* DriveTable::containing(const std::string& nativePath) const {
    const Drive* best = nullptr;
    for (const Drive& drive : drives) {
        if (isWithin(nativePath, drive.directory) &&
            (best == nullptr || drive.directory.size() > best->directory.size())) {
            best = &drive;
        }
    }
    return best;
}

// On equal length the drive wins. With a drive at / (length 1) and a mount at /mnt/usb (length 8),
// /mnt/usb/x gives the mount; a further drive at /mnt/usb/x would give null.
const std::string* DriveTable::letterlessMountHolding(const std::string& nativePath) const {
    const std::string* best = nullptr;
    for (const std::string& mount : mountsWithoutLetter) {
        if (isWithin(nativePath, mount) && (best == nullptr || mount.size() > best->size())) best = &mount;
    }
    if (best == nullptr) return nullptr;
    const Drive* drive = containing(nativePath);
    return drive == nullptr || drive->directory.size() < best->size() ? best : nullptr;
}

bool DriveTable::isBoundary(std::string_view directory, std::string_view name) const {
    // Emptied so that the one separator counted below fits the root too: "/" and "mnt" need 0 + 1
    // + 3 = 4 characters, the length of "/mnt".
    if (directory == "/") directory = {};
    for (const std::string& boundary : boundaries) {
        if (boundary.size() == directory.size() + 1 + name.size() && boundary[directory.size()] == '/' &&
            boundary.compare(0, directory.size(), directory) == 0 &&
            boundary.compare(directory.size() + 1, name.size(), name) == 0) {
            return true;
        }
    }
    return false;
}

bool isWithin(const std::string& path, const std::string& directory) {
    // The general test would look for a slash after the prefix "/", which /srv does not have.
    if (directory == "/") return !path.empty() && path[0] == '/';
    // The character after the prefix must end a component, or /srv/ab would pass as lying in
    // /srv/a.
    return path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

DriveTableRef refreshDriveTable() {
    const char* setting = driveSetting();
    std::shared_ptr<DriveTable> fresh = setting != nullptr ? driveTableFromSetting(setting) : driveTableFromMounts();
    findBoundaries(*fresh);
    DriveTableRef replaced;  // let go after the lock
    std::lock_guard<std::mutex> lock(gTableLock);
    // Returning the old reference keeps the table's identity, and the fresh copy is dropped.
    if (gTable != nullptr && sameDrives(*gTable, *fresh)) return gTable;
    replaced = std::move(gTable);
    gTable = std::move(fresh);
    return gTable;
}

DriveTableRef currentDriveTable() {
    const char* setting = driveSetting();
    {
        // The lock's scope ends before refreshDriveTable, which takes the same non-recursive mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(gTableLock);
        if (gTable != nullptr && isBuiltFrom(*gTable, setting)) return gTable;
    }
    return refreshDriveTable();
}

bool toNativePath(const char16_t* drivePath, std::string& out) {
    // The temporary reference lives until the call returns, which keeps the table alive during the
    // mapping.
    return toNativePath(*currentDriveTable(), drivePath, out);
}

bool toNativePath(const DriveTable& table, const char16_t* drivePath, std::string& out) {
    out.clear();
    if (drivePath == nullptr || !isAsciiLetter(drivePath[0]) || drivePath[1] != u':') return false;
    const Drive* drive = table.find(drivePath[0]);
    if (drive == nullptr) return false;
    // `base` is the length ".." may not cut below. For the root it is 0, because each component
    // brings its own slash.
    const std::size_t base = drive->directory == "/" ? 0 : drive->directory.size();
    out.assign(drive->directory, 0, base);
    // No separator is required after the colon, so C:x maps like C:\x, from the drive's root.
    const char16_t* p = drivePath + 2;
    while (*p != 0) {
        while (*p == u'\\' || *p == u'/') ++p;
        const char16_t* start = p;
        while (*p != 0 && *p != u'\\' && *p != u'/') ++p;
        const std::size_t length = static_cast<std::size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == u'.')) continue;
        if (length == 2 && start[0] == u'.' && start[1] == u'.') {
            // With C: at /srv/a (base 6), C:\x\..\..\y first cuts /srv/a/x at slash 6; the second
            // ".." finds slash 4, below base, and stays at 6, giving /srv/a/y.
            const std::size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos || slash < base ? base : slash);
            continue;
        }
        out += '/';
        encodeName(start, length, out);
    }
    // Without any component, a drive at / would otherwise leave an empty string.
    if (out.size() == base) out = drive->directory;
    return true;
}

bool toNativePath(const char16_t* drivePath, char* out, std::size_t outSize) {
    thread_local std::string native;
    if (!toNativePath(drivePath, native) || native.size() + 1 > outSize) return false;
    std::memcpy(out, native.c_str(), native.size() + 1);
    return true;
}

bool toDrivePath(const std::string& nativePath, char16_t* out, std::size_t outSize) {
    const DriveTableRef table = currentDriveTable();
    const Drive* drive = table->containing(nativePath);
    // Four units are the least a result takes: letter, colon, backslash and terminator.
    if (drive == nullptr || outSize < 4) return false;
    std::size_t n = 0;
    out[n++] = drive->letter;
    out[n++] = u':';
    std::size_t position = drive->directory == "/" ? 0 : drive->directory.size();
    if (position >= nativePath.size()) {
        out[n++] = u'\\';
        out[n] = 0;
        return true;
    }
    while (position < nativePath.size()) {
        while (position < nativePath.size() && nativePath[position] == '/') ++position;
        if (position >= nativePath.size()) break;
        const std::size_t end = std::min(nativePath.find('/', position), nativePath.size());
        if (n + 1 >= outSize) return false;
        out[n++] = u'\\';
        const std::size_t units = decodeName(nativePath.data() + position, end - position, out + n, outSize - n);
        if (units == kNameTooLong) return false;
        n += units;
        position = end;
    }
    // Reached when only slashes followed the drive's directory, as for "/" on a drive at /, where
    // the loop wrote nothing.
    if (n == 2) out[n++] = u'\\';
    out[n] = 0;
    return true;
}

}  // namespace platform::posix
