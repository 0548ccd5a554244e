#include "platform/posix/drivetable.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/utf.h"

namespace platform::posix {
namespace {

struct Mount {
    std::string device;
    std::string directory;
    std::string type;
};

// File systems that hold no files of a user: never drives.
bool isPseudoFileSystem(const std::string& type) {
    static const char* const kPseudo[] = {
        "proc",    "sysfs",    "cgroup",     "cgroup2",     "devpts",   "devtmpfs", "securityfs",
        "pstore",  "debugfs",  "tracefs",    "configfs",    "fusectl",  "mqueue",   "hugetlbfs",
        "bpf",     "autofs",   "binfmt_misc", "rpc_pipefs", "nsfs",     "efivarfs", "selinuxfs",
        "nfsd",    "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs"};
    for (const char* pseudo : kPseudo) {
        if (type == pseudo) return true;
    }
    return false;
}

bool isNetworkFileSystem(const std::string& type) {
    static const char* const kNetwork[] = {"nfs",  "nfs4",      "cifs",           "smb3",        "smbfs",
                                           "9p",   "afs",       "ceph",           "fuse.sshfs",  "sshfs",
                                           "davfs", "fuse.davfs2", "fuse.glusterfs", "glusterfs", "fuse.rclone",
                                           "ncpfs", "coda"};
    for (const char* network : kNetwork) {
        if (type == network) return true;
    }
    return false;
}

// The content of a small system file; empty when it cannot be read. Read
// without streams, which would swallow an allocation failure and carry on
// with what they had.
std::string readSmallFile(const char* path) {
    std::string content;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return content;
        }
    }
}

std::string readFirstLine(const std::string& path) {
    std::string content = readSmallFile(path.c_str());
    const std::size_t end = content.find('\n');
    if (end != std::string::npos) content.resize(end);
    return content;
}

// A block device whose disk the kernel flags as removable.
bool isRemovableDevice(const std::string& device) {
    if (device.rfind("/dev/", 0) != 0) return false;
    const std::string name = device.substr(5);
    if (name.empty() || name.find('/') != std::string::npos) return false;
    const std::string block = "/sys/class/block/" + name;
    struct stat st {};
    if (::stat((block + "/partition").c_str(), &st) == 0) {
        return readFirstLine(block + "/../removable") == "1";
    }
    return readFirstLine(block + "/removable") == "1";
}

// Undoes the octal escapes (\040 and kin) of the mount table.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The next field of a mount-table line, fields separated by spaces or tabs;
// false at the end of the line.
bool nextField(const std::string& text, std::size_t& position, std::size_t lineEnd, std::string& field) {
    while (position < lineEnd && (text[position] == ' ' || text[position] == '\t')) ++position;
    const std::size_t start = position;
    while (position < lineEnd && text[position] != ' ' && text[position] != '\t') ++position;
    if (position == start) return false;
    field = unescapeMountField(text.substr(start, position - start));
    return true;
}

std::vector<Mount> readMountTable() {
    std::vector<Mount> mounts;
    std::string table = readSmallFile("/proc/self/mounts");
    if (table.empty()) table = readSmallFile("/proc/mounts");
    std::size_t lineStart = 0;
    while (lineStart < table.size()) {
        std::size_t lineEnd = table.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = table.size();
        std::size_t position = lineStart;
        Mount mount;
        if (nextField(table, position, lineEnd, mount.device) && nextField(table, position, lineEnd, mount.directory) &&
            nextField(table, position, lineEnd, mount.type)) {
            mounts.push_back(std::move(mount));
        }
        lineStart = lineEnd + 1;
    }
    return mounts;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The real path of an existing directory, or the text itself.
std::string resolvedDirectory(const std::string& directory) {
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved) != nullptr) return resolved;
    return withoutTrailingSlash(directory);
}

bool isBelowOrEqual(const std::string& path, const std::string& directory) {
    if (directory == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, directory.size(), directory) == 0 &&
           (path.size() == directory.size() || path[directory.size()] == '/');
}

std::uint32_t driveTypeOfMount(const Mount& mount) {
    if (isNetworkFileSystem(mount.type)) return kDriveRemote;
    if (mount.type == "tmpfs" || mount.type == "ramfs") return kDriveRamdisk;
    if (mount.type == "iso9660" || mount.type == "udf") return kDriveCdrom;
    if (isRemovableDevice(mount.device)) return kDriveRemovable;
    return kDriveFixed;
}

std::unique_ptr<DriveTable> buildFromMounts() {
    auto table = std::make_unique<DriveTable>();
    std::vector<Mount> mounts = readMountTable();
    // A directory mounted twice shows the later mount; keep its first place.
    std::vector<Mount> unique;
    for (const Mount& mount : mounts) {
        if (isPseudoFileSystem(mount.type) || mount.directory.empty() || mount.directory[0] != '/') continue;
        bool replaced = false;
        for (Mount& seen : unique) {
            if (seen.directory == mount.directory) {
                seen = mount;
                replaced = true;
            }
        }
        if (!replaced) unique.push_back(mount);
    }
    char16_t next = u'D';
    for (const Mount& mount : unique) {
        const bool isRoot = mount.directory == "/";
        if (!isRoot && next > u'Z') continue;
        Drive drive{isRoot ? u'C' : next, driveTypeOfMount(mount), windowsFileSystemName(mount.type),
                    withoutTrailingSlash(mount.directory)};
        if (isRoot) {
            table->drives.insert(table->drives.begin(), std::move(drive));
        } else {
            table->drives.push_back(std::move(drive));
            ++next;
        }
    }
    return table;
}

