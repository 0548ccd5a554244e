#pragma once
// A made-up mount table for the Linux drive table: lines in the format of
// /proc/self/mountinfo, in a file that FSCANNER_MOUNT_TABLE names.
#include <string>
#include <vector>

struct FakeMount {
    std::string device;     // major:minor: "8:1" a disk, "7:3" a loop device, "0:50" none
    std::string directory;  // the mount point
    std::string type;       // ext4, tmpfs, nfs4, ...
    std::string source = "none";
};

// The table's text, one line a mount, with spaces and kin escaped as the
// kernel writes them.
std::string mountInfoText(const std::vector<FakeMount>& mounts);

// Writes the table to `file` and shows it to the drive table in place of the
// machine's, with FSCANNER_DRIVES unset, for the life of the object.
class ScopedMountTable {
public:
    ScopedMountTable(const std::string& file, const std::vector<FakeMount>& mounts);
    ~ScopedMountTable();
    ScopedMountTable(const ScopedMountTable&) = delete;
    ScopedMountTable& operator=(const ScopedMountTable&) = delete;

    // Replaces the table's content at once (written aside, then renamed).
    void rewrite(const std::vector<FakeMount>& mounts) const;

private:
    std::string file_;
    bool hadDrives_;
    std::string savedDrives_;
};
