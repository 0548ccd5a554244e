// The path resolver: query path texts (media keywords, drive forms, folder
// variables, wildcards) to search directories and patterns on concrete drives.
#include <algorithm>

#include "fscommon/drives/drivehelper.h"
#include "fscommon/drives/driveinfo.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/paths/resolutionnotes.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

// Each call of the long pathResolver form works through one Resolution object, which holds the
// drive tables and the entries found so far. buildTables must run first, because isValidPath
// answers false for every path while the tables are empty. resolve then takes one query path at a
// time: it expands folder variables, splits off media and drive, completes the rest and puts the
// result on one or several drives. What resolves goes into two keyed maps, which drop repeats and
// fix the output order; most of what does not is kept in a pending list. finish comes last and
// once, since it filters these entries and moves them into the caller's lists.
constexpr const char* kUnit = "src/fscanner/fscommon/pathhelper";
constexpr std::size_t kBufferLength = kPathBufferLength;

struct Keyword {
    const char16_t* name;
    std::uint32_t mask;
};

// These stand before the :: of a query path and have no colon of their own; the drive keywords
// below carry one because splitDrive leaves the colon on the drive text.
constexpr Keyword kMediaKeywords[] = {{u"$local", kLocalDriveGroup},
                                      {u"$remote", kRemoteDriveGroup},
                                      {u"$all", kAllDrives},
                                      {u"$other", kOtherDriveGroup}};
constexpr Keyword kDriveKeywords[] = {{u"$local:", kLocalDriveGroup},
                                      {u"$remote:", kRemoteDriveGroup},
                                      {u"$all:", kAllDrives},
                                      {u"$other:", kOtherDriveGroup}};

// The mask of the keyword, case ignored; 0 when it is not in the table.
template <std::size_t N>
std::uint32_t keywordMask(const Keyword (&table)[N], const char16_t* text) {
    for (const Keyword& keyword : table) {
        if (compareNoCase(keyword.name, text) == 0) return keyword.mask;
    }
    return 0;
}

// Compares the whole mask, so a combination that equals none of the three cases falls back to
// $local. The keyword goes through the same table lookup in resolve as a typed one.
const char16_t* defaultMediaKeyword(std::uint32_t defaultMedia) {
    switch (defaultMedia) {
        case kRemoteDriveGroup: return u"$remote";
        case kOtherDriveGroup: return u"$other";
        case kAllDrives: return u"$all";
        default: return u"$local";
    }
}

const char16_t* firstColon(const char16_t* text) {
    for (; *text != 0; ++text) {
        if (*text == u':') return text;
    }
    return nullptr;
}

bool isWildcard(char16_t c) { return c == u'*' || c == u'?'; }

// What may follow the drive for a path to be put on drives. A text such as C:foo*.txt begins with
// neither a wildcard nor a backslash and therefore stays unresolved.
bool startsDispatchableRest(char16_t c) { return isWildcard(c) || c == u'\\'; }

// A working text of kBufferLength characters with its terminator. Changes that
// would not fit leave it unchanged and report false.
class Text {
public:
    bool assign(const char16_t* text) { return assign(text, textLength(text)); }
    bool assign(const char16_t* text, std::size_t count) {
        // The terminator needs a place too: 259 characters fit, 260 do not.
        if (count >= kBufferLength) return false;
        std::copy_n(text, count, units_);
        units_[count] = 0;
        return true;
    }
    bool append(const char16_t* text) {
        const std::size_t length = textLength(units_);
        const std::size_t count = textLength(text);
        if (length + count >= kBufferLength) return false;
        // The extra character is the terminator of `text`.
        std::copy_n(text, count + 1, units_ + length);
        return true;
    }
    // Closes a text a platform call wrote.
    void seal() { units_[kBufferLength - 1] = 0; }

    char16_t* data() { return units_; }
    const char16_t* c_str() const { return units_; }
    std::size_t length() const { return textLength(units_); }
    bool empty() const { return units_[0] == 0; }
    char16_t first() const { return units_[0]; }
    bool equals(const char16_t* text) const { return fsrecords::sameText(units_, text); }

private:
    char16_t units_[kBufferLength] = {};
};

