#include <windows.h>
#include <psapi.h>

#include "platform/testsupport/trees.h"

namespace platform::testsupport {

// The deep and special trees are Linux cases; Windows keeps its paths within
// the platform's limits and has no sockets or devices in directories.
bool listTree(const std::string&, std::vector<TreeEntry>&, std::size_t) { return false; }
bool makeDirectoryChain(const std::string&, const std::string&, int, const std::string&) { return false; }
bool removeTree(const std::string&) { return false; }
bool makeSocket(const std::string&) { return false; }
bool makeCharacterDevice(const std::string&) { return false; }

long long residentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long long>(counters.WorkingSetSize);
}

}  // namespace platform::testsupport
