#pragma once
// CRC-32 as zlib computes it: the reference that tests hold the provider's
// CRC32 and Q32 values to.
#include <cstddef>
#include <cstdint>
#include <string_view>

std::uint32_t referenceCrc32(const void* data, std::size_t size);

inline std::uint32_t referenceCrc32(std::string_view bytes) { return referenceCrc32(bytes.data(), bytes.size()); }
