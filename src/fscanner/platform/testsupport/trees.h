#pragma once
// Trees for the reliability tests that the standard library cannot make, read
// or take apart: chains of directories deeper than any path buffer, sockets,
// devices, and an independent listing of everything below a directory. They
// work relative to open directories, one or two at a time, so depth is bound
// neither by the length of a path nor by the number of open descriptors.
#include <cstddef>
#include <string>
#include <vector>

namespace platform::testsupport {

struct TreeEntry {
    std::string path;              // below the root, '/' between names, the names' bytes as stored
    bool directory = false;        // a directory itself, not a link to one
    bool linkToDirectory = false;  // a symbolic link whose target is a directory
};

// Every entry below `root`, links not followed, in no particular order;
// entries whose path is longer than `longestPath` bytes are left out, and so
// is everything below them. False when some directory could not be read (its
// entries are then missing).
bool listTree(const std::string& root, std::vector<TreeEntry>& entries, std::size_t longestPath = 4096);

// `depth` directories named `name`, each inside the one before, below `root`;
// each holds an empty file `fileName`.
bool makeDirectoryChain(const std::string& root, const std::string& name, int depth, const std::string& fileName);

// Removes `root` and everything below it, however deep.
bool removeTree(const std::string& root);

// A listening-socket file, and a character device with the null device's
// numbers; false where the platform or this process cannot make one.
bool makeSocket(const std::string& path);
bool makeCharacterDevice(const std::string& path);

// This process's resident memory in bytes; -1 where unknown.
long long residentBytes();

}  // namespace platform::testsupport
