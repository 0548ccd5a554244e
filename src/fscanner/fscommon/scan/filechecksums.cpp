// The checksum engine: one pass over the file in blocks, each block fed to the
// requested digests in a fixed order (MD5, SHA-256, SHA-1, CRC32, Q32) with a
// throttle pause after each feed. MD5 and SHA-256 together take the block in
// one interleaved pass, which gives the same digests faster.
#include "fscommon/scan/filechecksums.h"

#include <algorithm>
#include <cstring>

#include "digest/crc32.h"
#include "digest/md5.h"
#include "digest/md5sha256.h"
#include "digest/sha1.h"
#include "digest/sha256.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr std::size_t kBlockSize = kChecksumBlockSize;
// Must stay between kQ32Length and kBlockSize: Q32 is taken from the first block alone, so a
// smaller block would cut it short, and the read buffer holds no more than kBlockSize bytes.
constexpr std::size_t kSmallBlockSize = 1024;  // Q32 with SHA-256 alone

// Digests of empty input, stored for values not requested.
constexpr std::uint8_t kEmptyMd5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                        0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
constexpr std::uint8_t kEmptySha256[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                           0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                           0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
constexpr std::uint8_t kEmptySha1[20] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                         0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};

}  // namespace

// Passes only the codes 2 and 13 through. Any other value, even an openCode still at 0, becomes
// -1, so a failed open can't be taken for kChecksumsDone.
int openFailureResult(int openCode) {
    return openCode == kChecksumsNoFile || openCode == kChecksumsDenied ? openCode : kChecksumsOpenFailed;
}

void storeEmptySha256(FileChecksums& checksums) { std::memcpy(checksums.sha256, kEmptySha256, sizeof kEmptySha256); }

void storeEmptySha1(FileChecksums& checksums) { std::memcpy(checksums.sha1, kEmptySha1, sizeof kEmptySha1); }

// The directory is copied without a terminator and the name with its own, which ends the joined
// text. Neither copy is checked against the buffer: the two limits in the header keep the sum
// within it, at most 2 * (kMaxPath - 1) characters and one terminator, which is kFullNameUnits -
// 1.
void joinFileName(char16_t* fullName, const char16_t* directory, std::size_t directoryLength, const char16_t* name) {
    std::memcpy(fullName, directory, directoryLength * sizeof(char16_t));
    std::memcpy(fullName + directoryLength, name, (textLength(name) + 1) * sizeof(char16_t));
}

namespace {

// Reads the open stream and fills the record (ok 1 on entry), as
// computeChecksums says; closes the stream.
int computeFromStream(FileChecksums& checksums, platform::ReadStream* stream) {
    const std::uint32_t request = checksums.request;

    const bool wantCrc32 = (request & kChecksumCrc32) != 0;
    const bool wantQ32 = (request & kChecksumQ32) != 0;
    const bool wantMd5 = (request & kChecksumMd5) != 0;
    const bool wantSha256 = (request & kChecksumSha256) != 0;
    const bool wantSha1 = (request & kChecksumSha1) != 0;
    const bool q32Alone = wantQ32 && !wantCrc32 && !wantMd5 && !wantSha256 && !wantSha1;
    // The block size also decides how often the throttle pauses. Request 10 (Q32 and SHA-256)
    // reads a 4096-byte file as four blocks of 1024, giving four pauses for SHA-256 and one for
    // Q32; request 14 adds MD5 and reads it as one block, with three pauses. SHA-1 isn't part of
    // the test, so request 26 reads small blocks too.
    const std::size_t blockSize = (!wantCrc32 && !wantMd5 && wantQ32 && wantSha256) ? kSmallBlockSize : kBlockSize;

    digest::Md5 md5;
    digest::Sha256 sha256;
    digest::Sha1 sha1;
    digest::Crc32 crc32;
    digest::Crc32 q32;
    alignas(64) std::uint8_t block[kBlockSize];
    int result = kChecksumsDone;
    bool firstBlock = true;
    BytesHashedCounter hashed;

    for (;;) {
        const std::size_t length = platform::readStream(stream, block, blockSize);
        if (length == 0) {
            // No bytes: the end of the data, unless the stream failed.
            if (platform::streamHasError(stream)) result = kChecksumsShortRead;
            break;
        }
        // A partial block is accepted only as the last one: a 5000-byte file gives 4096 bytes and
        // then 904 at the end of the stream. Anywhere else it is dropped before it reaches a
        // digest or bytesRead.
        if (length < blockSize && !platform::streamAtEnd(stream)) {
            result = kChecksumsShortRead;
            break;
        }
        // Counted once per block, however many digests take it.
        hashed.add(length);
        checksums.bytesRead += length;
        if (wantMd5 && wantSha256) {
            // Both digests in one pass over the block; a pause for each.
            digest::updateMd5AndSha256(md5, sha256, block, length);
            CpuThreshold::doIteration();
            CpuThreshold::doIteration();
        } else if (wantMd5) {
            md5.update(block, length);
            CpuThreshold::doIteration();
        } else if (wantSha256) {
            sha256.update(block, length);
            CpuThreshold::doIteration();
        }
        if (wantSha1) {
            sha1.update(block, length);
            CpuThreshold::doIteration();
        }
        if (wantCrc32) {
            crc32.update(block, length);
            CpuThreshold::doIteration();
        }
        // One block is enough, since either block size covers kQ32Length. A file of 300 bytes
        // gives the CRC32 of those 300.
        if (wantQ32 && firstBlock) {
            q32.update(block, std::min(length, kQ32Length));
            CpuThreshold::doIteration();
            // Nothing else needs the rest of the file. bytesRead then holds the whole first block,
            // 4096 for a file of 10000 bytes, though only 1024 of them went into Q32.
            if (q32Alone) break;
        }
        firstBlock = false;
    }
    // Asked while the stream is still open, and only after a full pass, so that a short read keeps
    // its own result.
    if (result == kChecksumsDone && platform::streamChanged(stream)) result = kChecksumsChanged;
    platform::closeStream(stream);

    // The values are still stored below after a failure, covering just the blocks fed before it,
    // so a reader must test ok before using them.
    if (result != kChecksumsDone) checksums.ok = 0;
    // Both are stored without a test of the request: a CRC that was fed nothing gives the value of
    // empty input.
    checksums.crc32 = crc32.value();
    checksums.q32 = q32.value();
    if (wantMd5) {
        md5.finish(checksums.md5);
    } else {
        std::memcpy(checksums.md5, kEmptyMd5, sizeof kEmptyMd5);
    }
    if (wantSha256) {
        sha256.finish(checksums.sha256);
    } else {
        storeEmptySha256(checksums);
    }
    if (wantSha1) {
        sha1.finish(checksums.sha1);
    } else {
        storeEmptySha1(checksums);
    }
    return result;
}

}  // namespace

