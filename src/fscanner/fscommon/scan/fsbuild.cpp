#include "fscommon/scan/fsbuild.h"

#include <cstring>
#include <memory>

#include "fs/fs_fileinfo.h"
#include "fscanner/fsconfig.h"
#include "fscanner/fsfileinfo.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/directorystack.h"
#include "fscommon/scan/filechecksums.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/signatureindex.h"
#include "fscommon/scan/visitedfile.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/fsbuild";
constexpr std::size_t kMaxPath = platform::kMaxPath;

// What stays the same for the whole walk of one scan entry, read by every
// step of it.
struct WalkConstants {
    WalkConstants(FsFileVisitor* visitor, const ColumnSet& columns, const WalkLists& lists, std::uint8_t caseSensitive,
                  const SignatureIndex* signatures, bool fatVolume, std::uint32_t digestRequest,
                  WalkCounting& counting)
        : visitor(visitor),
          lists(lists),
          caseSensitive(caseSensitive != 0),
          fatVolume(fatVolume),
          signatureLists(columns.signatureLists()),
          signatures(signatures),
          counting(counting) {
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
    WalkCounting& counting;            // the walk's files seen and directories entered
    // Whether the files of a directory are gathered and their checksums
    // computed several at once: when MD5 is asked for, the digest that gains
    // from it (the others run far faster than files are read).
    bool gathersFiles = false;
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

bool isDotName(const char16_t* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

bool isFatFileSystem(const DriveInfo& drive) {
    return drive.fileSystem() != nullptr && compareN(drive.fileSystem(), u"fat", 3, false) == 0;
}

bool isBareDriveRoot(const char16_t* text) {
    return text[0] != 0 && text[1] == u':' && text[2] == u'\\' && text[3] == 0;
}

// Whether `text` is `other`, which has `length` characters; reads no
// further than the end of either.
bool sameText(const char16_t* text, const char16_t* other, std::size_t length) {
    for (std::size_t i = 0; i <= length; ++i) {
        if (text[i] != other[i]) return false;
    }
    return true;
}

// A directory that could not be listed for lack of descriptors or memory,
// named by its search pattern.
void traceOutOfResources(std::uint32_t error, const char16_t* pattern) {
    getCcLogFs()->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - out of resources. Error %u opening '%S' path\n",
                           error, pattern);
}

// How entering a directory went.
enum class Entering {
    opened,        // its listing is open and holds its first entry
    skipped,       // path too long or unopenable: traced, the walk goes on (0)
    failed,        // no descriptor or memory to list it: traced, counted as a failed listing (1)
    outOfTime,     // the budget was spent before it (2)
};

// Opens the listing of the directory `text` (`length` characters, without
// the added backslash): the length limit, the directory text with its
// backslash, the search pattern and its first entry.
Entering openListing(DirectoryState& state, const char16_t* text, std::size_t length) {
    CcLogWrapper* log = getCcLogFs();
    if (length >= kMaxPath - 2) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
        return Entering::skipped;
    }
    char16_t* directory = state.directory;
    std::memcpy(directory, text, length * sizeof(char16_t));
    std::size_t directoryLength = length;
    if (directoryLength == 0 || directory[directoryLength - 1] != u'\\') directory[directoryLength++] = u'\\';
    directory[directoryLength] = 0;
    state.directoryLength = directoryLength;
    char16_t pattern[kMaxPath];
    std::memcpy(pattern, directory, directoryLength * sizeof(char16_t));
    pattern[directoryLength] = u'*';
    pattern[directoryLength + 1] = 0;

    state.listing = platform::findFirstFile(pattern, &state.entry);
    if (state.listing == nullptr) {
        const std::uint32_t error = platform::getLastError();
        if (platform::isOutOfResources(error)) {
            traceOutOfResources(error, pattern);
            return Entering::failed;
        }
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - invalid file handle. Error %u opening '%S' path\n",
                      error, pattern);
        return Entering::skipped;
    }
    log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - opening '%S' path", pattern);
    state.startTick = platform::getTickCount();
    return Entering::opened;
}

// Enters the directory `text` (`length` characters, without the added
// backslash): the budget test, its listing, and which of its files the lists
// let through.
Entering enterDirectory(const WalkConstants& walk, DirectoryState& state, const char16_t* text, std::size_t length,
                        std::uint8_t recursive, std::int32_t timeBudgetMs) {
    if (timeBudgetMs < 1) return Entering::outOfTime;
    const Entering opened = openListing(state, text, length);
    if (opened != Entering::opened) return opened;
    walk.counting.directoryEntered(state.directory, state.directoryLength);
    state.budgetMs = timeBudgetMs;
    state.recursive = recursive;
    // The directory text without its backslash while the lists test it.
    char16_t* directory = state.directory;
    const char16_t saved = directory[length];
    directory[length] = 0;
    decideCoverage(walk.lists, directory, state.coverage);
    directory[length] = saved;
    return Entering::opened;
}