// Root and rest joined by exactly one backslash.
bool joinRootAndRest(const char16_t* root, const char16_t* rest, Text& out) {
    if (root == nullptr || !out.assign(root)) return false;
    const std::size_t rootLength = out.length();
    const bool rootEndsWithBackslash = rootLength > 0 && root[rootLength - 1] == u'\\';
    const bool restStartsWithBackslash = rest[0] == u'\\';
    if (rootEndsWithBackslash && restStartsWithBackslash) return out.append(rest + 1);
    if (!rootEndsWithBackslash && !restStartsWithBackslash && !out.append(u"\\")) return false;
    return out.append(rest);
}

const char16_t* orEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

// The state of one query path while it resolves.
struct Work {
    // The whole path without its media part; `drive` and `rest` are its two halves, cut after the
    // first colon. Steps that change one have to keep the others in line, as takeRealPath does.
    Text pathName;
    Text drive;
    Text rest;
    std::uint8_t recursive = 0;
    std::uint32_t mediaMask = 0;
    // Set by addEntries alone; a path that still has false at the end of resolve becomes pending.
    bool resolved = false;
};

// One call of the resolver: the tables, the entries met so far, the steps.
class Resolution {
public:
    Resolution(PathHelper& helper, CcLogWrapper* log, const std::vector<DriveInfo>& drives, std::uint32_t defaultMedia,
               PathCase pathCase, bool namePatternsApart, ResolutionNotes* notes)
        : helper_(helper),
          log_(log),
          drives_(drives),
          defaultMedia_(defaultMedia),
          pathCase_(pathCase),
          namePatternsApart_(namePatternsApart),
          notes_(notes) {}

    void buildTables();
    void resolve(const FsPath& path, std::size_t index);
    void finish(const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths);

private:
    void splitDrive(Work& work);
    bool takeRealPath(Work& work);
    void resolveDriveKeyword(Work& work);
    void resolvePlainDrive(Work& work);
    void resolveDriveWildcard(Work& work);
    void resolveOneDrive(Work& work);
    void addEntries(Work& work, const DriveInfo& drive, const Text& pattern);
    void makePending(const Work& work);
    bool isValidPath(std::uint32_t mask, const char16_t* path) {
        return helper_.isValidPath(drivesByKey_, fileSystemNames_, mask, path);
    }
    void dump(const std::vector<PathEntry>& entries, const char* format);
    void insertEntry(std::map<std::u16string, PathEntry, KeyOrder>& table, PathEntry entry);

    PathHelper& helper_;
    CcLogWrapper* log_;
    // Held by reference, as is the helper, so the caller's list has to stay unchanged while the
    // object lives; it lives within one pathResolver call.
    const std::vector<DriveInfo>& drives_;
    std::uint32_t defaultMedia_;
    PathCase pathCase_;
    bool namePatternsApart_;
    PathHelper::DrivesByKey drivesByKey_;
    PathHelper::FileSystemNames fileSystemNames_;
    // Ordered maps, so finish hands the entries out in key order whatever the order of the query.
    std::map<std::u16string, PathEntry, KeyOrder> parentEntries_;
    std::map<std::u16string, PathEntry, KeyOrder> patternEntries_;
    // A plain list: it keeps query order, and repeats stay in it.
    std::vector<PathEntry> pendingEntries_;
    ResolutionNotes* notes_;
    // Points into the vector behind notes_, which is sized before the first path and must not grow
    // while paths resolve.
    PathNote* note_ = nullptr;  // of the path being resolved, when notes are kept
};

// Keeps the first entry of a key; it becomes recursive when the new one is.
void Resolution::insertEntry(std::map<std::u16string, PathEntry, KeyOrder>& table, PathEntry entry) {
    // The key is made first because the entry is moved into the table below.
    std::u16string key = makeEntryKey(entry, pathCase_, namePatternsApart_);
    const auto position = table.find(key);
    if (position == table.end()) {
        table.emplace(std::move(key), std::move(entry));
    } else if (position->second.path.recursive() == 0 && entry.path.recursive() != 0) {
        // Only the flag is taken over; spelling and drive stay those of the first entry. C:\data
        // without recursion followed by C:\data with it leaves one recursive entry.
        position->second.path.setRecursive(entry.path.recursive());
    }
}

