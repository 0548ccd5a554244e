#include "fscommon/scan/walksteps.h"

#include <cstring>

#include "fscanner/fsfileinfo.h"
#include "fscommon/fileinfo/fs_fileinfo.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/scancounters.h"
#include "fscommon/scan/signatureindex.h"
#include "fscommon/scan/visitedfile.h"
#include "fscommon/text/texthelper.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

// The file status the listings opened in its scope give (the thread's
// setting put back when it ends, also by an allocation failure).
class ListingsFileStatus {
public:
    explicit ListingsFileStatus(bool needed) : previous_(platform::setNewListingsFileStatus(needed)) {}
    ~ListingsFileStatus() { platform::setNewListingsFileStatus(previous_); }
    ListingsFileStatus(const ListingsFileStatus&) = delete;
    ListingsFileStatus& operator=(const ListingsFileStatus&) = delete;

private:
    bool previous_;
};

// The walker's unit, whichever walk takes the step.
constexpr const char* kUnit = "src/fscanner/fscommon/fsbuild";
constexpr std::size_t kMaxPath = platform::kMaxPath;

// The errors of a path that is not there.
bool isMissing(std::uint32_t error) {
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

// The tests run left to right and stop at the first mismatch, so a text shorter than three
// characters is not read past its terminator.
bool isBareDriveRoot(const char16_t* text) {
    return text[0] != 0 && text[1] == u':' && text[2] == u'\\' && text[3] == 0;
}

// Whether `text` is `other`, which has `length` characters; reads no
// further than the end of either.
bool sameText(const char16_t* text, const char16_t* other, std::size_t length) {
    // The bound includes the terminator: against "C:\", the text "C:\a\" agrees for three
    // characters and differs at index 3.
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

}  // namespace

bool isDotName(const char16_t* name) { return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)); }

// Compares the first three characters only, so "fat32" counts as FAT while "exfat" does not.
bool isFatFileSystem(const DriveInfo& drive) {
    return drive.fileSystem() != nullptr && compareN(drive.fileSystem(), u"fat", 3, false) == 0;
}

Entering openListing(DirectoryState& state, const char16_t* text, std::size_t length,
                     const platform::ListedEntry* beneath, DescriptorWait* descriptors, const EntryProblems* problems) {
    CcLogWrapper* log = getCcLogFs();
    if (length >= kMaxPath - 2) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
        if (problems != nullptr) problems->tooLong(text, length);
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

    state.listing = openWaitingForDescriptors(descriptors, [&] {
        return beneath != nullptr ? platform::findFirstFileBeneath(*beneath, &state.entry)
                                  : platform::findFirstFile(pattern, &state.entry);
    });
    state.filesBase = state.listing;
    state.filesBaseLength = directoryLength;
    if (state.listing == nullptr) {
        const std::uint32_t error = platform::getLastError();
        // Listed for every name, a directory that is there gives at least
        // "." and "..", except a drive root, which has neither: one with
        // nothing in it is empty, not missing.
        if (error == platform::kErrorFileNotFound) {
            log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - opening '%S' path", pattern);
            if (problems != nullptr) problems->opened(text, length);
            state.startTick = platform::getTickCount();
            return Entering::opened;
        }
        if (platform::isOutOfResources(error)) {
            traceOutOfResources(error, pattern);
            if (problems != nullptr) problems->notOpened(text, length, error, false);
            return Entering::failed;
        }
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - invalid file handle. Error %u opening '%S' path\n",
                      error, pattern);
        if (problems != nullptr) problems->notOpened(text, length, error, isMissing(error));
        return Entering::skipped;
    }
    log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - opening '%S' path", pattern);
    if (problems != nullptr) problems->opened(text, length);
    state.startTick = platform::getTickCount();
    return Entering::opened;
}

