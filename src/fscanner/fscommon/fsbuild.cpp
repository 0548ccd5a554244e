/*
 * Walks the directories below one path entry and hands the visitor each file that passes the
 * include and exclusion lists, the column verdict and the signature lists. fs_build() checks the
 * starting path, fs_scan() sets up the state shared by the whole walk, and scanDirectory() calls
 * itself for subdirectories with what is left of the time budget. reportFile() writes a file's
 * values into the shared columns before it asks for the verdict, so the walk has to handle one
 * file at a time.
 */
#include "fscommon/fsbuild.h"

#include <cstring>

#include "fs/fs_fileinfo.h"
#include "fscanner/fsfileinfo.h"
#include "fscommon/columnset.h"
#include "fscommon/filechecksums.h"
#include "fscommon/filecoverage.h"
#include "fscommon/signatureindex.h"
#include "fscommon/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/fsbuild";
constexpr std::size_t kMaxPath = platform::kMaxPath;

// Column-mask bits of the three checksums.
constexpr std::uint32_t kMaskMd5 = 0x20;
constexpr std::uint32_t kMaskCrc32 = 0x40;
constexpr std::uint32_t kMaskQ32 = 0x80;

// What stays the same for the whole walk of one scan entry.
struct Walk {
    Walk(FsFileVisitor* visitor, ColumnSet* columns, const std::vector<FsPath>& includes,
         const std::vector<FsPath>& exclusions, std::uint8_t caseSensitive, const SignatureIndex* signatures)
        : visitor(visitor),
          columns(columns),
          includes(includes),
          exclusions(exclusions),
          caseSensitive(caseSensitive != 0),
          signatures(signatures),
          includeNames(includes),
          exclusionNames(exclusions) {
        fileName = columns->column(Column::fileName);
        shortFileName = columns->column(Column::shortFileName);
        size = columns->column(Column::size);
        attr = columns->column(Column::attr);
        md5 = columns->column(Column::md5);
        crc32 = columns->column(Column::crc32);
        q32 = columns->column(Column::q32);
        // Each checksum column in the mask adds its bit to the request; with no bit set,
        // reportFile() reads no file contents for checksums.
        const std::uint32_t mask = columns->columnMask();
        if ((mask & kMaskCrc32) != 0) checksumRequest |= kChecksumCrc32;
        if ((mask & kMaskQ32) != 0) checksumRequest |= kChecksumQ32;
        if ((mask & kMaskMd5) != 0) checksumRequest |= kChecksumMd5;
        signatureLists = columns->signatureLists();
        // The checksum columns hold the same values for every file, and
        // nothing but the walker writes a column: set them once.
        setText(md5, u"0");
        setInt32(crc32, 0);
        setInt32(q32, 0);
    }

    // Times of files on FAT volumes are left to the lazy status record.
    bool fatVolume = false;
    // Whether SHORTFILENAME holds a name (else it is empty, as Linux always leaves it).
    bool shortNameStored = true;

    FsFileVisitor* visitor;
    ColumnSet* columns;
    // Both lists are held by reference and must outlive the walk.
    const std::vector<FsPath>& includes;
    const std::vector<FsPath>& exclusions;
    bool caseSensitive;
    const SignatureIndex* signatures;
    const FsSignatureLists* signatureLists = nullptr;
    std::uint32_t checksumRequest = 0;
    FileNamePatterns includeNames;
    FileNamePatterns exclusionNames;
    Field* fileName;
    Field* shortFileName;
    Field* size;
    Field* attr;
    Field* md5;
    Field* crc32;
    Field* q32;
};

// Closes a listing on every way out of its directory, an allocation failure
// passing through included.
struct ListingCloser {
    platform::FindHandle handle;
    ~ListingCloser() { platform::findClose(handle); }
};

