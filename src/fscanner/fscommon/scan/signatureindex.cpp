/*
 * Builds one hash table per signature list and answers whether a file's checksums are among them.
 * Each build picks a table size, gets zero-filled slots and inserts its values by linear probing;
 * contains follows the same probe path until it meets the value or a free slot. Both must
 * therefore use the same hash, shift_ and mask_, or stored values would no longer be found.
 */
#include "fscommon/scan/signatureindex.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace fscommon {

namespace {

// How far ahead of an insertion its slot is fetched while building, so that
// the cache misses of a large table overlap.
constexpr std::size_t kPrefetchDistance = 16;

// A power-of-two slot count keeping the table at most three quarters full,
// and the shift that takes a 64-bit hash to a slot index.
struct TableSize {
    std::size_t slots;
    unsigned shift;
};

// Doubles from 16 slots until count fits in three quarters of them: 12 values stay in 16 slots
// with shift 60, 13 need 32 slots with shift 59.
TableSize tableSizeFor(std::size_t count, std::size_t slotBytes) {
    // The slot count ends as 16 or below four times count, so this bound keeps the doubling and
    // the later byte count from overflowing.
    if (count > (static_cast<std::size_t>(-1) / 4 / slotBytes)) throw std::bad_alloc();
    std::size_t slots = 16;
    unsigned bits = 4;
    while (slots / 4 * 3 < count) {
        slots *= 2;
        ++bits;
    }
    return {slots, 64 - bits};
}

void* zeroedSlots(std::size_t slots, std::size_t slotBytes) {
    void* memory = platform::allocateZeroedTable(slots * slotBytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

inline std::uint64_t hashValue(std::uint32_t value) { return value * 0x9E3779B97F4A7C15ull; }

inline std::uint64_t hashDigest(std::uint64_t low, std::uint64_t high) {
    std::uint64_t x = low ^ (high * 0x9E3779B97F4A7C15ull);
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return x;
}

// Copied with memcpy because the bytes need not be aligned for a 64-bit read. The halves take the
// machine's byte order, the same in build and contains.
inline void loadDigest(const std::uint8_t* bytes, std::uint64_t& low, std::uint64_t& high) {
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
}

}  // namespace

void SignatureIndex::TableDeleter::operator()(void* table) const { platform::freeZeroedTable(table, bytes); }

SignatureIndex::SignatureIndex(const FsSignatureLists& lists) {
    crc32_.build(lists.crc32.begin(), lists.crc32.size());
    q32_.build(lists.q32.begin(), lists.q32.size());
    md5_.build(lists.md5.begin(), lists.md5.size());
}

bool SignatureIndex::matches(const FileChecksums& checksums) const {
    if (checksums.request == 0 || checksums.ok == 0) return false;
    if ((checksums.request & kChecksumCrc32) != 0 && crc32_.contains(checksums.crc32)) return true;
    if ((checksums.request & kChecksumQ32) != 0 && q32_.contains(checksums.q32)) return true;
    if ((checksums.request & kChecksumMd5) != 0 && md5_.contains(checksums.md5)) return true;
    return false;
}

// Meant for a set not built before: an empty list returns at once and would leave earlier values
// in place.
void SignatureIndex::ValueSet::build(const std::uint32_t* values, std::size_t count) {
    if (count == 0) return;
    const TableSize size = tableSizeFor(count, sizeof(std::uint32_t));
    slots_ = {static_cast<std::uint32_t*>(zeroedSlots(size.slots, sizeof(std::uint32_t))),
              TableDeleter{size.slots * sizeof(std::uint32_t)}};
    mask_ = size.slots - 1;
    shift_ = size.shift;
    std::uint32_t* const slots = slots_.get();
    for (std::size_t i = 0; i < count; ++i) {
        // With 20 values, rounds 0 to 3 fetch for values 16 to 19; the test keeps later rounds
        // from reading past the list.
        if (i + kPrefetchDistance < count) {
            __builtin_prefetch(slots + (hashValue(values[i + kPrefetchDistance]) >> shift_), 1);
        }
        const std::uint32_t value = values[i];
        if (value == 0) {
            hasZero_ = true;
            continue;
        }
        // A duplicate stops at its own slot and takes no second one, so at most count slots fill.
        std::size_t slot = hashValue(value) >> shift_;
        while (slots[slot] != 0 && slots[slot] != value) slot = (slot + 1) & mask_;
        slots[slot] = value;
    }
}

bool SignatureIndex::ValueSet::contains(std::uint32_t value) const {
    if (value == 0) return hasZero_;
    const std::uint32_t* const slots = slots_.get();
    if (slots == nullptr) return false;
    // The loop needs no bound: at least a quarter of the slots are free, so the probe meets a
    // zero. The mask takes it from the last slot back to slot 0.
    for (std::size_t slot = hashValue(value) >> shift_;; slot = (slot + 1) & mask_) {
        if (slots[slot] == value) return true;
        if (slots[slot] == 0) return false;
    }
}

void SignatureIndex::DigestSet::build(const FsMd5Digest* digests, std::size_t count) {
    if (count == 0) return;
    const TableSize size = tableSizeFor(count, sizeof(Slot));
    slots_ = {static_cast<Slot*>(zeroedSlots(size.slots, sizeof(Slot))), TableDeleter{size.slots * sizeof(Slot)}};
    mask_ = size.slots - 1;
    shift_ = size.shift;
    Slot* const slots = slots_.get();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t low, high;
        if (i + kPrefetchDistance < count) {
            loadDigest(digests[i + kPrefetchDistance].bytes, low, high);
            __builtin_prefetch(slots + (hashDigest(low, high) >> shift_), 1);
        }
        loadDigest(digests[i].bytes, low, high);
        // A slot is free only when both halves are zero, so a digest with a single zero half is
        // stored like the others.
        if ((low | high) == 0) {
            hasZero_ = true;
            continue;
        }
        std::size_t slot = hashDigest(low, high) >> shift_;
        while ((slots[slot].low | slots[slot].high) != 0 && (slots[slot].low != low || slots[slot].high != high)) {
            slot = (slot + 1) & mask_;
        }
        slots[slot] = {low, high};
    }
}

bool SignatureIndex::DigestSet::contains(const std::uint8_t digest[16]) const {
    std::uint64_t low, high;
    loadDigest(digest, low, high);
    if ((low | high) == 0) return hasZero_;
    const Slot* const slots = slots_.get();
    if (slots == nullptr) return false;
    for (std::size_t slot = hashDigest(low, high) >> shift_;; slot = (slot + 1) & mask_) {
        if (slots[slot].low == low && slots[slot].high == high) return true;
        if ((slots[slot].low | slots[slot].high) == 0) return false;
    }
}

}  // namespace fscommon
