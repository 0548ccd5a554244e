#include "platform/posix/drivetable.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/posix/drivesetting.h"
#include "platform/posix/mounttable.h"
#include "platform/utf.h"

namespace platform::posix {
namespace {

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

bool isBoundaryOf(const DriveTable& table, const std::string& directory) {
    for (const Drive& drive : table.drives) {
        if (drive.directory != directory && isWithin(directory, drive.directory)) return true;
    }
    return false;
}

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

bool isBuiltFrom(const DriveTable& table, const char* setting) {
    return table.fromEnvironment == (setting != nullptr) && (setting == nullptr || table.source == setting);
}

// The table in use. Readers copy the reference under the lock; a table
// replaced goes when its last reader lets it go.
std::mutex gTableLock;
DriveTableRef gTable;

// Characters a Windows path gives a meaning (the separator and the two
// wildcards) stand in names as U+F000 plus the character.
constexpr char32_t kEscapeBase = 0xF000;
bool isEscapedCharacter(char32_t c) {
    return c == kEscapeBase + '\\' || c == kEscapeBase + '*' || c == kEscapeBase + '?';
}

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Bytes of a native name that stand for themselves in drive form: ASCII but
// the separator and the two wildcards.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0; b < 0x80; ++b) plain[b] = b != '\\' && b != '*' && b != '?';
    return plain;
}();
bool isPlainByte(unsigned char b) { return kPlainBytes[b]; }

// Appends the UTF-8 bytes of one code point; a lone surrogate keeps its own
// three-byte form.
void appendUtf8(char32_t c, std::string& out) {
    char bytes[4];
    out.append(bytes, utf::encodeUtf8(c, bytes));
}

}  // namespace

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
    if (directory == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

DriveTableRef refreshDriveTable() {
    const char* setting = driveSetting();
    std::shared_ptr<DriveTable> fresh = setting != nullptr ? driveTableFromSetting(setting) : driveTableFromMounts();
    findBoundaries(*fresh);
    DriveTableRef replaced;  // let go after the lock
    std::lock_guard<std::mutex> lock(gTableLock);
    if (gTable != nullptr && sameDrives(*gTable, *fresh)) return gTable;
    replaced = std::move(gTable);
    gTable = std::move(fresh);
    return gTable;
}

DriveTableRef currentDriveTable() {
    const char* setting = driveSetting();
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        if (gTable != nullptr && isBuiltFrom(*gTable, setting)) return gTable;
    }
    return refreshDriveTable();
}

std::size_t decodeName(const char* bytes, std::size_t length, char16_t* out, std::size_t outSize) {
    std::size_t n = 0;
    auto emit = [&](char16_t unit) {
        if (n + 1 >= outSize) return false;
        out[n++] = unit;
        return true;
    };
    std::size_t i = 0;
    while (i < length) {
        // A run of plain ASCII, the common case, one unit a byte.
        const std::size_t room = outSize > n + 1 ? outSize - n - 1 : 0;
        const std::size_t stop = length - i < room ? length : i + room;
        while (i < stop && isPlainByte(static_cast<unsigned char>(bytes[i]))) {
            out[n++] = static_cast<unsigned char>(bytes[i++]);
        }
        if (i == length) break;
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (!emit(b == '\\' || b == '*' || b == '?' ? static_cast<char16_t>(kEscapeBase + b)
                                                         : static_cast<char16_t>(b))) {
                return kNameTooLong;
            }
            ++i;
            continue;
        }
        std::size_t size = 0;
        char32_t c = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) size = 2, c = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) size = 3, c = b & 0x0F, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) size = 4, c = b & 0x07, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        bool valid = size > 0 && i + size <= length;
        for (std::size_t k = 1; valid && k < size; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char min = k == 1 ? low : 0x80, max = k == 1 ? high : 0xBF;
            if (next < min || next > max) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        // U+F05C, U+F02A and U+F03F stand for \\, * and ?, so real ones keep their bytes escaped.
        if (valid && isEscapedCharacter(c)) valid = false;
        if (!valid) {
            if (!emit(static_cast<char16_t>(0xDC00 + b))) return kNameTooLong;
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            if (!emit(static_cast<char16_t>(0xD800 + (c >> 10))) || !emit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)))) {
                return kNameTooLong;
            }
        } else if (!emit(static_cast<char16_t>(c))) {
            return kNameTooLong;
        }
        i += size;
    }
    if (outSize == 0) return kNameTooLong;
    out[n] = 0;
    return n;
}

void encodeName(const char16_t* units, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        // A run of ASCII, the common case, in one piece.
        std::size_t run = i;
        while (run < count && units[run] < 0x80) ++run;
        if (run > i) {
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            for (char* p = out.data() + at; i < run; ++i) *p++ = static_cast<char>(units[i]);
            if (i == count) break;
        }
        const char16_t u = units[i];
        if (isEscapedCharacter(u)) {
            out += static_cast<char>(u - kEscapeBase);
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out += static_cast<char>(u - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            appendUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
            ++i;
        } else {
            appendUtf8(u, out);
        }
    }
}

bool toNativePath(const char16_t* drivePath, std::string& out) {
    return toNativePath(*currentDriveTable(), drivePath, out);
}

bool toNativePath(const DriveTable& table, const char16_t* drivePath, std::string& out) {
    out.clear();
    if (drivePath == nullptr || !isAsciiLetter(drivePath[0]) || drivePath[1] != u':') return false;
    const Drive* drive = table.find(drivePath[0]);
    if (drive == nullptr) return false;
    const std::size_t base = drive->directory == "/" ? 0 : drive->directory.size();
    out.assign(drive->directory, 0, base);
    const char16_t* p = drivePath + 2;
    while (*p != 0) {
        while (*p == u'\\' || *p == u'/') ++p;
        const char16_t* start = p;
        while (*p != 0 && *p != u'\\' && *p != u'/') ++p;
        const std::size_t length = static_cast<std::size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == u'.')) continue;
        if (length == 2 && start[0] == u'.' && start[1] == u'.') {
            const std::size_t slash = out.rfind('/');
            out.resize(slash == std::string::npos || slash < base ? base : slash);
            continue;
        }
        out += '/';
        encodeName(start, length, out);
    }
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
    if (n == 2) out[n++] = u'\\';
    out[n] = 0;
    return true;
}

}  // namespace platform::posix