void Resolution::buildTables() {
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        if (i % static_cast<std::size_t>(CPU_THROTTLE_ITERATION_FACTOR_SMALL) == 0) CpuThreshold::doIteration();
        const DriveInfo& drive = drives_[i];
        // Without a root the key would consist of the file-system name alone.
        if (drive.root() == nullptr) continue;
        // emplace keeps the first drive when two have the same key.
        drivesByKey_.emplace(makeDriveKey(drive.root(), drive.fileSystem()), drive);
        // A drive without a file-system name adds an empty name, which isValidPath still tries;
        // its key is then the root alone.
        fileSystemNames_.insert(lowerAscii(orEmpty(drive.fileSystem())));
    }
}

void Resolution::resolve(const FsPath& path, std::size_t index) {
    note_ = notes_ != nullptr ? &(*notes_)[index] : nullptr;
    // A null text leaves no entry in any list, and its note keeps its initial values.
    if (path.text() == nullptr) return;
    Text expanded;
    const int expansion = helper_.expandFolderVariables(path.text(), expanded.data(), kBufferLength);
    // A path whose variables cannot be expanded ends here without becoming pending, so it does not
    // appear among the unresolved paths either; a note records the failure only when length is the
    // cause.
    if (expansion != 0) {
        // -2: it does not fit a path buffer once its variables are expanded.
        if (note_ != nullptr && (expansion == -2 || textLength(path.text()) >= kBufferLength)) {
            note_->stop = PathNote::Stop::tooLong;
        }
        return;
    }

    Work work;
    work.recursive = path.recursive();
    Text media;
    // $remote::C:\data splits into the media $remote and the path C:\data. Both parts are pieces
    // of `expanded`, so they fit their buffers and the results of assign need no test.
    if (const char16_t* separator = findText(expanded.c_str(), u"::")) {
        media.assign(expanded.c_str(), static_cast<std::size_t>(separator - expanded.c_str()));
        work.pathName.assign(separator + 2);
    } else {
        media.assign(defaultMediaKeyword(defaultMedia_));
        work.pathName.assign(expanded.c_str());
    }
    log_->traceMAX(__LINE__, kUnit, "pathResolver",
                   "PathHelper::pathResolver - NEXT path, media: '%S', pathName: '%S', recursive: '%s'\n",
                   media.c_str(), work.pathName.c_str(), work.recursive != 0 ? "true" : "false");

    // 0 means that the text before :: is no known media keyword; the path then becomes pending
    // without its media part.
    work.mediaMask = keywordMask(kMediaKeywords, media.c_str());
    if (note_ != nullptr) note_->mediaMask = work.mediaMask;
    if (work.mediaMask == 0) {
        if (note_ != nullptr) {
            note_->stop = PathNote::Stop::unknownMedia;
            note_->detail = media.c_str();
        }
        log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - media type ['%S'] not supported!\n",
                       media.c_str());
        makePending(work);
        return;
    }
    // The order matters: takeRealPath needs the drive split off, and the dispatch below looks at
    // the completed rest.
    splitDrive(work);
    // On false takeRealPath has not touched pathName, so the pending entry carries the path as it
    // was before completion.
    if (!takeRealPath(work)) {
        if (note_ != nullptr) note_->stop = PathNote::Stop::tooLong;
        makePending(work);
        return;
    }
    log_->traceMAX(__LINE__, kUnit, "pathResolver",
                   "PathHelper::pathResolver - pathName without driver: '%S', drive: '%S'\n", work.rest.c_str(),
                   work.drive.c_str());
    // A drive text that begins with $ is looked up as a keyword, and one that is not in the table
    // does not fall back to a plain drive.
    if (work.drive.first() == u'$') {
        resolveDriveKeyword(work);
    } else {
        resolvePlainDrive(work);
    }
    if (!work.resolved) makePending(work);
}

