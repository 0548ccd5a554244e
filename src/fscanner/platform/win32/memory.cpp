// The C heap on Windows: the size of its blocks; and zero-filled table
// memory, large tables straight from the virtual memory manager, whose fresh
// pages are zero.
#include <windows.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::size_t kLargeTable = std::size_t{2} << 20;

}  // namespace

void* allocateZeroedTable(std::size_t bytes) {
    if (bytes < kLargeTable) return std::calloc(bytes ? bytes : 1, 1);
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeZeroedTable(void* table, std::size_t bytes) {
    if (table == nullptr) return;
    if (bytes < kLargeTable) {
        std::free(table);
    } else {
        VirtualFree(table, 0, MEM_RELEASE);
    }
}

std::size_t heapBlockCapacity(void* block) { return _msize(block); }

}  // namespace platform