// What the walker does with one file of a directory it reports from once
// the file's checksums are in the directory's record (`checksumResult`, the
// engine's result): its information, columns, verdict, signature test and
// the visitor.
void visitFile(const WalkConstants& walk, FileColumns& columns, DirectoryState& state,
               const platform::FindData& data, int checksumResult) {
    FsFileInfoImpl& info = state.info;
    const char16_t* directory = state.directory;
    const std::size_t directoryLength = state.directoryLength;
    info.clearValidMask();
    // The path is set anew only when it is not this directory's already (the
    // state may come from another directory at this depth).
    if (info.path == nullptr || !sameText(info.path, directory, directoryLength)) info.setPath(directory);
    info.setName(data.fileName);
    // What the listing could not read stays unknown, for the lazy evaluation
    // to fetch or to leave so.
    const bool statusKnown = (data.unknownParts & platform::kUnknownStatus) == 0;
    if (!walk.fatVolume && statusKnown) {
        info.setCreationTime(fileTimeToUnix(data.creationTime));
        info.setAccessTime(fileTimeToUnix(data.lastAccessTime));
        info.setModifyTime(fileTimeToUnix(data.lastWriteTime));
    }
    if (statusKnown) {
        info.setSize(
            static_cast<std::int64_t>((static_cast<std::uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow));
    }
    if ((data.unknownParts & platform::kUnknownKind) == 0) info.setAttributes(attributesFromFindData(data));

    const FileChecksums& checksums = state.checksums;
    if (!columns.set.verdictIgnoresColumns()) {
        setText(columns.fileName, data.fileName);
        if (columns.shortNameStored || data.alternateFileName[0] != 0) {
            setText(columns.shortFileName, data.alternateFileName);
            columns.shortNameStored = data.alternateFileName[0] != 0;
        }
        setInt64(columns.size, info.getSize());
        setInt32(columns.attr, info.getAttributes());
    }

    if (columns.set.verdict() != 1) return;
    if (walk.signatureLists != nullptr) {
        const bool matched = walk.signatures != nullptr ? walk.signatures->matches(checksums)
                                                        : matchSignatures(*walk.signatureLists, checksums);
        if (!matched) return;
    }
    // What FsFileInfo does not carry, for the host to ask during the call.
    const VisitedFile visited{&checksums, checksumResult, data.kind};
    const VisitedFileScope visiting(visited);
    walk.visitor->visitFile(&info);
}

// Everything the walker does with a file of the top directory (the entry in
// hand, or one gathered), checksums computed here by the one-file engine.
void reportFile(const WalkConstants& walk, FileColumns& columns, DirectoryState& state,
                const platform::FindData& data) {
    FileChecksums& checksums = state.checksums;
    int checksumResult = kChecksumsDone;
    if (walk.checksumRequest != 0) {
        checksums.request |= walk.checksumRequest;
        // The directory (at most 259 characters) and the name (at most 259).
        char16_t fullName[2 * kMaxPath];
        const std::size_t nameLength = textLength(data.fileName);
        std::memcpy(fullName, state.directory, state.directoryLength * sizeof(char16_t));
        std::memcpy(fullName + state.directoryLength, data.fileName, (nameLength + 1) * sizeof(char16_t));
        checksumResult = computeChecksums(checksums, fullName);
    }
    visitFile(walk, columns, state, data, checksumResult);
}

// The files of the top directory gathered for their checksums, to be
// computed several at once, in a batch made on the walk's first such file.
struct FileGathering {
    std::unique_ptr<BatchChecksums> batch;
    std::size_t entriesSinceFirst = 0;  // listing entries since the batch's first file, that one included
};

struct GatheredReport {
    const WalkConstants& walk;
    FileColumns& columns;
    DirectoryState& state;
};

// One gathered file, its checksums done: as reportFile would have it, into
// the directory's record (a file that could not be opened keeps the values
// before it, as computeChecksums leaves them), then the rest.
void reportGathered(void* context, BatchChecksums::File& file) {
    auto& report = *static_cast<GatheredReport*>(context);
    FileChecksums& checksums = report.state.checksums;
    checksums.request |= report.walk.checksumRequest;
    if (file.opened) {
        const std::uint32_t request = checksums.request;
        checksums = file.checksums;
        checksums.request = request;
    } else {
        checksums.ok = 0;
        checksums.bytesRead = 0;
    }
    visitFile(report.walk, report.columns, report.state, file.entry, file.result);
}

// Computes and reports the gathered files, in the order of the listing.
void reportGatheredFiles(const WalkConstants& walk, FileColumns& columns, DirectoryState& state,
                         FileGathering& gathering) {
    if (!gathering.batch || gathering.batch->empty()) return;
    gathering.entriesSinceFirst = 0;
    if (gathering.batch->size() == 1) {
        // A file alone: the one-file engine, as fast for it as a lane and
        // faster where its MD5 and SHA-256 run interleaved.
        reportFile(walk, columns, state, gathering.batch->entry(0));
        gathering.batch->clear();
        return;
    }
    GatheredReport report{walk, columns, state};
    gathering.batch->run(walk.checksumRequest, state.directory, state.directoryLength, &reportGathered, &report);
}

// Enters the subdirectory the top directory's entry in hand names, unless it
// is skipped (not walked into, too long, or excluded: traced). An entered
// subdirectory becomes the new top (true); anything else leaves the stack as
// it was (false), except that a spent budget ends the walk (`outOfTime`).
bool enterSubdirectory(const WalkConstants& walk, DirectoryStack& stack, bool& outOfTime) {
    CcLogWrapper* log = getCcLogFs();
    DirectoryState& state = stack.top();
    const platform::FindData& data = state.entry;
    const char16_t* name = data.fileName;
    if (isDotName(name) || (data.fileAttributes & platform::kAttributeReparsePoint) != 0 || state.recursive == 0) {
        return false;  // neither followed nor entered
    }
    const std::size_t nameLength = textLength(name);
    if (state.directoryLength + nameLength >= kMaxPath) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
        return false;
    }
    char16_t subdirectory[kMaxPath];
    std::memcpy(subdirectory, state.directory, state.directoryLength * sizeof(char16_t));
    std::memcpy(subdirectory + state.directoryLength, name, (nameLength + 1) * sizeof(char16_t));
    if (!walk.lists.exclusions().empty() && walk.lists.exclusionsCover(subdirectory, true)) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path '%S' excluded!\n", subdirectory);
        return false;
    }
    const auto elapsed = static_cast<std::int32_t>(platform::getTickCount() - state.startTick);
    const std::int32_t childBudget = state.budgetMs - elapsed;
    const std::uint8_t recursive = state.recursive;
    DirectoryState& child = stack.push();  // each state has a block of its own: `state` stays valid
    switch (enterDirectory(walk, child, subdirectory, state.directoryLength + nameLength, recursive, childBudget)) {
        case Entering::opened: return true;
        case Entering::skipped: break;
        case Entering::failed: state.subdirectoryFailed = true; break;
        case Entering::outOfTime: outOfTime = true; break;
    }
    stack.pop();
    return false;
}

