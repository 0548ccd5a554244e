/*
 * Runs zlib's crc32 over the buffer in pieces of at most 2^30 bytes, each result seeding the next
 * call; an empty buffer gives 0.
 */
#include "referencecrc32.h"

#include <zlib.h>

#include <algorithm>

std::uint32_t referenceCrc32(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong crc = ::crc32(0, nullptr, 0);
    for (std::size_t done = 0; done < size;) {  // zlib takes 32-bit lengths
        const auto piece = static_cast<uInt>(std::min<std::size_t>(size - done, std::size_t{1} << 30));
        crc = ::crc32(crc, bytes + done, piece);
        done += piece;
    }
    return static_cast<std::uint32_t>(crc);
}
