// Every CRC-32, SHA-1 and SHA-256 path, and MD5 with SHA-256 in one pass, on the same
// bytes split into pieces at places the input chooses. The first byte seeds
// the piece sizes; the rest is the data.
//
// Checks: all CRC-32 paths give one value, all SHA-1 paths one digest and
// all SHA-256 paths one digest, whole or in pieces; the one-pass MD5 and SHA-256 equal the separate ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "digest/crc32.h"
#include "digest/md5.h"
#include "digest/md5sha256.h"
#include "digest/sha1.h"
#include "digest/sha256.h"

namespace {

// Piece sizes from a small generator seeded by the input: mostly short, now
// and then past a block or a fold stride.
struct Pieces {
    std::uint32_t state;
    std::size_t next(std::size_t left) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t r = state >> 16;
        const std::size_t size = (r & 7) == 0 ? 256 + r % 5000 : 1 + r % 97;
        return size < left ? size : left;
    }
};

template <class Feed>
void inPieces(const std::uint8_t* data, std::size_t size, std::uint8_t seed, Feed feed) {
    Pieces pieces{seed};
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = pieces.next(size - done);
        feed(data + done, n);
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t seed = input[0];
    const std::uint8_t* data = input + 1;
    const std::size_t length = size - 1;

    const std::uint32_t crc = ~digest::crc32Kernel(digest::Crc32Path::slice16)(0xFFFFFFFFu, data, length);
    for (digest::Crc32Path path : digest::kCrc32Paths) {
        const digest::Crc32Kernel kernel = digest::crc32Kernel(path);
        if (kernel == nullptr) continue;
        if (~kernel(0xFFFFFFFFu, data, length) != crc) std::abort();
        std::uint32_t reg = 0xFFFFFFFFu;
        inPieces(data, length, seed, [&](const std::uint8_t* p, std::size_t n) { reg = kernel(reg, p, n); });
        if (~reg != crc) std::abort();
    }

    std::uint8_t md5[16];
    digest::Md5 m;
    m.update(data, length);
    m.finish(md5);

    std::uint8_t sha[32] = {};
    bool first = true;
    for (digest::Sha256Path path : digest::kSha256Paths) {
        if (!digest::setActiveSha256Path(path)) continue;
        std::uint8_t out[32];
        digest::Sha256 s;
        inPieces(data, length, seed, [&](const std::uint8_t* p, std::size_t n) { s.update(p, n); });
        s.finish(out);
        if (first) std::memcpy(sha, out, sizeof sha);
        if (std::memcmp(out, sha, sizeof sha) != 0) std::abort();
        first = false;

        digest::Md5 jointMd5;
        digest::Sha256 jointSha;
        inPieces(data, length, static_cast<std::uint8_t>(seed ^ 0x5A),
                 [&](const std::uint8_t* p, std::size_t n) { digest::updateMd5AndSha256(jointMd5, jointSha, p, n); });
        std::uint8_t md5Out[16];
        jointMd5.finish(md5Out);
        jointSha.finish(out);
        if (std::memcmp(md5Out, md5, sizeof md5) != 0 || std::memcmp(out, sha, sizeof sha) != 0) std::abort();
    }
    digest::setActiveSha256Path(digest::fastestSha256Path());

    std::uint8_t sha1[20] = {};
    first = true;
    for (digest::Sha1Path path : digest::kSha1Paths) {
        if (!digest::setActiveSha1Path(path)) continue;
        std::uint8_t whole[20], pieces[20];
        digest::Sha1 s;
        s.update(data, length);
        s.finish(whole);
        s.reset();
        inPieces(data, length, seed, [&](const std::uint8_t* p, std::size_t n) { s.update(p, n); });
        s.finish(pieces);
        if (first) std::memcpy(sha1, whole, sizeof sha1);
        if (std::memcmp(whole, sha1, sizeof sha1) != 0 || std::memcmp(pieces, sha1, sizeof sha1) != 0) std::abort();
        first = false;
    }
    digest::setActiveSha1Path(digest::fastestSha1Path());
    return 0;
}