// Matches "." and ".." but not a name such as ".git". Following these two would send the recursion
// back into the same directory or its parent.
bool isDotName(const char16_t* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

bool isFatFileSystem(const DriveInfo& drive) {
    // Only the first three characters count, so "fat32" matches and "exfat" does not.
    return drive.fileSystem() != nullptr && compareN(drive.fileSystem(), u"fat", 3, false) == 0;
}

bool isBareDriveRoot(const char16_t* text) {
    // True for a text like "C:\" and nothing longer. The tests run left to right and stop at the
    // terminator, so a shorter text is not read past its end.
    return text[0] != 0 && text[1] == u':' && text[2] == u'\\' && text[3] == 0;
}

// Everything the walker does with one file of a directory it reports from.
void reportFile(Walk& walk, const char16_t* directory, std::size_t directoryLength,
                const platform::FindData& data, FsFileInfoImpl& info, FileChecksums& checksums) {
    // The same info object serves every file of a directory, so the previous file's marks are
    // cleared before new values go in.
    info.clearValidMask();
    // The path is set for the first file and then kept while it matches. The comparison includes
    // the terminator, so a longer path with the same beginning does not pass as equal.
    if (info.path == nullptr || std::memcmp(info.path, directory, (directoryLength + 1) * sizeof(char16_t)) != 0) {
        info.setPath(directory);
    }
    info.setName(data.fileName);
    if (!walk.fatVolume) {
        info.setCreationTime(fileTimeToUnix(data.creationTime));
        info.setAccessTime(fileTimeToUnix(data.lastAccessTime));
        info.setModifyTime(fileTimeToUnix(data.lastWriteTime));
    }
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 0 give 4294967296 bytes.
    info.setSize(static_cast<std::int64_t>((static_cast<std::uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow));
    info.setAttributes(attributesFromFindData(data));

    if (walk.checksumRequest != 0) {
        checksums.request |= walk.checksumRequest;
        // The directory (at most 259 characters) and the name (at most 259).
        char16_t fullName[2 * kMaxPath];
        const std::size_t nameLength = textLength(data.fileName);
        std::memcpy(fullName, directory, directoryLength * sizeof(char16_t));
        // The directory already ends in a backslash, so the name follows directly and brings the
        // terminator along.
        std::memcpy(fullName + directoryLength, data.fileName, (nameLength + 1) * sizeof(char16_t));
        computeChecksums(checksums, fullName);
    }

    // Filling the columns is skipped when the verdict does not depend on them; otherwise it must
    // happen before verdict() is called below.
    if (!walk.columns->verdictIgnoresColumns()) {
        setText(walk.fileName, data.fileName);
        // The flag starts out true, so the first file writes the column even without a short name.
        // After that, a run of files without one leaves the empty column alone.
        if (walk.shortNameStored || data.alternateFileName[0] != 0) {
            setText(walk.shortFileName, data.alternateFileName);
            walk.shortNameStored = data.alternateFileName[0] != 0;
        }
        setInt64(walk.size, info.getSize());
        setInt32(walk.attr, info.getAttributes());
    }

    // Any verdict other than exactly 1 drops the file.
    if (walk.columns->verdict() != 1) return;
    // Without signature lists the verdict alone decides. With them, the index is used if the
    // caller supplied one, else the lists are searched directly.
    if (walk.signatureLists != nullptr) {
        const bool matched = walk.signatures != nullptr ? walk.signatures->matches(checksums)
                                                        : matchSignatures(*walk.signatureLists, checksums);
        if (!matched) return;
    }
    // The next file overwrites info, and it is destroyed when the directory is finished, so a
    // visitor must copy whatever it wants to keep.
    walk.visitor->visitFile(&info);
}

int scanDirectory(Walk& walk, PathEntry& entry, std::int32_t timeBudgetMs) {
    CcLogWrapper* log = getCcLogFs();
    const FsPath path(entry.path);
    FsFileInfoImpl info;
    FileChecksums checksums{};
    checksums.ok = 0;
    checksums.request = 0;

    // The budget is checked only on entering a directory; the files of a listing already under way
    // are still handled after it has run out.
    if (timeBudgetMs < 1) return kWalkOutOfTime;

    const char16_t* text = path.text() != nullptr ? path.text() : u"";
    const std::size_t textLen = textLength(text);
    // The limit leaves room for what is appended below: at kMaxPath - 3 characters, the backslash,
    // the "*" and the terminator fill the pattern buffer exactly.
    if (textLen >= kMaxPath - 2) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
        return kWalkDone;
    }
    char16_t directory[kMaxPath];
    std::memcpy(directory, text, textLen * sizeof(char16_t));
    std::size_t directoryLength = textLen;
    if (directoryLength == 0 || directory[directoryLength - 1] != u'\\') directory[directoryLength++] = u'\\';
    directory[directoryLength] = 0;
    char16_t pattern[kMaxPath];
    std::memcpy(pattern, directory, directoryLength * sizeof(char16_t));
    pattern[directoryLength] = u'*';
    pattern[directoryLength + 1] = 0;

    platform::FindData data;
    platform::FindHandle listing = platform::findFirstFile(pattern, &data);
    if (listing == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - invalid file handle. Error %u opening '%S' path\n",
                      platform::getLastError(), pattern);
        // A directory that cannot be opened counts as done, so the walk goes on with its siblings;
        // only an error in the middle of a listing is passed up as kWalkListingFailed.
        return kWalkDone;
    }
    const ListingCloser closer{listing};
    log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - opening '%S' path", pattern);
    const std::uint32_t startTick = platform::getTickCount();

    // Whether the lists cover this directory, and the file-name patterns that apply in it.
    const bool includeHit = walk.includes.empty() || isExcludedPath(text, walk.includes, walk.caseSensitive, false);
    // Empty lists mean opposite things: no includes covers every directory, no exclusions excludes
    // none.
    const bool excludeHit = !walk.exclusions.empty() && isExcludedPath(text, walk.exclusions, walk.caseSensitive, false);
    std::vector<std::uint32_t> includeNames, exclusionNames;
    // Name patterns are selected only where the lists do not already settle the whole directory.
    if (!includeHit) walk.includeNames.selectFor(text, walk.caseSensitive, includeNames);
    if (!excludeHit) walk.exclusionNames.selectFor(text, walk.caseSensitive, exclusionNames);
    // When this is false the listing is still read to the end, since a subdirectory may be covered
    // by an include of its own.
    const bool filesPossible = !excludeHit && (includeHit || !includeNames.empty());

    int result = kWalkDone;
    bool subdirectoryFailed = false;
    for (;;) {
        // A pause point for every entry, so that the host's CPU allowance
        // holds over walks that compute no checksum too.
        CpuThreshold::doIteration();
        if ((data.fileAttributes & platform::kAttributeDirectory) != 0) {
            const char16_t* name = data.fileName;
            // Directories that are reparse points are not entered, as a link could lead back up
            // the tree and make the walk endless.
            const bool skip = isDotName(name) || (data.fileAttributes & platform::kAttributeReparsePoint) != 0 ||
                              entry.path.recursive() == 0;
            const std::size_t nameLength = skip ? 0 : textLength(name);
            if (skip) {
                // neither followed nor entered
            } else if (directoryLength + nameLength >= kMaxPath) {
                log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path too long\n");
            } else {
                // The sum is below kMaxPath, which leaves room for the terminator. The recursive
                // call applies its own, slightly tighter limit.
                char16_t subdirectory[kMaxPath];
                std::memcpy(subdirectory, directory, directoryLength * sizeof(char16_t));
                std::memcpy(subdirectory + directoryLength, name, (nameLength + 1) * sizeof(char16_t));
                // Tested before descending, so an excluded directory takes everything below it out
                // of the walk.
                if (!walk.exclusions.empty() &&
                    isExcludedPath(subdirectory, walk.exclusions, walk.caseSensitive, true)) {
                    log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - path '%S' excluded!\n", subdirectory);
                } else {
                    // The unsigned difference stays right when the tick counter wraps: from
                    // 0xFFFFFFF0 to 0x10 is 32 ms. With a budget of 5000 and 1200 elapsed, the
                    // child gets 3800; with 5000 elapsed it gets 0 and returns at once.
                    const auto elapsed = static_cast<std::int32_t>(platform::getTickCount() - startTick);
                    PathEntry child{FsPath(subdirectory, entry.path.recursive()), entry.drive};
                    const int childResult = scanDirectory(walk, child, timeBudgetMs - elapsed);
                    if (childResult == kWalkOutOfTime) {
                        // Each level above breaks off in the same way, so running out of time ends
                        // the whole walk.
                        result = kWalkOutOfTime;
                        break;
                    }
                    // A failed listing below does not end this walk; the entry reports it at the end.
                    if (childResult == kWalkListingFailed) subdirectoryFailed = true;
                }
            }
        } else if (filesPossible) {
            const bool included = includeHit || walk.includeNames.matches(includeNames, data.fileName, walk.caseSensitive);
            // An exclusion wins over an include when a name matches both.
            const bool excluded = walk.exclusionNames.matches(exclusionNames, data.fileName, walk.caseSensitive);
            if (included && !excluded) reportFile(walk, directory, directoryLength, data, info, checksums);
        }

        if (!platform::findNextFile(listing, &data)) {
            // Read right after the failed call, before tracing could change it. Running out of
            // files is the normal end of a listing and no error.
            const std::uint32_t error = platform::getLastError();
            if (error != platform::kErrorNoMoreFiles) {
                log->traceMAX(__LINE__, kUnit, "fs_scan", "::fs_scan - FindNextFile error. Error is %u\n", error);
                result = kWalkListingFailed;
            }
            break;
        }
    }
    // Running out of time takes precedence over a failed listing further down.
    if (result == kWalkDone && subdirectoryFailed) result = kWalkListingFailed;
    return result;
}

}  // namespace

