// Each digest path against OpenSSL's and zlib's in the same run, fed 4096-byte
// pieces of a 64 KiB buffer, as the checksum engine feeds its blocks.
//
// OpenSSL picks its SHA-1 and SHA-256 code from the processor once per process; run with
// OPENSSL_ia32cap=":~0x20000000" to compare with its code without the SHA
// extensions (the label of its benchmark says which it ran).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "digest/crc32.h"
#include "digest/md5.h"
#include "digest/sha1.h"
#include "digest/sha256.h"

namespace {

// Times CRC-32, MD5, SHA-1 and SHA-256 code over one shared in-memory buffer, so that differences
// in rate come from the code and not from the data. Registration at the end gives each function
// its benchmark name and, where there are several paths, the path to run. The functions prepare a
// digest or register, and most pass a small feeding lambda to a common loop that does the timing.
// Digest state is created before that loop and finished after it, so a run hashes one long message
// and set-up and padding stay out of the measured time.
constexpr std::size_t kBufferSize = 64 * 1024;
// Must divide kBufferSize: the loops always feed a full piece, so a remainder would make the last
// one read past the buffer's end.
constexpr std::size_t kPiece = 4096;

const std::vector<unsigned char>& buffer() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(kBufferSize);
        // The product is taken before the shift and the cast keeps the low byte: i = 1 gives
        // 2654435761 >> 13 = 324027, stored as 187.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        return b;
    }();
    return bytes;
}

// One iteration makes 65536 / 4096 = 16 calls of feed and counts as 64 KiB. The feed keeps its own
// state between calls and iterations.
template <class Feed>
void runPieces(benchmark::State& state, Feed feed) {
    const auto& bytes = buffer();
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < kBufferSize; offset += kPiece) feed(bytes.data() + offset, kPiece);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBufferSize);
}

void Crc32Path(benchmark::State& state, digest::Crc32Path path) {
    const digest::Crc32Kernel kernel = digest::crc32Kernel(path);
    if (kernel == nullptr) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    // The kernel works on the bare register, so the all-ones start is supplied here; zlib's crc32
    // does its own inversions and starts from 0. Feeding each result into the next call chains the
    // calls.
    std::uint32_t reg = 0xFFFFFFFFu;
    runPieces(state, [&](const unsigned char* p, std::size_t n) { reg = kernel(reg, p, n); });
    benchmark::DoNotOptimize(reg);
}

void Crc32Zlib(benchmark::State& state) {
    uLong crc = 0;
    runPieces(state, [&](const unsigned char* p, std::size_t n) { crc = crc32(crc, p, static_cast<uInt>(n)); });
    benchmark::DoNotOptimize(crc);
}

void Md5Ours(benchmark::State& state) {
    digest::Md5 md5;
    runPieces(state, [&](const unsigned char* p, std::size_t n) { md5.update(p, n); });
    std::uint8_t out[16];
    md5.finish(out);
    benchmark::DoNotOptimize(out);
}

void OpenSslDigest(benchmark::State& state, const EVP_MD* type) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, type, nullptr);
    runPieces(state, [&](const unsigned char* p, std::size_t n) { EVP_DigestUpdate(context, p, n); });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, out, &length);
    EVP_MD_CTX_free(context);
    const char* mask = std::getenv("OPENSSL_ia32cap");
    state.SetLabel(mask ? std::string("OPENSSL_ia32cap=") + mask : "OpenSSL's own choice of code");
}

void Md5OpenSsl(benchmark::State& state) { OpenSslDigest(state, EVP_md5()); }
void Sha256OpenSsl(benchmark::State& state) { OpenSslDigest(state, EVP_sha256()); }
void Sha1OpenSsl(benchmark::State& state) { OpenSslDigest(state, EVP_sha1()); }

void Sha1Path(benchmark::State& state, digest::Sha1Path path) {
    // The choice is shared by the whole process, not held by the Sha1 object, so it is made before
    // hashing starts and put back to the fastest path at the end.
    if (!digest::setActiveSha1Path(path)) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    digest::Sha1 sha;
    runPieces(state, [&](const unsigned char* p, std::size_t n) { sha.update(p, n); });
    std::uint8_t out[20];
    sha.finish(out);
    benchmark::DoNotOptimize(out);
    digest::setActiveSha1Path(digest::fastestSha1Path());
}

void Sha256Path(benchmark::State& state, digest::Sha256Path path) {
    if (!digest::setActiveSha256Path(path)) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    digest::Sha256 sha;
    runPieces(state, [&](const unsigned char* p, std::size_t n) { sha.update(p, n); });
    std::uint8_t out[32];
    sha.finish(out);
    benchmark::DoNotOptimize(out);
    // Md5ThenSha256 selects no path itself, so without this it would measure whichever path ran
    // last.
    digest::setActiveSha256Path(digest::fastestSha256Path());
}

// MD5 alone plus SHA-256 alone over the same data: what the one-pass engine
// with both must at least match.
void Md5ThenSha256(benchmark::State& state) {
    digest::Md5 md5;
    digest::Sha256 sha;
    const auto& bytes = buffer();
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < kBufferSize; offset += kPiece) md5.update(bytes.data() + offset, kPiece);
        for (std::size_t offset = 0; offset < kBufferSize; offset += kPiece) sha.update(bytes.data() + offset, kPiece);
    }
    // Both passes count the buffer once, so the rate is that of the pair: 600 MB/s and 300 MB/s
    // alone would give 200 MB/s.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBufferSize);
    std::uint8_t out[32];
    sha.finish(out);
    benchmark::DoNotOptimize(out);
}

// The value only serves to run the lambda during static initialisation. Paths the processor lacks
// are registered too, and report themselves as skipped when run.
const bool kRegistered = [] {
    for (digest::Crc32Path path : digest::kCrc32Paths) {
        benchmark::RegisterBenchmark((std::string("Crc32/") + digest::crc32PathName(path)).c_str(), Crc32Path, path);
    }
    benchmark::RegisterBenchmark("Crc32/zlib", Crc32Zlib);
    benchmark::RegisterBenchmark("Md5/ours", Md5Ours);
    benchmark::RegisterBenchmark("Md5/openssl", Md5OpenSsl);
    for (digest::Sha256Path path : digest::kSha256Paths) {
        benchmark::RegisterBenchmark((std::string("Sha256/") + digest::sha256PathName(path)).c_str(), Sha256Path, path);
    }
    benchmark::RegisterBenchmark("Sha256/openssl", Sha256OpenSsl);
    for (digest::Sha1Path path : digest::kSha1Paths) {
        benchmark::RegisterBenchmark((std::string("Sha1/") + digest::sha1PathName(path)).c_str(), Sha1Path, path);
    }
    benchmark::RegisterBenchmark("Sha1/openssl", Sha1OpenSsl);
    benchmark::RegisterBenchmark("Md5ThenSha256/in-memory", Md5ThenSha256);
    return true;
}();

}  // namespace