void Resolution::splitDrive(Work& work) {
    const char16_t* pathName = work.pathName.c_str();
    if (const char16_t* colon = firstColon(pathName)) {
        // The colon stays with the drive, since the keyword table and the ?: and *: tests expect
        // it: C:\a gives C: and \a. Without a colon the whole text is the rest.
        work.drive.assign(pathName, static_cast<std::size_t>(colon - pathName) + 1);
        work.rest.assign(colon + 1);
    } else {
        work.drive.assign(u"");
        work.rest.assign(pathName);
    }
}

// A rest without wildcards becomes its full path (relative parts completed
// against the current directory, . and .. resolved); the drive written in the
// path stays. False when drive and the new rest together do not fit.
bool Resolution::takeRealPath(Work& work) {
    Text real;
    // A rest with a wildcard is taken as typed, so . and .. in it stay.
    if (hasWildcard(work.rest.c_str())) {
        real = work.rest;
    } else {
        // When no full path can be had, the rest stays as typed and resolution goes on; true here
        // does not mean that the path was completed.
        if (platform::fullPath(real.data(), work.rest.c_str(), kBufferLength) == nullptr) return true;
        real.seal();
    }
    log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - real pathName is: '%S'\n",
                   real.c_str());
    // The full path may begin with the current directory's drive, which must not replace the typed
    // one. For D:\x\..\logs with the current directory on C:, the rest \x\..\logs becomes C:\logs,
    // is cut to \logs and ends as D:\logs.
    const char16_t* colon = firstColon(real.c_str());
    const char16_t* newRest = colon != nullptr ? colon + 1 : real.c_str();
    Text pathName;
    if (!work.drive.empty()) {
        // The new rest can be longer than the typed one; a drive of 2 characters with a rest of
        // 258 makes 260 and no longer fits.
        if (!pathName.assign(work.drive.c_str()) || !pathName.append(newRest)) return false;
    } else {
        pathName.assign(newRest);
    }
    work.pathName = pathName;
    work.rest.assign(newRest);
    return true;
}

// Puts the rest on every listed drive that the keyword and the media both admit, so one query path
// can give several entries.
void Resolution::resolveDriveKeyword(Work& work) {
    const std::uint32_t driveMask = keywordMask(kDriveKeywords, work.drive.c_str());
    if (driveMask == 0) {
        if (note_ != nullptr) {
            note_->stop = PathNote::Stop::unknownDriveKeyword;
            note_->detail = work.drive.c_str();
        }
        log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - drive type ['%S'] not supported!\n",
                       work.drive.c_str());
        return;
    }
    log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - '%S' received on path: '%S'\n",
                   work.drive.c_str(), work.rest.c_str());
    if (!startsDispatchableRest(work.rest.first()) || drives_.empty()) return;
    for (const DriveInfo& drive : drives_) {
        CpuThreshold::doIteration();
        // One and the same bit must be set in the drive's type, the drive keyword and the media.
        // If the two keywords share no bit, the path resolves on no drive.
        if ((drive.type() & driveMask & work.mediaMask) == 0) continue;
        Text pattern;
        // A pattern too long on this drive, or a drive without a root, costs this drive only; the
        // loop goes on with the next.
        if (!joinRootAndRest(drive.root(), work.rest.c_str(), pattern)) continue;
        // The media was tested above, so kAllDrives is enough here; what remains is whether the
        // text begins with a drive of the tables.
        if (isValidPath(kAllDrives, pattern.c_str())) addEntries(work, drive, pattern);
    }
}

// Handles a path with a typed drive, a drive wildcard or no drive at all. Without a drive, a
// leading backslash means the current drive and a leading wildcard means the drives of the media.
void Resolution::resolvePlainDrive(Work& work) {
    const char16_t first = work.rest.first();
    if (!startsDispatchableRest(first)) return;
    if (work.drive.empty() && first == u'\\') {
        // The drive of the current directory.
        Text current;
        if (platform::fullPath(current.data(), u".", kBufferLength) != nullptr) {
            current.seal();
            if (const char16_t* colon = firstColon(current.c_str())) {
                Text prefix;
                prefix.assign(current.c_str(), static_cast<std::size_t>(colon - current.c_str()) + 1);
                // Changes pathName and leaves `drive` empty, so the test for ?: below fails and
                // resolveOneDrive reads the drive from pathName.
                insertPrefix(prefix.c_str(), work.pathName.data(), kBufferLength);
            }
        }
    } else if (work.drive.empty() && isWildcard(first)) {
        // Both texts change: `drive` steers the branch below, while resolveDriveWildcard takes its
        // pattern from pathName. *.txt becomes ?:*.txt.
        work.drive.assign(u"?:");
        insertPrefix(u"?:", work.pathName.data(), kBufferLength);
    }
    log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - drive is '%S'\n", work.drive.c_str());
    if (work.drive.equals(u"?:") || work.drive.equals(u"*:")) {
        resolveDriveWildcard(work);
    } else {
        resolveOneDrive(work);
    }
}

