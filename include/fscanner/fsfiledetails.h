#pragma once
// Extensions of the provider library beside FsProvider's interface: plain C
// functions, exported undecorated as createProvider is, for a host that wants
// more of each file than FsFileInfo carries, and a measure of the work done.
// A host that calls none of them gets queries exactly as before; FsProvider's
// dispatch table and every record of the other headers stay as they are.
//
// - fsRequestDigests: which digests a provider computes for every candidate
//   file of its later queries (CRC-32, Q32, MD5, SHA-256, SHA-1). The file is still
//   read once, whatever the column mask asks for besides.
// - fsVisitedFileDetails: during a visitor call, the digests of the file
//   being visited, how reading it went, and its kind (regular file, link,
//   FIFO, ...). Valid only on the thread of that call, during the call.
// - fsScanProgress: files seen, bytes read for digests and directories
//   entered by the walks of the process, and the directory the newest
//   running walk lists; cheap to call from any thread at any time.
//
// A host that looks the functions up at run time (GetProcAddress, dlsym)
// finds them by these names; the typedefs below give their types. On 32-bit
// Windows they use the C calling convention (__cdecl), as createProvider.
// docs/EXTENSIONS.md says more.
#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <assert.h>
#include <uchar.h>
#endif

#include "fscanner/fsexport.h"

#ifdef __cplusplus
class FsProvider;
extern "C" {
#else
typedef struct FsProvider FsProvider;
#endif

// Digest bits (fsRequestDigests, FsFileDetails).
enum {
    kFsDigestCrc32 = 1,   // CRC-32 of the whole file (zlib's)
    kFsDigestQ32 = 2,     // CRC-32 of the first min(1024, size) bytes
    kFsDigestMd5 = 4,     // RFC 1321
    kFsDigestSha256 = 8,  // FIPS 180-4
    kFsDigestSha1 = 16,   // FIPS 180-4; a library from before it refuses the bit
    kFsDigestAll = 31
};

// File kinds (FsFileDetails::kind). A link is a link whatever it points to;
// Windows tells only regular files and links (any reparse point) apart.
enum {
    kFsFileKindUnknown = 0,  // the listing could not tell
    kFsFileKindRegular = 1,
    kFsFileKindLink = 2,
    kFsFileKindFifo = 3,
    kFsFileKindSocket = 4,
    kFsFileKindCharacterDevice = 5,
    kFsFileKindBlockDevice = 6
};

// Flags of FsFileDetails::flags.
enum {
    // The file changed while it was read (its size, modification or change
    // time differ after the last block from what they were at its opening,
    // or at its opening from what the listing saw): the digests would describe
    // no one state of it, so none is given (computed 0, readResult -3), and it
    // matches no signature list.
    kFsFileChangedWhileRead = 1
};

// What fsVisitedFileDetails gives of the file being visited. The caller sets
// `size` to sizeof(FsFileDetails) before the call; a later library that knows
// more fields fills only those the caller's size holds, and sets `size` to
// what it filled. The record grows at its end only: a host built when it was
// kFsFileDetailsSizeBeforeSha1 bytes gets those, at the same offsets.
typedef struct FsFileDetails {
    uint32_t size;       // set by the caller
    uint32_t kind;       // kFsFileKind*
    uint32_t requested;  // kFsDigest* bits the provider was asked for (request and column mask)
    uint32_t computed;   // the bits of `requested` that hold values: all of them when
                         // reading the file went well, none when it did not
    int32_t readResult;  // 0: read (or nothing requested); 2 no such file; 13 access denied;
                         // -1 could not be opened (also: not a regular file, which is never
                         // opened, or no longer the file that was listed); -2 reading failed
                         // midway; -3 it changed while it was read (flags say so too)
    uint32_t crc32;      // as numbers
    uint32_t q32;
    uint32_t flags;      // kFsFile* bits (this field was reserved, 0, before the flag came)
    uint64_t bytesRead;  // the bytes the digests read: the file's length (a link's target's)
                         // when CRC-32, MD5, SHA-256 or SHA-1 was computed
    uint8_t md5[16];     // in the digests' standard byte order
    uint8_t sha256[32];
    uint8_t sha1[20];    // added last: a library from before it leaves it and sets size 88
    uint8_t padding[4];  // 0; the record a multiple of 8 bytes on every platform
} FsFileDetails;

// The size of FsFileDetails before sha1 came: the smallest `size` a caller may give.
enum { kFsFileDetailsSizeBeforeSha1 = 88 };

// Totals of the process's walks since the library was loaded; they only grow.
typedef struct FsScanProgress {
    uint32_t size;         // set by the caller to sizeof(FsScanProgress)
    uint32_t reserved;     // 0
    uint64_t filesSeen;    // directory entries that are files, reported or not
    uint64_t bytesHashed;  // bytes read for digests
    uint64_t directoriesEntered;
    char16_t directory[260];  // the newest running walk's directory in drive form,
                              // ending in a backslash; empty when no walk runs
} FsScanProgress;

// Layouts, the same for pointers of 8 bytes and of 4.
static_assert(sizeof(FsFileDetails) == 112, "FsFileDetails is 112 bytes");
static_assert(offsetof(FsFileDetails, bytesRead) == 32 && offsetof(FsFileDetails, md5) == 40 &&
                  offsetof(FsFileDetails, sha256) == 56 && offsetof(FsFileDetails, sha1) == 88,
              "eight words, the bytes read, the digests, then SHA-1 where the record ended before");
static_assert(sizeof(FsScanProgress) == 552, "FsScanProgress is 552 bytes");
static_assert(offsetof(FsScanProgress, filesSeen) == 8 && offsetof(FsScanProgress, directory) == 32,
              "the counts at 8, the directory at 32");

// Sets the digests (kFsDigest* bits, 0 for none) that `provider` computes for
// each candidate file of its later queries, beside those its column mask asks
// for; init clears them. Digests asked for here also take part in the
// signature test where a list for them is configured. Returns 0, or -1 when
// `provider` is not a provider of this library that is still alive, or
// `digests` holds other bits. Takes effect at the next executeQuery.
FSCANNER_API int fsRequestDigests(FsProvider* provider, uint32_t digests);

// Fills `details` with what the provider knows of the file it is handing to
// a visitor on the calling thread: valid only inside FsFileVisitor's slot 1,
// for the FsFileInfo of that call; the fields that `size` holds (sha1 from
// sizeof(FsFileDetails) on). Returns 0, or -1 outside a visitor call, or when
// `details` is null or its `size` is smaller than kFsFileDetailsSizeBeforeSha1.
FSCANNER_API int fsVisitedFileDetails(FsFileDetails* details);

// Fills `progress` with the totals of every walk of the process so far.
// Returns 0, or -1 when `progress` is null or its `size` is smaller than
// sizeof(FsScanProgress).
FSCANNER_API int fsScanProgress(FsScanProgress* progress);

typedef int (*FsRequestDigestsFunction)(FsProvider* provider, uint32_t digests);
typedef int (*FsVisitedFileDetailsFunction)(FsFileDetails* details);
typedef int (*FsScanProgressFunction)(FsScanProgress* progress);

#ifdef __cplusplus
}
#endif
