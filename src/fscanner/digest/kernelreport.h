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
// named are the paths in use (the fastest this processor runs unless a test or
// benchmark chose another).
#include <cstddef>

namespace digest {

// Writes the text, NUL-terminated and cut to `capacity` bytes; returns the
// length of the whole text (as snprintf does), so a result of `capacity` or
// more says the buffer was too small. Allocates nothing.
std::size_t describeDigestKernels(char* out, std::size_t capacity);

}  // namespace digest
