// The Linux mount table as drives: the input is a table in the format of
// /proc/self/mountinfo, shown to the drive table through FSCANNER_MOUNT_TABLE.
//
// Checks, against a reading of the table written apart: each drive and each
// mount left without a letter is the last mount of a distinct directory of
// the table, "/" is C: and the others take D: on without a gap, letters run
// out only at Z:; mounts of well-known types are drives exactly when their
// mount point is a directory (shares always), in the order disks and shares,
// RAM disks, the rest, each in table order; each drive's type and file
// system follow its mount's type, and the mount holding its directory is its
// own. Reading the table again gives the same drives.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/drivetable.h"
#include "platform/posix/mounttable.h"

using namespace platform::posix;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string gTableFile;

void removeTableFile() { ::unlink(gTableFile.c_str()); }

void writeTable(const std::uint8_t* data, std::size_t size) {
    if (gTableFile.empty()) {
        char name[] = "/tmp/fuzz_mounttable_XXXXXX";
        const int fd = ::mkstemp(name);
        check(fd >= 0);
        ::close(fd);
        gTableFile = name;
        std::atexit(removeTableFile);
        ::unsetenv("FSCANNER_DRIVES");
        ::setenv("FSCANNER_MOUNT_TABLE", name, 1);
    }
    const int fd = ::open(gTableFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    check(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        check(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

struct Mount {
    std::string directory, type, source;
    long major = -1;
};

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// \ and three octal digits, the first at most 3, stand for one byte.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::string stripped(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

// Every mount of the table, in order: id, parent, major:minor, root, mount
// point, options, optional fields up to "-", type, source, super options.
std::vector<Mount> readTable(const std::string& text) {
    std::vector<Mount> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> fields;
        std::string field;
        for (std::size_t i = start; i <= end; ++i) {
            if (i == end || text[i] == ' ' || text[i] == '\t') {
                if (!field.empty()) fields.push_back(unescape(field));
                field.clear();
            } else {
                field += text[i];
            }
        }
        start = end + 1;
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (fields.size() < 10 || dash + 2 >= fields.size()) continue;
        Mount mount;
        mount.directory = stripped(fields[4]);
        mount.type = fields[dash + 1];
        mount.source = fields[dash + 2];
        if (fields[2].find(':') != std::string::npos) mount.major = std::strtol(fields[2].c_str(), nullptr, 10);
        mounts.push_back(mount);
    }
    return mounts;
}

bool isOneOf(const std::string& type, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (type == name) return true;
    }
    return false;
}

bool isShare(const std::string& type) { return isOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs"}); }
bool isRamDisk(const std::string& type) { return isOneOf(type, {"tmpfs", "ramfs"}); }
bool isPlainFileSystem(const std::string& type) {
    return isOneOf(type, {"ext4", "xfs", "btrfs", "vfat", "ntfs3", "iso9660", "overlay", "squashfs"});
}
// The types whose mounts the reading above says everything of.
bool isWellKnown(const std::string& type) { return isShare(type) || isRamDisk(type) || isPlainFileSystem(type); }

bool isDirectory(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno != ENOENT && errno != ENOTDIR;
    return S_ISDIR(st.st_mode);
}

// 0 disks and shares, 1 RAM disks, 2 the rest (loop devices, no device).
int rank(const Mount& mount) {
    if (isShare(mount.type)) return 0;
    if (isRamDisk(mount.type)) return 1;
    if (mount.major == 7 || mount.source.rfind("/dev/loop", 0) == 0) return 2;
    if (mount.major > 0) return 0;
    struct stat st {};
    return mount.source.rfind("/dev/", 0) == 0 && ::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? 0 : 2;
}

bool sameTables(const DriveTable& a, const DriveTable& b) {
    if (a.drives.size() != b.drives.size() || a.mountsWithoutLetter != b.mountsWithoutLetter) return false;
    for (std::size_t i = 0; i < a.drives.size(); ++i) {
        const Drive &x = a.drives[i], &y = b.drives[i];
        if (x.letter != y.letter || x.driveType != y.driveType || x.fileSystem != y.fileSystem ||
            x.directory != y.directory) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    writeTable(data, size);
    const std::unique_ptr<DriveTable> table = driveTableFromMounts();
    const std::vector<Mount> mounts = readTable(std::string(reinterpret_cast<const char*>(data), size));

    // Each directory's mounts. One whose mounts are all of well-known types
    // (no pseudo file system among them) is clean: its drive is its last
    // mount, in the place of its first.
    struct Directory {
        std::vector<std::size_t> mounts;
        bool clean = true;
    };
    std::map<std::string, Directory> directories;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        Directory& directory = directories[mounts[i].directory];
        directory.mounts.push_back(i);
        directory.clean = directory.clean && isWellKnown(mounts[i].type);
    }

    std::map<std::string, int> shown;  // directory -> times among drives and letterless mounts
    const auto show = [&](const std::string& directory) {
        check(!directory.empty() && directory[0] == '/');
        check(directory == "/" || directory.back() != '/');
        check(directories.count(directory) == 1);
        check(++shown[directory] == 1);
    };
    const bool hasRoot = !table->drives.empty() && table->drives[0].directory == "/";
    int previousRank = -1;
    std::size_t previousFirst = 0;
    for (std::size_t i = 0; i < table->drives.size(); ++i) {
        const Drive& drive = table->drives[i];
        show(drive.directory);
        check(drive.letter == (hasRoot ? u'C' : u'D') + i);
        const Directory& directory = directories[drive.directory];
        const Mount& lastMount = mounts[directory.mounts.back()];
        check(mountFileSystemType(drive.directory) == lastMount.type);
        bool named = false;
        for (const std::size_t m : directory.mounts)
            named = named || drive.fileSystem == windowsFileSystemName(mounts[m].type);
        check(named);
        if (!directory.clean) continue;
        check(drive.fileSystem == windowsFileSystemName(lastMount.type));
        if (isShare(lastMount.type)) check(drive.driveType == platform::kSystemDriveTypeRemote);
        if (isRamDisk(lastMount.type)) check(drive.driveType == platform::kSystemDriveTypeRamdisk);
        if (lastMount.type == "iso9660") check(drive.driveType == platform::kSystemDriveTypeCdrom);
        if (drive.directory == "/") continue;
        const int r = rank(lastMount);
        const std::size_t first = directory.mounts.front();
        check(r > previousRank || (r == previousRank && first > previousFirst));
        previousRank = r;
        previousFirst = first;
    }
    check(table->mountsWithoutLetter.empty() || table->drives.back().letter == u'Z');
    for (const std::string& directory : table->mountsWithoutLetter) {
        check(directory != "/");
        show(directory);
    }

    for (const auto& [name, directory] : directories) {
        if (name.empty() || name[0] != '/' || !directory.clean) continue;
        const Mount& lastMount = mounts[directory.mounts.back()];
        check(shown.count(name) == (isShare(lastMount.type) || isDirectory(name) ? 1u : 0u));
    }

    check(sameTables(*table, *driveTableFromMounts()));
    return 0;
}
