#pragma once
// The steps of a walk, shared by the walker of one thread (fsbuild.cpp) and
// the walk that several threads share (sharedwalk.cpp): what stays the same
// for the walk of one scan entry, checking the entry's directory, opening a
// directory's listing, entering it, the tests a subdirectory passes before it
// is entered, and everything done with one file. Their trace records are the
// walker's, under its unit.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fscanner/fsconfig.h"
#include "fscanner/fsquery.h"
#include "fscanner/fsselection.h"
#include "fscommon/drives/driveinfo.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/fields.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/descriptorwait.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/problems.h"

namespace fscommon {

class SignatureIndex;
class WalkCounting;
class WalkLists;

// The host's selector of files (fscanner/fsselection.h), asked of each file
// the filter kept, before it is read.
struct FileSelector {
    FsFileSelector function = nullptr;
    void* context = nullptr;
    bool keeps(const FsFileInfo& info, platform::NodeKind kind) const;
};

// What stays the same for the whole walk of one scan entry, read by every
// step of it.
struct WalkConstants {
    WalkConstants(FsFileVisitor* visitor, const ColumnSet& columns, const WalkLists& lists, std::uint8_t caseSensitive,
                  const SignatureIndex* signatures, bool fatVolume, std::uint32_t digestRequest, WalkCounting* counting)
        : visitor(visitor),
          lists(lists),
          caseSensitive(caseSensitive != 0),
          fatVolume(fatVolume),
          signatureLists(columns.signatureLists()),
          signatures(signatures),
          counting(counting),
          columnSet(&columns) {
        const std::uint32_t mask = columns.columnMask();
        if ((mask & FsConfig::kColumnCrc32) != 0) checksumRequest |= kChecksumCrc32;
        if ((mask & FsConfig::kColumnQ32) != 0) checksumRequest |= kChecksumQ32;
        if ((mask & FsConfig::kColumnMd5) != 0) checksumRequest |= kChecksumMd5;
        checksumRequest |= digestRequest;
        gathersFiles = (checksumRequest & kChecksumMd5) != 0;
    }

    FsFileVisitor* visitor;
    const WalkLists& lists;  // directories are tested by its case rule
    bool caseSensitive;      // file names
    bool fatVolume;          // times of files on FAT volumes are left to the lazy status record
    std::uint32_t checksumRequest = 0;
    const FsSignatureLists* signatureLists;
    const SignatureIndex* signatures;  // when given, answers for signatureLists
    // The walk's files seen and directories entered, counted on the thread
    // that walks (a shared walk points it at each working thread's own).
    WalkCounting* counting;
    // Whether the files of a directory are gathered and their checksums
    // computed several at once: when MD5 is asked for, the digest that gains
    // from it (the others run far faster than files are read).
    bool gathersFiles = false;
    // Where the walk waits when descriptors run short; null for a walk alone.
    DescriptorWait* descriptors = nullptr;
    // Where it says what it could not do; null when the host registered nothing.
    const EntryProblems* problems = nullptr;
    // The host's say in which files the filter kept are read and reported; null: all.
    const FileSelector* selector = nullptr;
    // The host reads no file status (fsRequestNoStatus): the listings give it
    // only where the filter or the digests need it.
    bool hostReadsNoStatus = false;
    const ColumnSet* columnSet;  // whose filter says whether it reads status

    // Whether the files of a directory opened now need their status.
    bool filesNeedStatus() const {
        return !hostReadsNoStatus || checksumRequest != 0 ||
               (!columnSet->verdictIgnoresColumns() && columnSet->verdictReadsStatus());
    }
};

// The column set the walk stores each file's values into, its columns looked
// up once.
struct FileColumns {
    explicit FileColumns(ColumnSet& columns)
        : set(columns),
          fileName(columns.column(Column::fileName)),
          shortFileName(columns.column(Column::shortFileName)),
          size(columns.column(Column::size)),
          attr(columns.column(Column::attr)) {
        // The checksum columns hold the same values for every file, and
        // nothing but the walker writes a column: set them once.
        setText(columns.column(Column::md5), u"0");
        setInt32(columns.column(Column::crc32), 0);
        setInt32(columns.column(Column::q32), 0);
    }