namespace {

// The record before the file is opened: nothing read, nothing failed.
void beginRecord(FileChecksums& checksums) {
    // Set before the callers test for request 0, which therefore ends with ok 1 and bytesRead 0
    // while the digests of an earlier file stay in the reused record.
    checksums.ok = 1;
    checksums.bytesRead = 0;
    checksums.openError = 0;
}

// The record of a file that could not be opened.
int openFailed(FileChecksums& checksums, int openCode) {
    checksums.ok = 0;
    // Taken straight after the failed open, before another platform call can replace the reason.
    // The digests aren't cleared and may belong to the file before; ok 0 marks them as not valid.
    checksums.openError = platform::getLastError();
    return openFailureResult(openCode);
}

}  // namespace

int computeChecksums(FileChecksums& checksums, const char16_t* fileName) {
    beginRecord(checksums);
    if (checksums.request == 0) return kChecksumsDone;
    int openCode = 0;
    platform::ReadStream* stream = platform::openForReading(fileName, &openCode);
    if (stream == nullptr) return openFailed(checksums, openCode);
    // The stream is handed over here: computeFromStream closes it whatever the result.
    return computeFromStream(checksums, stream);
}

// Differs from computeChecksums only in how the stream is opened; the record and the reading
// follow the same steps. With null descriptors the open is tried once.
int computeListedChecksums(FileChecksums& checksums, const platform::ListedEntry& file, DescriptorWait* descriptors) {
    beginRecord(checksums);
    if (checksums.request == 0) return kChecksumsDone;
    int openCode = 0;
    // openCode is captured by reference and shared by all tries, so the failure below is judged by
    // what the tries left in it.
    platform::ReadStream* stream =
        openWaitingForDescriptors(descriptors, [&] { return platform::openForReadingBeneath(file, &openCode); });
    if (stream == nullptr) return openFailed(checksums, openCode);
    return computeFromStream(checksums, stream);
}

bool matchSignatures(const FsSignatureLists& lists, const FileChecksums& checksums) {
    // With ok 0 the values may be partial or left from another file, so none of them may be
    // compared.
    if (checksums.request == 0 || checksums.ok == 0) return false;
    // Each value is compared only when its bit is set. Without that test a list holding the MD5 of
    // empty input would match every file whose MD5 wasn't requested. SHA-256 and SHA-1 have no
    // list here, so request 24 gives false for any file.
    if ((checksums.request & kChecksumCrc32) != 0 &&
        std::find(lists.crc32.begin(), lists.crc32.end(), checksums.crc32) != lists.crc32.end()) {
        return true;
    }
    if ((checksums.request & kChecksumQ32) != 0 &&
        std::find(lists.q32.begin(), lists.q32.end(), checksums.q32) != lists.q32.end()) {
        return true;
    }
    if ((checksums.request & kChecksumMd5) != 0) {
        for (const FsMd5Digest& digest : lists.md5) {
            if (std::memcmp(digest.bytes, checksums.md5, sizeof digest.bytes) == 0) return true;
        }
    }
    return false;
}

}  // namespace fscommon
