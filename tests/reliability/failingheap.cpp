/*
 * Replaces the global operator new and delete so that live blocks are counted and a chosen
 * allocation can be made to fail. The forms of new end in the plain allocate, which consults the
 * countdown set by failNth before it calls malloc; the forms of delete end in the plain release.
 * The counters are atomics because several threads may allocate at once.
 */
#include "failingheap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<long> gLive{0};
std::atomic<long> gCountdown{0};  // 0: off
std::atomic<bool> gFailed{false};

// fetch_sub returns the value before the decrement. Armed with 3, successive calls see 3, 2 and 1;
// the third fails and leaves 0, which is off again.
bool failsNow() {
    if (gCountdown.load(std::memory_order_relaxed) == 0) return false;
    if (gCountdown.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    gFailed.store(true, std::memory_order_relaxed);
    return true;
}

// malloc(0) may return null, which would look like a failure, so one byte is requested instead.
// Only blocks really obtained are counted.
void* allocate(std::size_t size) noexcept {
    if (failsNow()) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Deleting null is allowed and must not lower the count.
void release(void* block) noexcept {
    if (block == nullptr) return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

// Over-aligned blocks: the C heap's block address is kept just before the
// aligned one.
void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<std::size_t>(alignment);
    // The extra room covers the saved pointer and the shift to alignment. With alignment 64,
    // 8-byte pointers and raw at 0x1010, start is 0x1018, aligned is 0x1040 and the pointer sits
    // at 0x1038. Going through the plain allocate counts the block once.
    auto* raw = static_cast<unsigned char*>(allocate(size + align + sizeof(void*)));
    if (raw == nullptr) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw + sizeof(void*));
    auto* aligned = reinterpret_cast<unsigned char*>((start + align - 1) / align * align);
    std::memcpy(aligned - sizeof(void*), &raw, sizeof raw);
    return aligned;
}

// The saved pointer is enough to find the malloc block, so the alignment goes unused. Null has no
// such slot before it and must return first.
void release(void* block, std::align_val_t) noexcept {
    if (block == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof raw);
    release(raw);
}

// Throws at once on null, without calling a new-handler.
void* allocateOrThrow(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}

void* allocateOrThrow(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocate(size, alignment)) return block;
    throw std::bad_alloc();
}

}  // namespace

namespace failingheap {

// Reads and clears the old outcome before arming, so a failure is reported by one call only. A
// negative n also turns the countdown off.
bool failNth(long n) {
    const bool failed = gFailed.exchange(false, std::memory_order_relaxed);
    gCountdown.store(n > 0 ? n : 0, std::memory_order_relaxed);
    return failed;
}

long liveBlocks() { return gLive.load(std::memory_order_relaxed); }

}  // namespace failingheap

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateOrThrow(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
// The aligned forms need their own release: the address they receive is not the one malloc
// returned, so passing it straight to free would corrupt the heap.
void operator delete(void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete[](void* block, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept { release(block, alignment); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    release(block, alignment);
}