    ColumnSet& set;
    Field* fileName;
    Field* shortFileName;
    Field* size;
    Field* attr;
    // Whether SHORTFILENAME holds a name (else it is empty, as Linux always leaves it).
    bool shortNameStored = true;
};

bool isDotName(const char16_t* name);
bool isFatFileSystem(const DriveInfo& drive);

// How entering a directory went.
enum class Entering {
    opened,     // its listing is open and holds its first entry
    skipped,    // path too long or unopenable: traced, the walk goes on (0)
    failed,     // no descriptor or memory to list it: traced, counted as a failed listing (1)
    outOfTime,  // the budget was spent before it (2)
};

// Opens the listing of the directory `text` (`length` characters, without
// the added backslash): the length limit, the directory text with its
// backslash, the search pattern and its first entry. The listing opens by its
// path, or, with `beneath`, beneath the listing that names (the walk's
// directories below its root). A directory found empty (a drive root with
// nothing in it) is opened with no entry in hand.
Entering openListing(DirectoryState& state, const char16_t* text, std::size_t length,
                     const platform::ListedEntry* beneath = nullptr, DescriptorWait* descriptors = nullptr,
                     const EntryProblems* problems = nullptr);

// Enters the directory `text` (`length` characters, without the added
// backslash): the budget test, its listing (opened as openListing opens it),
// and which of its files the lists let through.
Entering enterDirectory(const WalkConstants& walk, DirectoryState& state, const char16_t* text, std::size_t length,
                        std::uint8_t recursive, std::int32_t timeBudgetMs,
                        const platform::ListedEntry* beneath = nullptr);

// The directory's file information filled for the file `data`, as the
// listing gave it; what the listing could not read stays unknown, for the
// lazy evaluation to fetch or to leave so.
void fillInfo(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data);

// Whether the walk keeps the file `data` of `state`'s directory: its
// information and columns filled, the filter's verdict (and the host's
// selector, where it set one), all before any of it is read.
bool judgeFile(const WalkConstants& walk, FileColumns& columns, DirectoryState& state, const platform::FindData& data);

// What follows for a file the walk kept once its checksums are in the
// directory's record (`checksumResult`, the engine's result): a problem said
// where they could not be computed, the signature test and the visitor. The
// directory's information holds the file.
void deliverFile(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data, int checksumResult);

// A kept file's checksums by the one-file engine, then deliverFile.
void readAndDeliverFile(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data);

// The files of the top directory gathered for their checksums, to be
// computed several at once, in a batch made on the walk's (or the thread's)
// first such file.
struct FileGathering {
    std::unique_ptr<BatchChecksums> batch;

    bool empty() const { return batch == nullptr || batch->empty(); }
    // Whether the gathered files are to be computed now: the batch is full.
    bool due() const { return batch != nullptr && batch->full(); }
    // Drops what was gathered (the walk stopped).
    void clear() {
        if (batch != nullptr) batch->clear();
    }
};

// Adds a file the walk kept (the top directory's entry in hand) to the gathering.
void gatherFile(FileGathering& gathering, const platform::FindData& entry);

// Computes and reports the gathered files, in the order of the listing.
void reportGatheredFiles(const WalkConstants& walk, FileColumns& columns, DirectoryState& state,
                         FileGathering& gathering);

// Whether the subdirectory that the entry in hand of `state` names is to be
// entered: not a dot name nor a reparse point, the directory recursive, the
// path not too long and not excluded (the last two traced). When it is, its
// text is in `subdirectory` (kMaxPath units) and its length in `length`.
bool subdirectoryToEnter(const WalkConstants& walk, const DirectoryState& state, char16_t* subdirectory,
                         std::size_t& length);

// Traces a listing that failed midway with `error`.
void traceListingFailed(std::uint32_t error);

// What checking a scan entry's directory found.
enum class EntryCheck {
    walk,           // a directory: walk it
    done,           // excluded, missing, not a directory or a link: traced, result 0
    listingFailed,  // could not be checked for lack of descriptors or memory: traced, result 1
};

// Checks the scan entry's directory before its walk (fs_build's part):
// removes one trailing backslash from the entry's own text (except for a bare
// drive root), tests the exclusion list and whether the path is a directory.
EntryCheck checkScanEntry(PathEntry* entry, const WalkLists& lists, const EntryProblems* problems = nullptr);

}  // namespace fscommon
