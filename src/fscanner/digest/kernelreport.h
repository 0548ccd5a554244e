#pragma once
// The digest kernels this process runs, as text for reports (fscan --version,
// a host's diagnostics): one line per digest, the digest's name, a colon, then
// each way it is run with the kernel chosen for it, separated by ", ":
//
//   crc32: single-stream pclmulqdq
//   md5: single-stream portable, lanes avx2
//   sha256: single-stream sha-extensions
//   md5+sha256: single-stream interleaved
//   sha1: single-stream sha-extensions
//
// "single-stream" is one file's bytes through one kernel; "lanes" several
// files at once, a file in each lane of the kernel named; ways added later
// follow on the same line. md5+sha256 is the pass that
// computes both of one file's digests: "interleaved" where the two compression
// functions run in one loop, "separate" where each runs in turn. The kernels
// named are the paths in use (the fastest this processor runs unless a test,
// a benchmark or a host chose another).
#include <cstddef>
#include <iterator>

#include "digest/crc32.h"
#include "digest/md5lanes.h"
#include "digest/sha256.h"

namespace digest {

// The paths in use of the digests that have more than one.
struct DigestKernels {
    Crc32Path crc32;
    Md5LanesPath md5Lanes;
    Sha256Path sha256;
};

DigestKernels activeDigestKernels();

// How many sets of paths there are, and the place of one among them.
inline constexpr std::size_t kDigestKernelSets =
    std::size(kCrc32Paths) * std::size(kMd5LanesPaths) * std::size(kSha256Paths);
std::size_t digestKernelSetIndex(const DigestKernels& kernels);

// Writes the text of `kernels`, NUL-terminated and cut to `capacity` bytes;
// returns the length of the whole text (as snprintf does), so a result of
// `capacity` or more says the buffer was too small. Allocates nothing.
std::size_t describeDigestKernels(const DigestKernels& kernels, char* out, std::size_t capacity);
// The same for the paths in use.
std::size_t describeDigestKernels(char* out, std::size_t capacity);

enum class KernelSelection : int {
    selected = 0,
    notOnThisProcessor = 1,  // nothing changed
    unknown = -1,            // no such digest, way or kernel; nothing changed
};

// Makes the kernel named `kernel` (as the text names it) the path `digest`
// ("crc32", "md5", "sha256") runs `way` ("single-stream", "lanes"); a null
// `kernel` puts back the fastest this processor runs. Results never depend
// on the path; a computation already running may finish on the earlier one.
KernelSelection selectDigestKernel(const char* digest, const char* way, const char* kernel);

}  // namespace digest
