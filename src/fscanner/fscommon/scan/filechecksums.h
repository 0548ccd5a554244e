#pragma once
// The checksum engine: a file's CRC32, Q32 (the CRC32 of its first 1024 bytes),
// MD5, SHA-256 and SHA-1 in one pass, and the signature test against the host's lists.
#include <cstddef>
#include <cstdint>

#include "fscanner/fsconfig.h"
#include "fscommon/scan/descriptorwait.h"
#include "platform/platform.h"

namespace fscommon {

// Request bits.
inline constexpr std::uint32_t kChecksumCrc32 = 1;
inline constexpr std::uint32_t kChecksumQ32 = 2;
inline constexpr std::uint32_t kChecksumMd5 = 4;
inline constexpr std::uint32_t kChecksumSha256 = 8;
inline constexpr std::uint32_t kChecksumSha1 = 16;

// Results of computeChecksums.
inline constexpr int kChecksumsDone = 0;
inline constexpr int kChecksumsShortRead = -2;
inline constexpr int kChecksumsNoFile = 2;       // as errno ENOENT
inline constexpr int kChecksumsDenied = 13;      // as errno EACCES
inline constexpr int kChecksumsOpenFailed = -1;  // any other failure to open
// The file changed while it was read (or between its listing and its
// opening): its values describe no one state of it (ok 0).
inline constexpr int kChecksumsChanged = -3;

// One per directory being walked, reused for each of its files.
struct FileChecksums {
    std::uint8_t ok = 0;        // 1: the last computation succeeded or had nothing to do
    std::uint32_t request = 0;  // request bits
    std::uint32_t crc32 = 0;
    std::uint32_t q32 = 0;         // CRC32 of the first min(1024, size) bytes
    std::uint8_t md5[16] = {};     // byte order of RFC 1321
    std::uint8_t sha256[32] = {};  // byte order of FIPS 180-4
    std::uint64_t bytesRead = 0;   // by the last computation
    std::uint32_t openError = 0;   // the system's reason when the file could not be opened (Win32's codes)
    std::uint8_t sha1[20] = {};    // byte order of FIPS 180-4
};

// Reads the file named in drive form (T:\dir\file.bin) once and fills the
// requested values; values not requested are those of empty input. Returns 0,
// -2 after a short read or a read error (ok 0), -3 when it changed while read
// (ok 0), or 2, 13, -1 when the file cannot be opened (ok 0, values kept).
// Request 0 touches nothing and gives 0.
int computeChecksums(FileChecksums& checksums, const char16_t* fileName);

// The same for a file a walk listed, opened beneath the listing `file` names
// and checked to be the file listed (platform::openForReadingBeneath). A
// file whose status changed while it was read gives kChecksumsChanged (ok 0).
// Where opening fails for lack of descriptors, `descriptors` (when given)
// waits for one that others of the query hold, and the open is tried again.
int computeListedChecksums(FileChecksums& checksums, const platform::ListedEntry& file,
                           DescriptorWait* descriptors = nullptr);

// What the engines of one file and of several share: the block each read
// asks for, the bytes Q32 covers, the result of a file that cannot be opened
// (from openForReading's code) and the SHA-256 and SHA-1 stored when not
// requested.
inline constexpr std::size_t kChecksumBlockSize = 4096;
inline constexpr std::size_t kQ32Length = 1024;
int openFailureResult(int openCode);
void storeEmptySha256(FileChecksums& checksums);
void storeEmptySha1(FileChecksums& checksums);

// A listed file's name to open: its directory (under kMaxPath characters,
// with its trailing separator) and its own name (under kMaxPath), into
// `fullName`, kFullNameUnits long.
inline constexpr std::size_t kFullNameUnits = 2 * platform::kMaxPath;
void joinFileName(char16_t* fullName, const char16_t* directory, std::size_t directoryLength, const char16_t* name);

// Whether one of the requested values is on its list: CRC32, then Q32, then
// MD5; never after a failed computation.
bool matchSignatures(const FsSignatureLists& lists, const FileChecksums& checksums);

}  // namespace fscommon
