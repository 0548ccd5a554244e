#include "digest/kernelreport.h"

#include <cstdio>

#include "digest/crc32.h"
#include "digest/md5lanes.h"
#include "digest/md5sha256.h"
#include "digest/sha1.h"
#include "digest/sha256.h"

namespace digest {
namespace {

// What updateMd5AndSha256 runs for blocks that both digests take whole.
const char* md5Sha256KernelName() {
    const bool interleaved =
        activeSha256Path() == Sha256Path::shaExtensions && detail::md5Sha256Kernel() != nullptr;
    return interleaved ? "interleaved" : "separate";
}

}  // namespace

std::size_t describeDigestKernels(char* out, std::size_t capacity) {
    const int length = std::snprintf(out, capacity,
                                     "crc32: single-stream %s\n"
                                     "md5: single-stream portable, lanes %s\n"
                                     "sha256: single-stream %s\n"
                                     "md5+sha256: single-stream %s\n"
                                     "sha1: single-stream %s\n",
                                     crc32PathName(activeCrc32Path()), md5LanesPathName(activeMd5LanesPath()),
                                     sha256PathName(activeSha256Path()),
                                     md5Sha256KernelName(), sha1PathName(activeSha1Path()));
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

}  // namespace digest
