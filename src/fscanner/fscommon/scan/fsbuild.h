#pragma once
// The directory walker: one scan entry's tree per call. Each file of a
// directory that the include list covers and the exclusion list does not is
// described, checksummed when the column mask asks for it, judged by the
// filter and, when accepted (and matching a signature list where the host
// configured them), handed to the host's visitor.
#include <cstdint>
#include <vector>

#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"
#include "fscommon/paths/pathhelper.h"

namespace fscommon {

class ColumnSet;
class EntryProblems;
struct FileSelector;
class SignatureIndex;
class WalkLists;

// Results of a walk.
inline constexpr int kWalkDone = 0;           // also when directories were skipped
inline constexpr int kWalkListingFailed = 1;  // a listing failed midway; the rest was walked
inline constexpr int kWalkOutOfTime = 2;      // the time budget ran out; the walk stopped

// What a walk is given beside the walker's own arguments: the signature
// index (when given, it answers the signature test for the column set's
// lists; without it the lists are searched directly), digests beside those of
// the column mask (checksum request bits, for the host to take from the
// visited file, visitedfile.h; they join the signature test where a list for
// them is given), where it says what it could not do, and the host's selector
// of files. All optional.
struct WalkOptions {
    const SignatureIndex* signatures = nullptr;
    std::uint32_t digestRequest = 0;
    const EntryProblems* problems = nullptr;
    const FileSelector* selector = nullptr;
    bool hostReadsNoStatus = false;  // fsRequestNoStatus
};

// Checks the scan entry's directory and walks it. Removes one trailing
// backslash from the entry's own text (except for a bare drive root).
// `lists` holds the entry's include and exclusion lists, compiled for the
// directory case rule of `caseSensitive` (directoryCaseSensitive); file names
// follow `caseSensitive` itself.
int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
             std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const WalkOptions& options = {});

// Walks one directory and, when the entry is recursive, everything below it.
int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
            std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const WalkOptions& options = {});

}  // namespace fscommon