// Makes one pattern per drive of the media by putting the drive's letter part in place of the
// wildcard. With ?:\logs\*.txt, a root on D: gives D:\logs\*.txt.
void Resolution::resolveDriveWildcard(Work& work) {
    log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - searchPath is '%S'\n",
                   work.pathName.c_str());
    if (drives_.empty()) return;
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        const DriveInfo& drive = drives_[i];
        log_->traceMAX(__LINE__, kUnit, "pathResolver",
                       "PathHelper::pathResolver - driveList[%d] is '%S', type: %d, fs: '%S'\n", static_cast<int>(i),
                       drive.root(), static_cast<int>(drive.type()), drive.fileSystem());
        CpuThreshold::doIteration();
        if ((drive.type() & work.mediaMask) == 0 || drive.root() == nullptr) continue;
        // Both texts are cut at their first colon, so anything after the colon of the root is left
        // out. A root without a colon cannot take the place of ?: and is passed over.
        const char16_t* rootColon = firstColon(drive.root());
        const char16_t* pathColon = firstColon(work.pathName.c_str());
        if (rootColon == nullptr || pathColon == nullptr) continue;
        Text pattern;
        if (!pattern.assign(drive.root(), static_cast<std::size_t>(rootColon - drive.root()) + 1) ||
            !pattern.append(pathColon + 1)) {
            continue;
        }
        if (isValidPath(work.mediaMask, pattern.c_str())) addEntries(work, drive, pattern);
    }
}

void Resolution::resolveOneDrive(Work& work) {
    Text searchPath;
    // The result is not tested: when it does not fit, searchPath is empty, no colon is found and
    // the path stays unresolved.
    buildSearchPath(work.pathName.c_str(), searchPath.data(), kBufferLength);
    const char16_t* colon = firstColon(searchPath.c_str());
    if (colon == nullptr) return;
    Text driveText;
    const std::size_t driveLength = static_cast<std::size_t>(colon - searchPath.c_str()) + 1;
    driveText.assign(searchPath.c_str(), driveLength);
    if (note_ != nullptr) note_->drive = driveText.c_str();
    // driveText ends with its colon: c:\data\*.txt looks for c:.
    const int index = DriveHelper::findDrive(drives_, driveText.c_str(), false);
    if (index < 0) {
        if (note_ != nullptr) {
            note_->stop = PathNote::Stop::noSuchDrive;
            note_->detail = driveText.c_str();
        }
        return;
    }
    const DriveInfo& drive = drives_[static_cast<std::size_t>(index)];
    // The drive's own spelling of its root in place of the typed one, so that
    // include and exclusion paths of one drive compare alike.
    Text pattern;
    // Copies as many characters of the root as the typed drive has, so the found root must be at
    // least that long. The pattern has the length of pathName and therefore fits: c:\data on a
    // drive with root C: becomes C:\data.
    pattern.assign(drive.root(), driveLength);
    pattern.append(work.pathName.c_str() + driveLength);
    if (isValidPath(work.mediaMask, pattern.c_str())) {
        addEntries(work, drive, pattern);
    } else if (note_ != nullptr && (drive.type() & work.mediaMask) == 0) {
        // isValidPath can also fail because no drive key fits the text; the note names the media
        // only when the drive's type really lies outside it.
        note_->stop = PathNote::Stop::notOfTheMedia;
        note_->detail = driveText.c_str();
    }
}