Entering enterDirectory(const WalkConstants& walk, DirectoryState& state, const char16_t* text, std::size_t length,
                        std::uint8_t recursive, std::int32_t timeBudgetMs, const platform::ListedEntry* beneath) {
    if (timeBudgetMs < 1) return Entering::outOfTime;
    Entering opened;
    {
        const ListingsFileStatus status(walk.filesNeedStatus());
        opened = openListing(state, text, length, beneath, walk.descriptors, walk.problems);
    }
    if (opened != Entering::opened) return opened;
    walk.counting->directoryEntered(state.directory, state.directoryLength);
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

void fillInfo(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data) {
    FsFileInfoImpl& info = state.info;
    info.clearValidMask();
    // The path is set anew only when it is not this directory's already (the
    // state may come from another directory at this depth).
    if (info.path == nullptr || !sameText(info.path, state.directory, state.directoryLength)) {
        info.setPath(state.directory);
    }
    info.setName(data.fileName);
    const bool statusKnown = (data.unknownParts & platform::kUnknownStatus) == 0;
    if (!walk.fatVolume && statusKnown) {
        info.setCreationTime(fileTimeToUnix(data.creationTime));
        info.setAccessTime(fileTimeToUnix(data.lastAccessTime));
        info.setModifyTime(fileTimeToUnix(data.lastWriteTime));
    }
    if (statusKnown) {
        info.setSize(static_cast<std::int64_t>(platform::listedSize(data)));
    }
    if ((data.unknownParts & platform::kUnknownKind) == 0) info.setAttributes(attributesFromFindData(data));
}

bool FileSelector::keeps(const FsFileInfo& info, platform::NodeKind kind) const {
    return function == nullptr || function(context, &info, fileKindOf(kind)) != 0;
}

bool judgeFile(const WalkConstants& walk, FileColumns& columns, DirectoryState& state, const platform::FindData& data) {
    fillInfo(walk, state, data);
    FsFileInfoImpl& info = state.info;
    if (!columns.set.verdictIgnoresColumns()) {
        setText(columns.fileName, data.fileName);
        if (columns.shortNameStored || data.alternateFileName[0] != 0) {
            setText(columns.shortFileName, data.alternateFileName);
            columns.shortNameStored = data.alternateFileName[0] != 0;
        }
        // Where no status is wanted the filter names neither column, and
        // asking the record for them would read the status after all.
        if (walk.filesNeedStatus()) {
            setInt64(columns.size, info.getSize());
            setInt32(columns.attr, info.getAttributes());
        }
    }
    if (columns.set.verdict() != 1) return false;
    return walk.selector == nullptr || walk.selector->keeps(info, data.kind);
}

void deliverFile(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data, int checksumResult) {
    const FileChecksums& checksums = state.checksums;
    // A file the filter kept whose digests could not be computed: the host hears of it, reported or not.
    if (checksumResult != kChecksumsDone && checksums.request != 0 && walk.problems != nullptr) {
        walk.problems->fileNotRead(state.directory, state.directoryLength, data.fileName, checksumResult,
                                   checksums.openError);
    }
    if (walk.signatureLists != nullptr) {
        const bool matched = walk.signatures != nullptr ? walk.signatures->matches(checksums)
                                                        : matchSignatures(*walk.signatureLists, checksums);
        if (!matched) return;
    }
    // What FsFileInfo does not carry, for the host to ask during the call.
    const VisitedFile visited{&checksums, checksumResult, data.kind};
    const VisitedFileScope visiting(visited);
    walk.visitor->visitFile(&state.info);
}

void readAndDeliverFile(const WalkConstants& walk, DirectoryState& state, const platform::FindData& data) {
    FileChecksums& checksums = state.checksums;
    int checksumResult = kChecksumsDone;
    if (walk.checksumRequest != 0) {
        checksums.request |= walk.checksumRequest;
        char16_t fullName[kFullNameUnits];
        joinFileName(fullName, state.directory, state.directoryLength, data.fileName);
        checksumResult = computeListedChecksums(
            checksums, platform::ListedEntry{state.filesBase, fullName, state.filesBaseLength, &data},
            walk.descriptors);
    }
    deliverFile(walk, state, data, checksumResult);
}

namespace {

// Takes the walk's objects through the batch's untyped context pointer. It holds references only
// and lives on the stack of reportGatheredFiles, so it is good only while that call runs.
struct GatheredReport {
    const WalkConstants& walk;
    FileColumns& columns;
    DirectoryState& state;
};

// One gathered file (the filter kept it when it was gathered), its checksums
// done: as readAndDeliverFile would have it, into the directory's record (a file that
// could not be opened keeps the values before it, as computeChecksums leaves
// them), then its information filled again and the rest.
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
        checksums.openError = file.checksums.openError;
    }
    fillInfo(report.walk, report.state, file.entry);
    deliverFile(report.walk, report.state, file.entry, file.result);
}

}  // namespace

