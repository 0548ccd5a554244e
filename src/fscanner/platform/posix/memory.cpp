// The C heap on Linux: the size of its blocks; and zero-filled table memory,
// large tables as anonymous mappings aligned to and advised for transparent
// huge pages.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocateZeroedTable(std::size_t bytes) {
    if (bytes < kHugePage) return std::calloc(bytes ? bytes : 1, 1);
    const std::size_t length = mappedLength(bytes);
    if (length < bytes || length + kHugePage < length) return nullptr;
    // One huge page more than needed, then the unaligned ends given back.
    void* mapping = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > start) ::munmap(mapping, aligned - start);
    const std::uintptr_t end = start + length + kHugePage;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void freeZeroedTable(void* table, std::size_t bytes) {
    if (table == nullptr) return;
    if (bytes < kHugePage) {
        std::free(table);
    } else {
        ::munmap(table, mappedLength(bytes));
    }
}

std::size_t heapBlockCapacity(void* block) { return malloc_usable_size(block); }

}  // namespace platform
