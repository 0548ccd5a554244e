#include "platform/posix/mounttable.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/drivetable.h"

namespace platform::posix {
namespace {

struct Mount {
    std::string source;     // the device or share mounted ("/dev/sda1", "server:/export", "tmpfs")
    std::string directory;  // the mount point
    std::string type;       // the Linux file-system type
    long major = -1;        // of the mount's device; -1 where the table does not say
    long minor = -1;
};

constexpr long kLoopMajor = 7;

// File systems that hold no files of a user: never drives.
bool isPseudoFileSystem(const std::string& type) {
    static const char* const kPseudo[] = {"proc",      "sysfs",       "cgroup",          "cgroup2",     "devpts",
                                          "devtmpfs",  "securityfs",  "pstore",          "debugfs",     "tracefs",
                                          "configfs",  "fusectl",     "mqueue",          "hugetlbfs",   "bpf",
                                          "autofs",    "binfmt_misc", "rpc_pipefs",      "nsfs",        "efivarfs",
                                          "selinuxfs", "nfsd",        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs"};
    for (const char* pseudo : kPseudo) {
        if (type == pseudo) return true;
    }
    return false;
}

bool isNetworkFileSystem(const std::string& type) {
    static const char* const kNetwork[] = {
        "nfs",   "nfs4",  "cifs",        "smb3",           "smbfs",     "9p",          "afs",   "ceph", "fuse.sshfs",
        "sshfs", "davfs", "fuse.davfs2", "fuse.glusterfs", "glusterfs", "fuse.rclone", "ncpfs", "coda"};
    for (const char* network : kNetwork) {
        if (type == network) return true;
    }
    return false;
}

bool isRamDisk(const std::string& type) { return type == "tmpfs" || type == "ramfs"; }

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

bool isBlockNode(const std::string& path) {
    struct stat st {};
    return path.rfind("/dev/", 0) == 0 && ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The mount's device in /sys: by number where the table gives it, else by
// the name of its node.
std::string sysBlockDirectory(const Mount& mount) {
    if (mount.major > 0) return "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    if (mount.source.rfind("/dev/", 0) != 0) return {};
    const std::string name = mount.source.substr(5);
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return "/sys/class/block/" + name;
}

// A block device whose disk the kernel flags as removable.
bool isRemovableDevice(const Mount& mount) {
    const std::string block = sysBlockDirectory(mount);
    if (block.empty()) return false;
    struct stat st {};
    if (::stat((block + "/partition").c_str(), &st) == 0) {
        return readFirstLine(block + "/../removable") == "1";
    }
    return readFirstLine(block + "/removable") == "1";
}

bool isOnDisk(const Mount& mount) {
    const bool loop = mount.major == kLoopMajor || mount.source.rfind("/dev/loop", 0) == 0;
    return !loop && (mount.major > 0 || isBlockNode(mount.source));
}

// Which mounts take letters first: 0 disks and shares, 1 RAM disks, 2 the rest.
int letterRank(const Mount& mount) {
    if (isNetworkFileSystem(mount.type)) return 0;
    if (isRamDisk(mount.type)) return 1;
    return isOnDisk(mount) ? 0 : 2;
}

std::uint32_t driveTypeOfMount(const Mount& mount) {
    if (isNetworkFileSystem(mount.type)) return kSystemDriveTypeRemote;
    if (isRamDisk(mount.type)) return kSystemDriveTypeRamdisk;
    if (mount.type == "iso9660" || mount.type == "udf") return kSystemDriveTypeCdrom;
    if (isRemovableDevice(mount)) return kSystemDriveTypeRemovable;
    return kSystemDriveTypeFixed;
}

// Whether the mount point is a directory. Network and FUSE mounts are taken
// as directories unasked, since a share that does not answer would stall
// every query; any other mount point is looked at without being entered.
bool mountsADirectory(const Mount& mount) {
    if (isNetworkFileSystem(mount.type) || mount.type.rfind("fuse", 0) == 0) return true;
    struct statx status {};
    if (::statx(AT_FDCWD, mount.directory.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE, &status) != 0) {
        return errno != ENOENT && errno != ENOTDIR;  // not there: no drive; not allowed to look: one all the same
    }
    return (status.stx_mode & S_IFMT) == S_IFDIR;
}

// Undoes the octal escapes (\040 and kin) of the mount table.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The fields of one line, separated by spaces or tabs, unescaped.
std::vector<std::string> lineFields(const std::string& text, std::size_t start, std::size_t end) {
    std::vector<std::string> fields;
    std::size_t position = start;
    for (;;) {
        while (position < end && (text[position] == ' ' || text[position] == '\t')) ++position;
        if (position >= end) return fields;
        const std::size_t fieldStart = position;
        while (position < end && text[position] != ' ' && text[position] != '\t') ++position;
        fields.push_back(unescapeMountField(text.substr(fieldStart, position - fieldStart)));
    }
}

// A mountinfo line: id, parent, major:minor, root, mount point, options,
// optional fields, "-", type, source, super options.
bool parseMountInfoLine(const std::vector<std::string>& fields, Mount& mount) {
    if (fields.size() < 10) return false;
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) return false;
    const std::string& number = fields[2];
    const std::size_t colon = number.find(':');
    if (colon != std::string::npos) {
        char* end = nullptr;
        mount.major = std::strtol(number.c_str(), &end, 10);
        mount.minor = std::strtol(number.c_str() + colon + 1, &end, 10);
    }
    mount.directory = fields[4];
    mount.type = fields[separator + 1];
    mount.source = fields[separator + 2];
    return true;
}

// A mounts line: source, mount point, type, options, ...
bool parseMountsLine(const std::vector<std::string>& fields, Mount& mount) {
    if (fields.size() < 3) return false;
    mount.source = fields[0];
    mount.directory = fields[1];
    mount.type = fields[2];
    return true;
}

std::vector<Mount> readMountTable() {
    const char* replacement = std::getenv("FSCANNER_MOUNT_TABLE");
    const bool replaced = replacement != nullptr && replacement[0] != 0;
    std::string table = readSmallFile(replaced ? replacement : "/proc/self/mountinfo");
    bool mountInfo = true;
    if (table.empty() && !replaced) {
        mountInfo = false;
        table = readSmallFile("/proc/self/mounts");
        if (table.empty()) table = readSmallFile("/proc/mounts");
    }
    std::vector<Mount> mounts;
    std::size_t lineStart = 0;
    while (lineStart < table.size()) {
        std::size_t lineEnd = table.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = table.size();
        const std::vector<std::string> fields = lineFields(table, lineStart, lineEnd);
        Mount mount;
        if (mountInfo ? parseMountInfoLine(fields, mount) : parseMountsLine(fields, mount)) {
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

// The mounts that may be drives, each directory once: a directory mounted
// twice shows the later mount, in the place of the first.
std::vector<Mount> visibleMounts() {
    std::vector<Mount> unique;
    for (Mount& mount : readMountTable()) {
        if (isPseudoFileSystem(mount.type) || mount.directory.empty() || mount.directory[0] != '/') continue;
        mount.directory = withoutTrailingSlash(mount.directory);
        const auto seen = std::find_if(unique.begin(), unique.end(),
                                       [&](const Mount& other) { return other.directory == mount.directory; });
        if (seen != unique.end()) {
            *seen = std::move(mount);
        } else {
            unique.push_back(std::move(mount));
        }
    }
    unique.erase(
        std::remove_if(unique.begin(), unique.end(), [](const Mount& mount) { return !mountsADirectory(mount); }),
        unique.end());
    return unique;
}

}  // namespace

std::unique_ptr<DriveTable> driveTableFromMounts() {
    auto table = std::make_unique<DriveTable>();
    std::vector<Mount> mounts = visibleMounts();
    const auto root =
        std::find_if(mounts.begin(), mounts.end(), [](const Mount& mount) { return mount.directory == "/"; });
    if (root != mounts.end()) {
        table->drives.push_back({u'C', driveTypeOfMount(*root), windowsFileSystemName(root->type), root->directory});
        mounts.erase(root);
    }
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const Mount& a, const Mount& b) { return letterRank(a) < letterRank(b); });
    char16_t next = u'D';
    for (const Mount& mount : mounts) {
        if (next > u'Z') {
            table->mountsWithoutLetter.push_back(mount.directory);
            continue;
        }
        table->drives.push_back({next++, driveTypeOfMount(mount), windowsFileSystemName(mount.type), mount.directory});
    }
    return table;
}

std::string mountFileSystemType(const std::string& nativePath) {
    std::string type, bestDirectory;
    for (const Mount& mount : readMountTable()) {
        const std::string directory = withoutTrailingSlash(mount.directory);
        if (isWithin(nativePath, directory) && directory.size() >= bestDirectory.size()) {
            bestDirectory = directory;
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

}  // namespace platform::posix
