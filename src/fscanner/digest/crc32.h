#pragma once
// CRC-32 with the reflected polynomial 0xEDB88320, initial register 0xFFFFFFFF
// and final complement. The code path is picked at run time from the processor's
// features; tests and benchmarks may force one.
#include <cstddef>
#include <cstdint>

namespace digest {

// Advances a CRC register (not complemented) over `length` bytes.
using Crc32Kernel = std::uint32_t (*)(std::uint32_t reg, const std::uint8_t* data, std::size_t length);

enum class Crc32Path {
    slice16,        // table lookups, 16 bytes a step; runs anywhere
    pclmul,         // carry-less multiply folding on 128-bit registers
    vpclmulAvx2,    // the same on 256-bit registers
    vpclmulAvx512,  // the same on 512-bit registers
};

inline constexpr Crc32Path kCrc32Paths[] = {Crc32Path::slice16, Crc32Path::pclmul, Crc32Path::vpclmulAvx2,
                                            Crc32Path::vpclmulAvx512};

const char* crc32PathName(Crc32Path path);
// The path's kernel, or null when this processor cannot run it.
Crc32Kernel crc32Kernel(Crc32Path path);
// The fastest path this processor runs.
Crc32Path fastestCrc32Path();
// The path in use (the fastest unless changed).
Crc32Path activeCrc32Path();
// Changes the path in use; false, changing nothing, when this processor cannot
// run it. Change it only while no checksum is being computed.
bool setActiveCrc32Path(Crc32Path path);

// Advances `reg` over `length` bytes with the path in use.
std::uint32_t crc32Update(std::uint32_t reg, const void* data, std::size_t length);

// One CRC-32 computation fed in pieces of any size.
class Crc32 {
public:
    void reset() { reg_ = 0xFFFFFFFFu; }
    void update(const void* data, std::size_t length) { reg_ = crc32Update(reg_, data, length); }
    std::uint32_t value() const { return ~reg_; }

private:
    std::uint32_t reg_ = 0xFFFFFFFFu;
};

}  // namespace digest