// Files one pattern on one drive twice: the directory to walk among the parents and the full
// pattern among the patterns. The two maps drop repeats separately, so many patterns can share one
// parent.
void Resolution::addEntries(Work& work, const DriveInfo& drive, const Text& pattern) {
    Text searchPath;
    buildSearchPath(pattern.c_str(), searchPath.data(), kBufferLength);
    const std::uint8_t parentRecursive = hasWildcard(pattern.c_str()) ? 1 : work.recursive;
    // Noted before repeats are dropped, so a directory that an earlier path already gave is still
    // listed for this path.
    if (note_ != nullptr) note_->directories.push_back(PathEntry{FsPath(searchPath.c_str(), parentRecursive), drive});
    insertEntry(parentEntries_, PathEntry{FsPath(searchPath.c_str(), parentRecursive), drive});
    insertEntry(patternEntries_, PathEntry{FsPath(pattern.c_str(), work.recursive), drive});
    work.resolved = true;
}

void Resolution::makePending(const Work& work) {
    // The drive stays empty, which marks the entry as not resolved.
    pendingEntries_.push_back(PathEntry{FsPath(work.pathName.c_str(), work.recursive), DriveInfo()});
}

void Resolution::finish(const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                        std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                        std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths) {
    for (auto& [key, entry] : patternEntries_) {
        CpuThreshold::doIteration();
        // An entry key begins with the path text, so its prefixes can be looked up like those of a
        // path. Patterns are not tested against the excluded roots; the parents below are.
        if (isValidPath(kAllDrives, key.c_str())) resolvedPaths.push_back(std::move(entry));
    }
    for (auto& [key, entry] : parentEntries_) {
        if (isValidPath(kAllDrives, key.c_str()) &&
            helper_.isPathAllowed(entry.path.text(), driveRoots, excludedDriveRoots)) {
            parentResolvedPaths.push_back(std::move(entry));
        }
    }
    for (PathEntry& entry : pendingEntries_) {
        CpuThreshold::doIteration();
        // A pending text that begins with no known drive, such as one with an unknown drive
        // keyword, is dropped here and can be seen only in the notes and the trace.
        if (isValidPath(kAllDrives, entry.path.text()) &&
            helper_.isPathAllowed(entry.path.text(), driveRoots, excludedDriveRoots)) {
            unresolvedPaths.push_back(std::move(entry));
        }
    }
    excludedPaths.clear();
    // Tested once so that the lists are not walked when nothing would be written.
    if (log_->istraceActive(4)) {
        log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - list info...\n");
        dump(resolvedPaths, "PathHelper::pathResolver - resolved path ['%S'] [%d] ['%S']\n");
        dump(parentResolvedPaths, "PathHelper::pathResolver - parent resolved path ['%S'] [%d] ['%S']\n");
        dump(excludedPaths, "PathHelper::pathResolver - excluded path ['%S'] [%d] ['%S']\n");
        dump(unresolvedPaths, "PathHelper::pathResolver - unresolved path ['%S'] [%d] ['%S']\n");
        log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - list info end\n");
    }
    log_->traceMidExit(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - exit.\n");
}

// `format` must take a wide text, an integer and a wide text, in that order.
void Resolution::dump(const std::vector<PathEntry>& entries, const char* format) {
    for (const PathEntry& entry : entries) {
        log_->traceMAX(__LINE__, kUnit, "pathResolver", format, entry.path.text(), static_cast<int>(entry.drive.type()),
                       entry.drive.fileSystem());
    }
}

}  // namespace

