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
class SignatureIndex;
class WalkLists;

// Results of a walk.
inline constexpr int kWalkDone = 0;           // also when directories were skipped
inline constexpr int kWalkListingFailed = 1;  // a listing failed midway; the rest was walked
inline constexpr int kWalkOutOfTime = 2;      // the time budget ran out; the walk stopped

// Checks the scan entry's directory and walks it. Removes one trailing
// backslash from the entry's own text (except for a bare drive root).
// `lists` holds the entry's include and exclusion lists, compiled for the
// directory case rule of `caseSensitive` (directoryCaseSensitive); file names
// follow `caseSensitive` itself. `signatures`, when given, answers the
// signature test for the column set's signature lists; without it the lists
// are searched directly. `digestRequest` (checksum request bits) asks for
// digests beside those of the column mask, for the host to take from the
// visited file (visitedfile.h); they join the signature test where a list
// for them is given. `problems`, when given, hears what the walk could not do.
int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
             std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures = nullptr,
             std::uint32_t digestRequest = 0, const EntryProblems* problems = nullptr);

// Walks one directory and, when the entry is recursive, everything below it.
int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
            std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures = nullptr,
            std::uint32_t digestRequest = 0, const EntryProblems* problems = nullptr);

}  // namespace fscommon
