#pragma once
// MD5 and SHA-256 of the same bytes in one pass. Where both computations stand
// at a block boundary and SHA-256 runs on the SHA extensions, the two
// compression functions run interleaved in one loop: each is a chain of
// dependent steps, MD5's on the integer units and SHA-256's on the SHA unit,
// so together they take little more than MD5 alone. Otherwise each is fed in
// turn. The digests are those of feeding each separately.
#include <cstddef>

#include "digest/md5.h"
#include "digest/sha256.h"

namespace digest {

void updateMd5AndSha256(Md5& md5, Sha256& sha256, const void* data, std::size_t length);

namespace detail {
// Both compression functions over `blocks` 64-byte blocks; null where this
// processor lacks the SHA extensions.
using Md5Sha256Kernel = void (*)(std::uint32_t md5State[4], std::uint32_t sha256State[8], const std::uint8_t* data,
                                 std::size_t blocks);
Md5Sha256Kernel md5Sha256Kernel();
void md5Sha256ShaExtensions(std::uint32_t md5State[4], std::uint32_t sha256State[8], const std::uint8_t* data,
                            std::size_t blocks);
}  // namespace detail

}  // namespace digest