std::uint32_t driveTypeNamed(const std::string& name, bool& known) {
    known = true;
    if (name.empty() || name == "fixed") return kDriveFixed;
    if (name == "removable") return kDriveRemovable;
    if (name == "remote") return kDriveRemote;
    if (name == "cdrom") return kDriveCdrom;
    if (name == "ramdisk") return kDriveRamdisk;
    if (name == "unknown") return kDriveUnknown;
    known = false;
    return kDriveUnknown;
}

std::u16string asciiToUtf16(const std::string& text) {
    std::u16string out;
    char16_t units[4096];
    const std::size_t n = decodeName(text.data(), text.size(), units, sizeof units / sizeof units[0]);
    if (n != kNameTooLong) out.assign(units, n);
    return out;
}

// Entries "L:=dir[,type[,FS]]" separated by ';'. Malformed entries and
// repeated letters are left out.
std::unique_ptr<DriveTable> buildFromSetting(const std::string& setting) {
    auto table = std::make_unique<DriveTable>();
    table->source = setting;
    table->fromEnvironment = true;
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(';', start);
        if (end == std::string::npos) end = setting.size();
        const std::string entry = setting.substr(start, end - start);
        start = end + 1;
        if (entry.size() < 4 || entry[1] != ':' || entry[2] != '=') continue;
        const char letter = static_cast<char>(entry[0] & ~0x20);
        if (letter < 'A' || letter > 'Z' || table->find(static_cast<char16_t>(letter)) != nullptr) continue;
        std::vector<std::string> parts;
        std::size_t partStart = 3;
        for (;;) {
            const std::size_t comma = entry.find(',', partStart);
            parts.push_back(entry.substr(partStart, comma == std::string::npos ? std::string::npos : comma - partStart));
            if (comma == std::string::npos) break;
            partStart = comma + 1;
        }
        if (parts.size() > 3 || parts[0].empty() || parts[0][0] != '/') continue;
        bool known = true;
        const std::uint32_t type = driveTypeNamed(parts.size() > 1 ? parts[1] : "", known);
        if (!known) continue;
        const std::string directory = resolvedDirectory(parts[0]);
        std::u16string fileSystem = parts.size() > 2 && !parts[2].empty()
                                        ? asciiToUtf16(parts[2])
                                        : windowsFileSystemName(mountFileSystemType(directory));
        table->drives.push_back({static_cast<char16_t>(letter), type, std::move(fileSystem), directory});
    }
    return table;
}

bool sameDrives(const DriveTable& a, const DriveTable& b) {
    if (a.fromEnvironment != b.fromEnvironment || a.source != b.source || a.drives.size() != b.drives.size()) {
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

// Tables are never freed, since a walk on another thread may still map paths
// through an older one; each keeps the one it replaced reachable.
struct TableNode {
    DriveTable* table;
    const TableNode* previous;
};
std::atomic<const TableNode*> gCurrent{nullptr};

const char* driveSetting() {
    const char* setting = std::getenv("FSCANNER_DRIVES");
    return setting != nullptr && setting[0] != 0 ? setting : nullptr;
}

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
        if (isBelowOrEqual(nativePath, drive.directory) &&
            (best == nullptr || drive.directory.size() > best->directory.size())) {
            best = &drive;
        }
    }
    return best;
}

const DriveTable& refreshDriveTable() {
    const char* setting = driveSetting();
    std::unique_ptr<DriveTable> fresh = setting != nullptr ? buildFromSetting(setting) : buildFromMounts();
    const TableNode* current = gCurrent.load(std::memory_order_acquire);
    for (;;) {
        if (current != nullptr && sameDrives(*current->table, *fresh)) return *current->table;
        auto* node = new TableNode{fresh.get(), current};
        if (gCurrent.compare_exchange_weak(current, node, std::memory_order_acq_rel)) return *fresh.release();
        delete node;
    }
}

const DriveTable& currentDriveTable() {
    const TableNode* current = gCurrent.load(std::memory_order_acquire);
    const char* setting = driveSetting();
    if (current == nullptr || current->table->fromEnvironment != (setting != nullptr) ||
        (setting != nullptr && current->table->source != setting)) {
        return refreshDriveTable();
    }
    return *current->table;
}

std::string mountFileSystemType(const std::string& nativePath) {
    const std::string path = resolvedDirectory(nativePath);
    std::string type, bestDirectory;
    for (const Mount& mount : readMountTable()) {
        if (isBelowOrEqual(path, mount.directory) && mount.directory.size() >= bestDirectory.size()) {
            bestDirectory = mount.directory;
            type = mount.type;
        }
    }
    return type;
}

std::u16string windowsFileSystemName(const std::string& linuxType) {
    if (linuxType == "vfat" || linuxType == "msdos") return u"FAT32";
    if (linuxType == "exfat") return u"exFAT";
    if (linuxType == "ntfs" || linuxType == "ntfs3" || linuxType == "fuseblk") return u"NTFS";
    if (linuxType == "iso9660") return u"CDFS";
    if (linuxType == "udf") return u"UDF";
    if (linuxType.empty()) return u"Unknown";
    std::u16string name;
    for (const char c : linuxType) name += static_cast<char16_t>(static_cast<unsigned char>(c));
    return name;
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
    out.clear();
    if (drivePath == nullptr || !isAsciiLetter(drivePath[0]) || drivePath[1] != u':') return false;
    const Drive* drive = currentDriveTable().find(drivePath[0]);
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
    const Drive* drive = currentDriveTable().containing(nativePath);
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