std::u16string lowerAscii(std::u16string_view text) {
    std::u16string lowered(text);
    for (char16_t& c : lowered) {
        // Replaces one unit by one unit, so lengths and positions stay the same; isValidPath cuts
        // its prefixes from such a text.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    }
    return lowered;
}

std::u16string makeDriveKey(const char16_t* root, const char16_t* fileSystem) {
    std::u16string key(orEmpty(root));
    key += orEmpty(fileSystem);
    return lowerAscii(key);
}

namespace {

void lowerAsciiInPlace(char16_t* first, char16_t* last) {
    for (; first != last; ++first) {
        if (*first >= u'A' && *first <= u'Z') *first = static_cast<char16_t>(*first + 0x20);
    }
}

// Where the part of `text` that stays as it is in a key begins: after the
// drive where the file system tells case apart; at a file-name pattern (the
// last component, after the last backslash or else the colon, when it holds a
// wildcard) with `namePatternsApart` where it folds case; else the end.
std::size_t exactPartOfKey(std::u16string_view text, PathCase pathCase, bool namePatternsApart) {
    // C:\Data gives 2, so just the C: is lowered; a text without a colon gives 0 and stays as it
    // is.
    if (pathCase == PathCase::exact) {
        const std::size_t colon = text.find(u':');
        return colon == std::u16string_view::npos ? 0 : colon + 1;
    }
    if (!namePatternsApart) return text.size();
    // In C:\Data\*.TXT the last backslash is at 7, so the name begins at 8 and the key's path part
    // is c:\data\*.TXT.
    std::size_t separator = text.rfind(u'\\');
    if (separator == std::u16string_view::npos) separator = text.find(u':');
    const std::size_t name = separator == std::u16string_view::npos ? 0 : separator + 1;
    // Looks for a wildcard from the name on. C:\A*\B has one in a directory part only, so the
    // whole text is lowered.
    return text.find_first_of(u"*?", name) == std::u16string_view::npos ? text.size() : name;
}

}  // namespace

std::u16string makeEntryKey(const PathEntry& entry, PathCase pathCase, bool namePatternsApart) {
    std::u16string key(orEmpty(entry.path.text()));
    const std::size_t exactFrom = exactPartOfKey(key, pathCase, namePatternsApart);
    lowerAsciiInPlace(key.data(), key.data() + exactFrom);
    // Kept as an offset, because the appends below may move the string's buffer. Root and file
    // system are part of the key so that one path text on two drives gives two entries.
    const std::size_t driveFrom = key.size();
    key += orEmpty(entry.drive.root());
    key += orEmpty(entry.drive.fileSystem());
    lowerAsciiInPlace(key.data() + driveFrom, key.data() + key.size());
    return key;
}

bool buildSearchPath(const char16_t* pattern, char16_t* out, std::size_t outLength) {
    if (out == nullptr || outLength == 0) return false;
    // Emptied before the other tests, so a caller that ignores the result finds an empty text
    // after a failure.
    out[0] = 0;
    if (pattern == nullptr) return false;
    const char16_t* colon = firstColon(pattern);
    // The drive is set apart so that the ? or * of a drive wildcard does not count as the first
    // wildcard: ?:\x\*.txt gives ?:\x\.
    const std::size_t driveLength = colon != nullptr ? static_cast<std::size_t>(colon - pattern) + 1 : 0;
    const char16_t* rest = pattern + driveLength;
    std::size_t wildcard = 0;
    while (rest[wildcard] != 0 && !isWildcard(rest[wildcard])) ++wildcard;

    std::size_t keep = 0;  // characters of the pattern that stay
    bool addBackslash = false;
    if (rest[wildcard] == 0) {
        keep = driveLength + wildcard;
    } else {
        // Goes back from the wildcard to just after the nearest backslash. For C:\data\*.txt the
        // rest is \data\*.txt, the wildcard is at 6 and the character before it is a backslash, so
        // 2 + 6 = 8 characters stay: C:\data\.
        std::size_t backslash = wildcard;
        while (backslash > 1 && rest[backslash - 1] != u'\\') --backslash;
        if (backslash > 1) {
            keep = driveLength + backslash;  // up to and including that backslash
        } else {
            // Reached when the only backslash before the wildcard is the leading one, or there is
            // none: C:\a*.txt and C:*.txt both give C:\. Without a drive the result is a single
            // backslash.
            keep = driveLength;
            addBackslash = true;
        }
    }
    const std::size_t length = keep + (addBackslash ? 1 : 0);
    if (length + 1 > outLength) return false;
    std::copy_n(pattern, keep, out);
    if (addBackslash) out[keep] = u'\\';
    out[length] = 0;
    return true;
}

void PathHelper::pathResolver(const std::vector<FsPath>& pathList, const std::vector<DriveInfo>& driveList,
                              const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                              std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                              std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths,
                              std::uint32_t defaultMedia) {
    pathResolver(pathList, driveList, driveRoots, excludedDriveRoots, parentResolvedPaths, resolvedPaths, excludedPaths,
                 unresolvedPaths, defaultMedia, platformPathCase(), false);
}

void PathHelper::pathResolver(const std::vector<FsPath>& pathList, const std::vector<DriveInfo>& driveList,
                              const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                              std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                              std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths,
                              std::uint32_t defaultMedia, PathCase pathCase, bool namePatternsApart,
                              std::vector<PathNote>* notes) {
    log_->traceMAX(__LINE__, kUnit, "pathResolver", "PathHelper::pathResolver - entering... [pathList size is %d]\n",
                   static_cast<int>(pathList.size()));
    // One fresh note per path, in the same places, with earlier contents dropped. This must come
    // before the paths are resolved, since Resolution keeps a pointer to an element.
    if (notes != nullptr) notes->assign(pathList.size(), PathNote{});
    Resolution resolution(*this, log_, driveList, defaultMedia, pathCase, namePatternsApart, notes);
    resolution.buildTables();
    for (std::size_t i = 0; i < pathList.size(); ++i) {
        if (i % static_cast<std::size_t>(CPU_THROTTLE_ITERATION_FACTOR_SMALL) == 0) CpuThreshold::doIteration();
        resolution.resolve(pathList[i], i);
    }
    resolution.finish(driveRoots, excludedDriveRoots, parentResolvedPaths, resolvedPaths, excludedPaths,
                      unresolvedPaths);
}

bool PathHelper::isValidPath(const DrivesByKey& drivesByKey, const FileSystemNames& fileSystemNames,
                             std::uint32_t typeMask, const char16_t* path) {
    log_->traceMAX(__LINE__, kUnit, "isValidPath", "PathHelper::isValidPath - looking for: '%S', drive type: %d\n",
                   path, static_cast<int>(typeMask));
    // No drive type can share a bit with 0, so the tables need not be searched.
    if (typeMask == 0) {
        log_->traceMAX(__LINE__, kUnit, "isValidPath", "PathHelper::isValidPath - media not valid!\n");
        return false;
    }
    // The set of names is empty when no drive with a root was entered.
    if (path == nullptr || fileSystemNames.empty()) return false;
    // Only prefixes that make a key of some drive's length can hit.
    std::vector<bool> keyLengths;
    // Marks the key lengths that occur, so that the loops below build and look up a key only for
    // prefixes that could hit.
    for (const auto& [key, drive] : drivesByKey) {
        if (key.size() >= keyLengths.size()) keyLengths.resize(key.size() + 1);
        keyLengths[key.size()] = true;
    }
    // The keys are lowered, so the path has to be lowered for the lookup as well.
    const std::u16string lowered = lowerAscii(path);
    std::u16string key;
    for (const std::u16string& fileSystem : fileSystemNames) {
        CpuThreshold::doIteration();
        // Longest first, so for one file system a root deeper in the path comes before the drive
        // above it. With the key c:\ntfs (7) and the name ntfs (4), C:\data is tried at length 3
        // only, and c:\ntfs hits.
        for (std::size_t length = lowered.size(); length > 0; --length) {
            const std::size_t keyLength = length + fileSystem.size();
            if (keyLength >= keyLengths.size() || !keyLengths[keyLength]) continue;
            key.assign(lowered, 0, length);
            key += fileSystem;
            const auto hit = drivesByKey.find(key);
            if (hit == drivesByKey.end()) continue;
            // The first hit decides: a drive of the wrong type ends the search, and neither a
            // shorter prefix nor another file-system name is tried.
            if ((hit->second.type() & typeMask) == 0) return false;
            // Cut out for the trace record alone.
            const std::u16string prefix = lowered.substr(0, length);
            log_->traceMAX(__LINE__, kUnit, "isValidPath",
                           "PathHelper::isValidPath - FOUND: '%S' with fs name: '%S' of type: %d\n", prefix.c_str(),
                           fileSystem.c_str(), static_cast<int>(hit->second.type()));
            return true;
        }
    }
    return false;
}

}  // namespace fscommon