// Handles the entry in hand of the top directory: a file is reported when
// the lists let it through (or gathered, to be reported with the files after
// it), a directory entered as enterSubdirectory says.
bool handleEntry(const WalkConstants& walk, FileColumns& columns, DirectoryStack& stack, FileGathering& gathering,
                 bool& outOfTime) {
    DirectoryState& state = stack.top();
    BatchChecksums* batch = gathering.batch.get();
    if (batch != nullptr && !batch->empty()) ++gathering.entriesSinceFirst;
    if ((state.entry.fileAttributes & platform::kAttributeDirectory) != 0) {
        // The subdirectory's files come before the later files of this one.
        if (state.recursive != 0 && !isDotName(state.entry.fileName)) {
            reportGatheredFiles(walk, columns, state, gathering);
        }
        return enterSubdirectory(walk, stack, outOfTime);
    }
    walk.counting.fileSeen();
    if (coversFile(walk.lists, state.coverage, state.entry.fileName, walk.caseSensitive)) {
        if (!walk.gathersFiles) {
            reportFile(walk, columns, state, state.entry);
            return false;
        }
        if (batch == nullptr) {
            gathering.batch = std::make_unique<BatchChecksums>();
            batch = gathering.batch.get();
        }
        if (batch->empty()) gathering.entriesSinceFirst = 1;
        batch->add() = state.entry;
    }
    // Each file opens while the listing still knows its status.
    if (batch != nullptr && (batch->full() || gathering.entriesSinceFirst >= platform::kListedFilesKnown)) {
        reportGatheredFiles(walk, columns, state, gathering);
    }
    return false;
}