void gatherFile(FileGathering& gathering, const platform::FindData& entry) {
    if (gathering.batch == nullptr) gathering.batch = std::make_unique<BatchChecksums>();
    gathering.batch->add() = entry;
}

namespace {

// Whether the gathered files are better read one by one: a file alone, or
// two that are not small (a wide lane runs each of a few busy lanes at less
// than half the one-stream rate; small files gain from being read together).
bool fewForTheLanes(const BatchChecksums& batch) {
    if (batch.size() == 1) return true;
    if (batch.size() > 2) return false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (platform::listedSize(batch.entry(i)) <= BatchChecksums::kWholeFileBytes) return false;
    }
    return true;
}

}  // namespace

void reportGatheredFiles(const WalkConstants& walk, FileColumns& columns, DirectoryState& state,
                         FileGathering& gathering) {
    if (!gathering.batch || gathering.batch->empty()) return;
    if (fewForTheLanes(*gathering.batch)) {
        // The one-file engine, file after file: faster than the lanes for
        // one or two big files, where its MD5 and SHA-256 run interleaved.
        for (std::size_t i = 0; i < gathering.batch->size(); ++i) {
            fillInfo(walk, state, gathering.batch->entry(i));
            readAndDeliverFile(walk, state, gathering.batch->entry(i));
        }
        gathering.batch->clear();
        return;
    }
    GatheredReport report{walk, columns, state};
    gathering.batch->run(walk.checksumRequest, state.directory, state.directoryLength, state.filesBase,
                         state.filesBaseLength, walk.descriptors, &reportGathered, &report);
}

bool subdirectoryToEnter(const WalkConstants& walk, const DirectoryState& state, char16_t* subdirectory,
                         std::size_t& length) {
    CcLogWrapper* log = getCcLogFs();
    const platform::FindData& data = state.entry;
    const char16_t* name = data.fileName;
    if (isDotName(name) || (data.fileAttributes & platform::kAttributeReparsePoint) != 0 || state.recursive == 0) {
        return false;  // neither followed nor entered
    }
    const std::size_t nameLength = textLength(name);
    if (state.directoryLength + nameLength >= kMaxPath) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
        if (walk.problems != nullptr) walk.problems->tooLong(state.directory, state.directoryLength, name);
        return false;
    }
    std::memcpy(subdirectory, state.directory, state.directoryLength * sizeof(char16_t));
    std::memcpy(subdirectory + state.directoryLength, name, (nameLength + 1) * sizeof(char16_t));
    if (!walk.lists.exclusions().empty() && walk.lists.exclusionsCover(subdirectory, true)) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path '%S' excluded!\n", subdirectory);
        if (walk.problems != nullptr) walk.problems->excluded(subdirectory, state.directoryLength + nameLength);
        return false;
    }
    length = state.directoryLength + nameLength;
    return true;
}

void traceListingFailed(std::uint32_t error) {
    getCcLogFs()->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - FindNextFile error. Error is %u\n", error);
}

EntryCheck checkScanEntry(PathEntry* entry, const WalkLists& lists, const EntryProblems* problems) {
    CcLogWrapper* log = getCcLogFs();
    char16_t* text = entry->path.mutableText();
    if (text != nullptr && !lists.exclusions().empty() && lists.exclusionsCover(text, entry->path.recursive() == 1)) {
        log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - path '%S' excluded!\n", text);
        if (problems != nullptr) problems->excluded(text, textLength(text));
        return EntryCheck::done;
    }
    if (text == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fs_isValidPath", "fs_isValidPath - path name specified is null\n");
    } else if (isBareDriveRoot(text)) {
        return EntryCheck::walk;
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
                if (problems != nullptr) problems->notOpened(text, checked, error, false);
                return EntryCheck::listingFailed;
            }
            if (problems != nullptr) problems->notOpened(text, checked, error, isMissing(error));
        } else {
            platform::findClose(found);
            if ((data.fileAttributes & platform::kAttributeDirectory) != 0 &&
                (data.fileAttributes & platform::kAttributeReparsePoint) == 0) {
                return EntryCheck::walk;
            }
            if (problems != nullptr) problems->notADirectory(text);
        }
    }
    log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - '%S' is a symbolic link or is not a directory!\n", text);
    return EntryCheck::done;
}

}  // namespace fscommon
