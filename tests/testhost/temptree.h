#pragma once
// A directory tree in a fresh temporary directory, removed with the object,
// and the drive setting that shows it to the provider as a drive.
#include <filesystem>
#include <string>

class TempTree {
public:
    // `letter`: the drive the tree stands for where drives come from a table.
    explicit TempTree(char letter = 'T');
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    char letter() const { return letter_; }
    // The native path of `relative` (components separated by '/').
    std::filesystem::path native(const std::string& relative) const;

    void makeDirectory(const std::string& relative) const;
    void makeFile(const std::string& relative, const std::string& content = "") const;

    // `relative` in drive form: "T:\a\b" where drives come from a table, the
    // native path with backslashes on Windows. An empty `relative` gives the root.
    std::u16string drivePath(const std::string& relative = "") const;
    // This tree's entry of FSCANNER_DRIVES: "T:=/tmp/x[,type[,FS]]".
    std::string driveEntry(const std::string& type = "", const std::string& fileSystem = "") const;

private:
    std::filesystem::path root_;
    char letter_;
};

// Sets FSCANNER_DRIVES for the life of the object and restores it afterwards.
class ScopedDrives {
public:
    explicit ScopedDrives(const std::string& value);
    ~ScopedDrives();
    ScopedDrives(const ScopedDrives&) = delete;
    ScopedDrives& operator=(const ScopedDrives&) = delete;

private:
    bool hadValue_;
    std::string saved_;
};
