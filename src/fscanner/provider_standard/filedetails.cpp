// The extensions of fscanner/fsfiledetails.h: the digest request, the
// visited file's details and the walks' totals; and the registration of the
// problem channel (fscanner/fsproblems.h); the selector of files and the word
// that the host reads no status (fscanner/fsselection.h).
#include "fscanner/fsfiledetails.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsselection.h"

#include <cstring>

#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/visitedfile.h"
#include "provider_standard/fs_standardprovider.h"

namespace {

// Digest bits pass between host and engine without translation: fsVisitedFileDetails masks the
// engine's request word with the public bits. If one pair differed, a host would get the wrong
// digest or none.
static_assert(kFsDigestCrc32 == fscommon::kChecksumCrc32 && kFsDigestQ32 == fscommon::kChecksumQ32 &&
                  kFsDigestMd5 == fscommon::kChecksumMd5 && kFsDigestSha256 == fscommon::kChecksumSha256 &&
                  kFsDigestSha1 == fscommon::kChecksumSha1,
              "the digest bits are the engine's request bits");
// Ties the range check in fsRequestDigests to the provider's own mask, 0x1F, the five lowest bits.
static_assert(kFsDigestAll == FS_StandardProvider::kAllDigests, "five digests");

}  // namespace

// Any bit outside the known digests refuses the whole request and leaves the earlier one in force:
// 0x21 & ~0x1F is 0x20, so the answer is -1, while 0x03 is stored and 0 asks for none. A pointer
// that is not in the list of living providers also gives -1. The plan of a query reads the
// request, so a running query keeps its own.
extern "C" FSCANNER_API int fsRequestDigests(FsProvider* provider, uint32_t digests) {
    if ((digests & ~kFsDigestAll) != 0) return -1;
    return FS_StandardProvider::withLiving(provider, [&](FS_StandardProvider& p) { p.requestDigests(digests); }) ? 0
                                                                                                                 : -1;
}

extern "C" FSCANNER_API int fsReportProblems(FsProvider* provider, FsProblemFunction report, void* context) {
    return FS_StandardProvider::withLiving(provider, [&](FS_StandardProvider& p) { p.reportProblems(report, context); })
               ? 0
               : -1;
}

// A null selector takes the selection away, since executeQuery then hands the walk none.
extern "C" FSCANNER_API int fsSelectFiles(FsProvider* provider, FsFileSelector selector, void* context) {
    return FS_StandardProvider::withLiving(provider, [&](FS_StandardProvider& p) { p.selectFiles(selector, context); })
               ? 0
               : -1;
}

extern "C" FSCANNER_API int fsRequestNoStatus(FsProvider* provider, int noStatus) {
    return FS_StandardProvider::withLiving(provider, [&](FS_StandardProvider& p) { p.requestNoStatus(noStatus != 0); })
               ? 0
               : -1;
}

// Answers only while a file is being visited, and the host must set `size` before the call.
// Nothing is written to the record when the answer is -1.
extern "C" FSCANNER_API int fsVisitedFileDetails(FsFileDetails* details) {
    const fscommon::VisitedFile* file = fscommon::visitedFile();
    if (file == nullptr || details == nullptr || details->size < kFsFileDetailsSizeBeforeSha1) return -1;
    const fscommon::FileChecksums& checksums = *file->checksums;
    // A host built before SHA-1 came gets the record it knows, at its size.
    const bool withSha1 = details->size >= sizeof(FsFileDetails);
    // The size written back is one of two values, so a host with a longer record learns how much
    // of it was filled.
    details->size = withSha1 ? std::uint32_t{sizeof(FsFileDetails)} : std::uint32_t{kFsFileDetailsSizeBeforeSha1};
    details->kind = fscommon::fileKindOf(file->kind);
    details->requested = checksums.request & kFsDigestAll;
    // All or nothing: for a request of 0x05 this is 0x05 if the checksums succeeded and 0 if not,
    // and each value below follows from it.
    details->computed = checksums.ok != 0 ? details->requested : 0;
    details->readResult = details->requested != 0 ? file->checksumResult : 0;
    // A value not computed reads as zeros, never as another file's.
    const std::uint32_t computed = details->computed;
    details->crc32 = (computed & kFsDigestCrc32) != 0 ? checksums.crc32 : 0;
    details->q32 = (computed & kFsDigestQ32) != 0 ? checksums.q32 : 0;
    // Hangs on the request and not on `computed`, so the flag can be set although no digest value
    // is given.
    const bool changed = file->checksumResult == fscommon::kChecksumsChanged && details->requested != 0;
    details->flags = changed ? static_cast<std::uint32_t>(kFsFileChangedWhileRead) : 0u;
    details->bytesRead = computed != 0 ? checksums.bytesRead : 0;
    std::memset(details->md5, 0, sizeof details->md5);
    std::memset(details->sha256, 0, sizeof details->sha256);
    if ((computed & kFsDigestMd5) != 0) std::memcpy(details->md5, checksums.md5, sizeof details->md5);
    if ((computed & kFsDigestSha256) != 0) std::memcpy(details->sha256, checksums.sha256, sizeof details->sha256);
    // These fields lie past the end of the shorter record, so writing them there would overrun the
    // host's memory.
    if (withSha1) {
        std::memset(details->sha1, 0, sizeof details->sha1);
        std::memset(details->padding, 0, sizeof details->padding);
        if ((computed & kFsDigestSha1) != 0) std::memcpy(details->sha1, checksums.sha1, sizeof details->sha1);
    }
    return 0;
}

// Unlike the file details, this record has one size only, and a shorter one is refused. The counts
// are read into a local first and copied out from there.
extern "C" FSCANNER_API int fsScanProgress(FsScanProgress* progress) {
    if (progress == nullptr || progress->size < sizeof(FsScanProgress)) return -1;
    fscommon::ScanCounts counts;
    fscommon::readScanCounts(counts);
    progress->size = sizeof(FsScanProgress);
    progress->reserved = 0;
    progress->filesSeen = counts.filesSeen;
    progress->bytesHashed = counts.bytesHashed;
    progress->directoriesEntered = counts.directoriesEntered;
    // The copy below takes its length from the target, so a smaller source would be read past its
    // end and a larger one cut off.
    static_assert(sizeof progress->directory == sizeof counts.directory, "directories of one size");
    std::memcpy(progress->directory, counts.directory, sizeof progress->directory);
    return 0;
}
