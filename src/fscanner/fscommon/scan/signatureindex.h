#pragma once
// The host's signature lists as hash sets: built once per query from the three
// lists (which stay untouched), it gives matchSignatures' answer in constant
// time per value whatever the lists' sizes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fscanner/fsconfig.h"
#include "fscommon/scan/filechecksums.h"

namespace fscommon {

class SignatureIndex {
public:
    SignatureIndex() = default;
    // Copies the lists' values; throws std::bad_alloc when memory runs out.
    explicit SignatureIndex(const FsSignatureLists& lists);

    // The same answer as matchSignatures(lists, checksums).
    bool matches(const FileChecksums& checksums) const;

    bool hasCrc32(std::uint32_t value) const { return crc32_.contains(value); }
    bool hasQ32(std::uint32_t value) const { return q32_.contains(value); }
    bool hasMd5(const std::uint8_t digest[16]) const { return md5_.contains(digest); }

private:
    // Frees a table of the platform's zero-filled table memory.
    struct TableDeleter {
        TableDeleter() noexcept : bytes(0) {}
        explicit TableDeleter(std::size_t size) noexcept : bytes(size) {}
        void operator()(void* table) const;
        std::size_t bytes;
    };

    // Open addressing with linear probing over a zero-filled power-of-two
    // array; 0 marks a free slot, so the value 0 is held by a flag.
    class ValueSet {
    public:
        void build(const std::uint32_t* values, std::size_t count);
        bool contains(std::uint32_t value) const;

    private:
        std::unique_ptr<std::uint32_t[], TableDeleter> slots_;
        std::size_t mask_ = 0;
        unsigned shift_ = 0;
        bool hasZero_ = false;
    };

    // The same for 16-byte digests; the all-zero digest is held by a flag.
    class DigestSet {
    public:
        void build(const FsMd5Digest* digests, std::size_t count);
        bool contains(const std::uint8_t digest[16]) const;

    private:
        struct Slot {
            std::uint64_t low;
            std::uint64_t high;
        };
        std::unique_ptr<Slot[], TableDeleter> slots_;
        std::size_t mask_ = 0;
        unsigned shift_ = 0;
        bool hasZero_ = false;
    };

    ValueSet crc32_;
    ValueSet q32_;
    DigestSet md5_;
};

}  // namespace fscommon
