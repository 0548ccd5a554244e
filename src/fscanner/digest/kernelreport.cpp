/*
 * Turns the digest paths in use into report text, and turns the names in that text back into a
 * choice of path. Describing formats a set of paths, by default a snapshot of the active ones;
 * selecting compares strings and hands the match to the digest's own setter. No choice is stored
 * here, so a selection shows up in the next snapshot. SHA-1 is outside the set: its active path is
 * read while the text is written, and it cannot be selected.
 */
#include "digest/kernelreport.h"

#include <cstdio>
#include <cstring>

#include "digest/md5sha256.h"
#include "digest/sha1.h"

namespace digest {
namespace {

// What updateMd5AndSha256 runs for blocks that both digests take whole.
const char* md5Sha256KernelName(Sha256Path sha256) {
    // Judged by the path passed in, not the active one, so the line agrees with the sha256 line of
    // the same report.
    const bool interleaved = sha256 == Sha256Path::shaExtensions && detail::md5Sha256Kernel() != nullptr;
    return interleaved ? "interleaved" : "separate";
}

// Null equals nothing, not even null, so a null digest or way ends as unknown and strcmp never
// sees one.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// Selects, among `paths`, the one named `kernel` (the fastest for null).
template <class Path, std::size_t N>
KernelSelection selectPath(const Path (&paths)[N], const char* (*name)(Path), Path (*fastest)(),
                           bool (*setActive)(Path), const char* kernel) {
    if (kernel == nullptr) return setActive(fastest()) ? KernelSelection::selected : KernelSelection::unknown;
    for (Path path : paths) {
        if (!same(name(path), kernel)) continue;
        // The name is already known here, so a refusal by the setter means the processor, not a
        // misspelling.
        return setActive(path) ? KernelSelection::selected : KernelSelection::notOnThisProcessor;
    }
    return KernelSelection::unknown;
}

}  // namespace

DigestKernels activeDigestKernels() { return {activeCrc32Path(), activeMd5LanesPath(), activeSha256Path()}; }

std::size_t digestKernelSetIndex(const DigestKernels& kernels) {
    const auto crc32 = static_cast<std::size_t>(kernels.crc32);
    const auto lanes = static_cast<std::size_t>(kernels.md5Lanes);
    const auto sha256 = static_cast<std::size_t>(kernels.sha256);
    // A mixed-radix number with sha256 as the fastest digit. With four lanes paths, crc32 1 and
    // lanes 2 give 1 * 4 + 2 = 6, which is then scaled by the number of sha256 paths. Each set
    // thus gets its own index below kDigestKernelSets.
    return (crc32 * std::size(kMd5LanesPaths) + lanes) * std::size(kSha256Paths) + sha256;
}

std::size_t describeDigestKernels(const DigestKernels& kernels, char* out, std::size_t capacity) {
    const int length =
        std::snprintf(out, capacity,
                      "crc32: single-stream %s\n"
                      "md5: single-stream portable, lanes %s\n"
                      "sha256: single-stream %s\n"
                      "md5+sha256: single-stream %s\n"
                      "sha1: single-stream %s\n",
                      crc32PathName(kernels.crc32), md5LanesPathName(kernels.md5Lanes), sha256PathName(kernels.sha256),
                      md5Sha256KernelName(kernels.sha256), sha1PathName(activeSha1Path()));
    // A negative result is a formatting error and becomes 0, since the cast would make it a huge
    // length.
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

std::size_t describeDigestKernels(char* out, std::size_t capacity) {
    return describeDigestKernels(activeDigestKernels(), out, capacity);
}

KernelSelection selectDigestKernel(const char* digest, const char* way, const char* kernel) {
    if (same(way, "single-stream")) {
        if (same(digest, "crc32")) {
            return selectPath(kCrc32Paths, crc32PathName, fastestCrc32Path, setActiveCrc32Path, kernel);
        }
        if (same(digest, "sha256")) {
            return selectPath(kSha256Paths, sha256PathName, fastestSha256Path, setActiveSha256Path, kernel);
        }
        // MD5 of one stream has one kernel.
        if (same(digest, "md5") && (kernel == nullptr || same(kernel, "portable"))) return KernelSelection::selected;
    } else if (same(way, "lanes") && same(digest, "md5")) {
        return selectPath(kMd5LanesPaths, md5LanesPathName, fastestMd5LanesPath, setActiveMd5LanesPath, kernel);
    }
    // Also reached by a known digest with a way it lacks, such as sha256 with lanes.
    return KernelSelection::unknown;
}

}  // namespace digest