int fs_scan(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const std::vector<FsPath>& includes,
            const std::vector<FsPath>& exclusions, std::uint8_t caseSensitive, std::int32_t timeBudgetMs,
            const SignatureIndex* signatures) {
    Walk walk(visitor, columns, includes, exclusions, caseSensitive, signatures);
    // Decided once from the entry's drive and applied to every directory below; it must be set
    // before the scan, because reportFile() reads it.
    walk.fatVolume = isFatFileSystem(entry->drive);
    return scanDirectory(walk, *entry, timeBudgetMs);
}

// Checks the starting path and then scans it. An excluded or unusable path returns kWalkDone like
// a finished walk, so only the log tells the difference.
int fs_build(FsFileVisitor* visitor, ColumnSet* columns, PathEntry* entry, const std::vector<FsPath>& includes,
             const std::vector<FsPath>& exclusions, std::uint8_t caseSensitive, std::int32_t timeBudgetMs,
             const SignatureIndex* signatures) {
    CcLogWrapper* log = getCcLogFs();
    char16_t* text = entry->path.mutableText();
    if (text != nullptr && !exclusions.empty() &&
        isExcludedPath(text, exclusions, caseSensitive != 0, entry->path.recursive() == 1)) {
        log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - path '%S' excluded!\n", text);
        return kWalkDone;
    }
    if (text == nullptr) {
        log->traceMAX(__LINE__, kUnit, "fs_isValidPath", "fs_isValidPath - path name specified is null\n");
    } else if (isBareDriveRoot(text)) {
        // A drive root skips the trimming and lookup below: without its backslash, "C:" would mean
        // the current directory of that drive.
        return fs_scan(visitor, columns, entry, includes, exclusions, caseSensitive, timeBudgetMs, signatures);
    } else {
        const std::size_t length = textLength(text);
        // One trailing backslash is cut because the lookup needs the directory's plain name. This
        // changes the entry's own text, and scanDirectory() adds the backslash again in its local
        // copy.
        if (length > 0 && text[length - 1] == u'\\') text[length - 1] = 0;
        platform::FindData data;
        platform::FindHandle found = platform::findFirstFile(text, &data);
        if (found == nullptr) {
            log->traceMAX(__LINE__, kUnit, "fs_isValidPath",
                          "fs_isValidPath - invalid file handle. Error %u opening '%S' path\n",
                          platform::getLastError(), text);
        } else {
            platform::findClose(found);
            // The starting path must meet the same condition as subdirectories do: a real
            // directory, not a reparse point.
            if ((data.fileAttributes & platform::kAttributeDirectory) != 0 &&
                (data.fileAttributes & platform::kAttributeReparsePoint) == 0) {
                return fs_scan(visitor, columns, entry, includes, exclusions, caseSensitive, timeBudgetMs, signatures);
            }
        }
    }
    log->traceMAX(__LINE__, kUnit, "fs_build", "::fs_build - '%S' is a symbolic link or is not a directory!\n", text);
    return kWalkDone;
}