// Walks the scan entry's directory and, when it is recursive, everything
// below it, depth first in listing order, as a recursive walk would.
int walkTree(const WalkConstants& walk, FileColumns& columns, const PathEntry& entry, std::int32_t timeBudgetMs) {
    const char16_t* text = entry.path.text() != nullptr ? entry.path.text() : u"";
    DirectoryStack stack;
    switch (enterDirectory(walk, stack.push(), text, textLength(text), entry.path.recursive(), timeBudgetMs)) {
        case Entering::opened: break;
        case Entering::skipped: return kWalkDone;
        case Entering::failed: return kWalkListingFailed;
        case Entering::outOfTime: return kWalkOutOfTime;
    }
    FileGathering gathering;
    CcLogWrapper* log = getCcLogFs();
    for (;;) {
        // A pause point for every entry, so that the host's CPU allowance
        // holds over walks that compute no checksum too.
        CpuThreshold::doIteration();
        bool outOfTime = false;
        if (handleEntry(walk, columns, stack, gathering, outOfTime)) continue;  // the subdirectory's first entry is next
        if (outOfTime) return kWalkOutOfTime;

        // The next entry of the top directory; a directory whose listing
        // ends is left, and its parent goes on.
        for (;;) {
            DirectoryState& state = stack.top();
            if (platform::findNextFile(state.listing, &state.entry)) break;
            const std::uint32_t error = platform::getLastError();
            reportGatheredFiles(walk, columns, state, gathering);
            int result = state.subdirectoryFailed ? kWalkListingFailed : kWalkDone;
            if (error != platform::kErrorNoMoreFiles) {
                log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - FindNextFile error. Error is %u\n", error);
                result = kWalkListingFailed;
            }
            // A failed listing below does not end this walk; the entry reports it at the end.
            if (stack.depth() == 1) {
                stack.pop();
                return result;
            }
            if (result == kWalkListingFailed) stack.parentOfTop().subdirectoryFailed = true;
            stack.pop();
        }
    }
}

}  // namespace

int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
            std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures,
            std::uint32_t digestRequest) {
    WalkCounting counting;
    const WalkConstants walk(visitor, *columns, lists, caseSensitive, signatures, isFatFileSystem(entry->drive),
                             digestRequest, counting);
    FileColumns fileColumns(*columns);
    return walkTree(walk, fileColumns, *entry, timeBudgetMs);
}

int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const WalkLists& lists,
             std::uint8_t caseSensitive, std::int32_t timeBudgetMs, const SignatureIndex* signatures,
             std::uint32_t digestRequest) {
    CcLogWrapper* log = getCcLogFs();
    char16_t* text = entry->path.mutableText();
    if (text != nullptr && !lists.exclusions().empty() && lists.exclusionsCover(text, entry->path.recursive() == 1)) {
        log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - path '%S' excluded!\n", text);
        return kWalkDone;
    }
    if (text == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fs_isValidPath", "fs_isValidPath - path name specified is null\n");
    } else if (isBareDriveRoot(text)) {
        return fs_scan(visitor, columns, entry, lists, caseSensitive, timeBudgetMs, signatures, digestRequest);
    } else {
        const std::size_t length = textLength(text);
        if (length > 0 && text[length - 1] == u'\\') text[length - 1] = 0;
        platform::FindData data;
        platform::FindHandle found = platform::findFirstFile(text, &data);
        if (found == nullptr) {
            const std::uint32_t error = platform::getLastError();
            log->traceMAX(__LINE__, kUnit, "fs_isValidPath",
                          "fs_isValidPath - invalid file handle. Error %u opening '%S' path\n", error, text);
            // The check could not be made for lack of descriptors or memory:
            // the directory is not known to be no directory, and its walk
            // counts as a listing that failed, with the walk's own trace.
            const std::size_t checked = textLength(text);
            if (platform::isOutOfResources(error) && checked > 0 && checked < kMaxPath - 2) {
                char16_t pattern[kMaxPath];
                std::memcpy(pattern, text, checked * sizeof(char16_t));
                pattern[checked] = u'\\';
                pattern[checked + 1] = u'*';
                pattern[checked + 2] = 0;
                traceOutOfResources(error, pattern);
                return kWalkListingFailed;
            }
        } else {
            platform::findClose(found);
            if ((data.fileAttributes & platform::kAttributeDirectory) != 0 &&
                (data.fileAttributes & platform::kAttributeReparsePoint) == 0) {
                return fs_scan(visitor, columns, entry, lists, caseSensitive, timeBudgetMs, signatures, digestRequest);
            }
        }
    }
    log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - '%S' is a symbolic link or is not a directory!\n", text);
    return kWalkDone;
}

}  // namespace fscommon
