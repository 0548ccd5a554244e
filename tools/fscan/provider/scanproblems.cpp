/*
 * Turns the problem records a provider reports during a query into lines for the user. listen()
 * registers hear() as the callback with the object as its context; hear() copies each record under
 * a mutex and also keeps the last unreadable file in thread-local storage, where
 * fileErrorOnThisThread() looks it up. After the query, report() takes the records, groups, sorts
 * and thins them, and writes the lines, with pathLine() wording those about paths of the query. So
 * listen() has to come before the query and report() after its threads are done, as a record that
 * arrives later misses the lines.
 */
#include "provider/scanproblems.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "fscommon/text/texthelper.h"
#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "platform/platform.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

// The walker leaves out a directory whose text, with room for "\*" and the
// terminator, does not fit its 260-character buffers.
constexpr std::size_t kLongestDirectory = platform::kMaxPath - 3;
// The resolver's buffers: a query path, media included, must be shorter.
constexpr std::size_t kQueryPathBuffer = platform::kMaxPath;

// What a scan entry that is no directory is said to be.
constexpr char kNoDirectory[] = "not a directory (or a symbolic link, junction or mount point, which are not followed)";

std::string utf8(const std::u16string& text) {
    std::string out;
    appendUtf8Lenient(text.data(), text.size(), out);
    return out;
}

// A drive-form path as the user reads it: native where a drive maps it.
std::string shown(const std::u16string& drivePath) {
    std::string native;
    // A drive path that has no native form is still shown, in its drive form, so the line never
    // lacks its path.
    if (!hs::drivePathToNative(drivePath.c_str(), native)) native = utf8(drivePath);
    return quotedForMessage(native);
}

// The last file this thread heard could not be read, and why: plain data,
// as a thread's object with a destructor is not safe on every platform.
struct FileError {
    char16_t path[2 * platform::kMaxPath];
    // The text in `path` has no terminator; this length alone says where it ends. An error of 0
    // below means that no usable record is held.
    std::size_t length;
    std::uint32_t error;
};
// Each thread starts with a zeroed record, so a lookup before the first unread file answers 0.
thread_local FileError tLastFileError{};

}  // namespace

// The system's error (Win32's values) in words.
std::string ScanProblems::errorText(std::uint32_t error) {
    switch (error) {
        case platform::kErrorFileNotFound: return "no such file or directory";
        case platform::kErrorPathNotFound: return "no such directory";
        case platform::kErrorTooManyOpenFiles: return "too many open files";
        case platform::kErrorAccessDenied: return "permission denied";
        case platform::kErrorInvalidHandle: return "invalid handle";
        case platform::kErrorNotEnoughMemory:
        case platform::kErrorOutOfMemory: return "not enough memory";
        case 15: return "no such drive";
        case 21: return "the device is not ready";
        case 23: return "data error (cyclic redundancy check)";
        case platform::kErrorReadFault: return "read fault";
        case 31: return "the device does not work";
        case 32: return "the file is in use by another process";
        case 53: return "the network path was not found";
        case 59:
        case 64: return "the network connection was lost";
        case platform::kErrorInvalidParameter: return "invalid argument";
        case platform::kErrorNoMoreSearchHandles: return "no more search handles";
        case platform::kErrorFilenameExceedsRange: return "the name is too long";
        case platform::kErrorDirectory: return "not a directory";
        case 1005: return "the volume holds no file system the system knows";
        case 1117: return "input/output error";
        case 1920: return "the system cannot reach the file";
        default: break;
    }
    // Asked only after the switch, so codes with words of their own keep them and just the
    // remaining resource errors share this text. Any other code is given by its number, so that it
    // can be looked up.
    if (platform::isOutOfResources(error)) return "not enough system resources";
    return "system error " + std::to_string(error);
}

namespace {

// Two codes mean that something is not there: the last name of the path is missing, or a directory
// on the way to it is.
bool isMissing(std::uint32_t error) {
    return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound;
}

// How a directory is told apart from others: its drive letter in either
// case, the rest in either case too where the file system folds it.
std::u16string keyOf(const std::u16string& path) {
    std::u16string key = path;
    const std::size_t colon = key.find(u':');
    // The count of leading characters to fold. Where case matters, "C:\Src" folds just the one
    // character before the colon and becomes "c:\Src"; where it does not, the whole path is
    // folded. Without a colon a case-sensitive path stays as it is.
    const std::size_t folded = platform::kPathsIgnoreCase ? key.size() : colon == std::u16string::npos ? 0 : colon;
    for (std::size_t i = 0; i < folded; ++i) key[i] = fscommon::foldCase(key[i]);
    return key;
}

// Whether a directory above `key` (not itself) is in `set`.
bool belowAny(const std::u16string& key, const std::unordered_set<std::u16string>& set) {
    if (set.empty()) return false;
    // Tries each prefix that ends before a backslash, the shortest first. For "c:\a\b" these are
    // "c:\" and "c:\a". The loop stops at a backslash that ends the key, so "c:\a\" does not count
    // as lying below "c:\a".
    for (std::size_t at = key.find(u'\\'); at != std::u16string::npos && at + 1 < key.size();
         at = key.find(u'\\', at + 1)) {
        // A drive's root keeps its backslash (three characters, "c:\"), while other directories
        // are looked up without one. The keys in the set must be spelled the same way to be found.
        const bool root = at == 2 && key[1] == u':';
        if (set.count(key.substr(0, root ? 3 : at)) != 0) return true;
    }
    return false;
}

const char* driveTypeWords(std::uint32_t type) {
    switch (type) {
        case platform::kSystemDriveTypeRemovable: return "a removable drive";
        case platform::kSystemDriveTypeFixed: return "a fixed disk";
        case platform::kSystemDriveTypeRemote: return "a network drive";
        case platform::kSystemDriveTypeCdrom: return "a CD-ROM drive";
        case platform::kSystemDriveTypeRamdisk: return "a RAM disk";
        default: return "a drive of unknown type";
    }
}

// A path on a drive of other media than it asks for: which drive, which
// media, and the path that reaches it.
std::string notOfTheMedia(const std::string& argument, const std::u16string& drive) {
    std::u16string root = drive;
    // The drive type is asked of a root such as "d:\", so the backslash is added where the
    // record's drive lacks it.
    if (root.empty() || root.back() != u'\\') root += u'\\';
    // Only an argument that begins with "$" can carry media. "$remote::d:\x" gives media = 7, so
    // the rest is "d:\x" and the advice reads "$all::d:\x"; a plain "d:\x" is kept whole behind
    // "$all::".
    const std::size_t media = argument.rfind('$', 0) == 0 ? argument.find("::") : std::string::npos;
    const std::string rest = media == std::string::npos ? argument : argument.substr(media + 2);
    std::string line = "not scanned: " + utf8(drive) + " is " + driveTypeWords(platform::getDriveType(root.c_str()));
    line += media == std::string::npos ? ", and a path without media asks for local drives (fixed disks)"
                                       : ", not of the media " + argument.substr(0, media);
    return line + "; write " + quotedForMessage("$all::" + rest) + " to scan it";
}

}  // namespace

ScanProblems::ScanProblems(QueryPaths paths, int budgetMs) : paths_(std::move(paths)), budgetMs_(budgetMs) {}

bool ScanProblems::listen(FsReportProblemsFunction reportProblems, FsProvider& provider) {
    // A return of 0 means the provider took the function. It is given `this` as context, so the
    // object must stay alive and in place while queries run. A library without the function is
    // never called and leaves listening_ false, which report() mentions.
    listening_ = reportProblems != nullptr && reportProblems(&provider, &ScanProblems::hear, this) == 0;
    return listening_;
}

std::uint32_t ScanProblems::fileErrorOnThisThread(const std::u16string& directory, const char16_t* name) {
    const FileError& last = tLastFileError;
    if (last.error == 0 || name == nullptr) return 0;
    const std::u16string_view path(last.path, last.length);
    // The kept path must be exactly the directory followed by the name, compared with case:
    // "c:\a\" and "x.txt" match "c:\a\x.txt". The length test comes first, so that substr starts
    // within the path. A record left from another file fails here and yields 0 instead of a wrong
    // reason.
    if (path.size() <= directory.size() || path.compare(0, directory.size(), directory) != 0 ||
        path.substr(directory.size()) != std::u16string_view(name)) {
        return 0;
    }
    return last.error;
}

void ScanProblems::hear(void* context, const FsProblem* problem) {
    auto& self = *static_cast<ScanProblems*>(context);
    // This part touches only the calling thread's own record, so it needs no lock. It has to be
    // filled on the thread that later visits the file, because the lookup reads that thread's
    // copy.
    if (problem->kind == kFsProblemFileNotRead && problem->path != nullptr) {
        FileError& last = tLastFileError;
        last.length = 0;
        while (problem->path[last.length] != 0 && last.length < std::size(last.path)) {
            last.path[last.length] = problem->path[last.length];
            ++last.length;
        }
        // If the loop stopped because the array was full, the text is cut short. Setting the error
        // to 0 makes the lookup answer "none" rather than compare a partial path.
        last.error = problem->path[last.length] == 0 ? problem->error : 0;
    }
    Record record;
    record.kind = problem->kind;
    record.reason = problem->reason;
    record.error = problem->error;
    record.list = problem->list;
    record.index = problem->index;
    record.entry = problem->entry;
    if (problem->path != nullptr) record.path = problem->path;
    if (problem->entryPath != nullptr) record.entryPath = problem->entryPath;
    // Kept apart from the text, so that a null detail and an empty one stay different; pathLine
    // words its lines by this flag.
    record.hasDetail = problem->detail != nullptr;
    if (record.hasDetail) record.detail = problem->detail;
    // The lock is taken after the strings are copied, so that the query's threads wait for each
    // other only during the push_back.
    const std::lock_guard<std::mutex> lock(self.mutex_);
    self.records_.push_back(std::move(record));
}

// The line of a query path that names nothing; empty for one fscan added.
std::string ScanProblems::pathLine(const Record& record) const {
    // Null and empty text differ here: null means the index matches no argument, and the record's
    // own path is shown instead, while empty text marks a path fscan added and ends the matter.
    const QueryArgument* argument = paths_.argument(record.list, record.index);
    if (argument != nullptr && argument->text.empty()) return {};  // a --max-depth limit reaches nothing: as asked
    const bool native = argument != nullptr && argument->native;
    const std::string text = argument != nullptr ? argument->text : utf8(record.path);
    std::string named = quotedForMessage(text);
    if (record.list == kFsListExcludedPaths) {
        named = (argument == nullptr || argument->recursive ? "--exclude " : "--exclude-top ") + named;
    }
    // A detail is the place the provider looked at and is shown in brackets. Without one, a native
    // path already says its place, and a path in query syntax gets " on any drive", since it need
    // not name a single drive.
    const std::string where = record.hasDetail ? " (" + shown(record.detail) + ")" : native ? "" : " on any drive";
    const std::string nowhere = ": names no directory on any drive";
    switch (record.reason) {
        case kFsPathNoSuchDirectory:
            // The resolver takes no path longer than its buffer, and says only that it found nothing.
            if (!record.hasDetail && record.path.size() >= kQueryPathBuffer) {
                // The limit counts the terminator: with a buffer of 260, a path of 259 characters
                // fits and one of 260 is the first to get this line, which then names 259 as the
                // most allowed.
                return named + ": not scanned: the query holds it as " + std::to_string(record.path.size()) +
                       " characters" + (native ? " (in drive form with the media $all::)" : "") + ", more than the " +
                       std::to_string(kQueryPathBuffer - 1) + " a query path may have";
            }
            return named + (record.hasDetail || native ? ": no such directory" + where : nowhere);
        case kFsPathNotADirectory: return named + ": " + kNoDirectory + where;
        case kFsPathNotOpened:
            // An open that failed because the directory is not there reads like any other missing
            // directory, not like a failure to open it.
            if (isMissing(record.error)) return named + ": no such directory" + where;
            return named + ": cannot open the directory: " +
                   (platform::isOutOfResources(record.error) ? "out of resources: " : "") + errorText(record.error) +
                   where;
        case kFsPathUnknownMedia:
            return named + nowhere + " (unknown media " + quotedForMessage(utf8(record.detail)) +
                   "; the media are $local, $remote, $other and $all)";
        case kFsPathUnknownDriveKeyword:
            return named + nowhere + " (unknown drive keyword " + quotedForMessage(utf8(record.detail)) + ")";
        case kFsPathNoSuchDrive: return named + nowhere + " (no drive " + utf8(record.detail) + "; see fscan --drives)";
        case kFsPathBelowLink: {
            // The provider finds it by a listing's pattern, which folds case
            // where the file system does not: what is there by this very name?
            std::string nativePath;
            // Without a detail, or where it has no native form, the disk cannot be asked. The kind
            // then counts as a directory, which leads past both tests to the line about links.
            const hs::PathKind kind = record.hasDetail && hs::drivePathToNative(record.detail.c_str(), nativePath)
                                          ? hs::pathKind(nativePath)
                                          : hs::PathKind::directory;
            if (kind == hs::PathKind::missing) return named + ": no such directory" + where;
            if (kind != hs::PathKind::directory) return named + ": " + kNoDirectory + where;
            return named +
                   ": not scanned: it lies below a symbolic link, a junction or a mount point (name it by its "
                   "own path)" +
                   where;
        }
        case kFsPathTooLong:
            return named + ": not scanned: its path is longer than " + std::to_string(kLongestDirectory) +
                   " characters in drive form" + where;
        // Passes the unquoted text, because notOfTheMedia must split off the media itself and
        // quotes the rest anew.
        case kFsPathNotOfTheMedia: return named + ": " + notOfTheMedia(text, record.detail);
        default: return named + nowhere + " (the provider gives reason " + std::to_string(record.reason) + ")";
    }
}

bool ScanProblems::report(std::FILE* out, int queryResult) {
    std::vector<Record> records;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Swapping empties records_ while the lock is held for a moment only. The records now
        // belong to this call, so a second report() would not repeat them.
        records.swap(records_);
    }
    // Each record with its path's key, grouped by what is said of it.
    struct Keyed {
        // Points into `records`, which must not grow or be reordered from here on; the groups are
        // sorted instead.
        const Record* record;
        std::u16string key;
    };
    std::vector<const Record*> names, paths, unknown;
    std::vector<Keyed> directories, listings, tooLong;
    const Record* outOfTime = nullptr;
    std::unordered_set<std::u16string> notOpened, namedByPaths;
    for (const Record& record : records) {
        switch (record.kind) {
            case kFsProblemFileSystemOnNoDrive: names.push_back(&record); break;
            case kFsProblemPathNamesNothing:
                paths.push_back(&record);
                // For these four reasons the detail holds a media name, a keyword or a drive, not
                // the directory the path names. Entered as a key, a drive could silence the line
                // of a directory that failed for another cause.
                if (record.hasDetail && record.reason != kFsPathUnknownMedia &&
                    record.reason != kFsPathUnknownDriveKeyword && record.reason != kFsPathNoSuchDrive &&
                    record.reason != kFsPathNotOfTheMedia) {
                    namedByPaths.insert(keyOf(record.detail));
                }
                break;
            case kFsProblemDirectoryNotOpened:
                notOpened.insert(keyOf(record.path));
                directories.push_back({&record, keyOf(record.path)});
                break;
            case kFsProblemNotADirectory: directories.push_back({&record, keyOf(record.path)}); break;
            case kFsProblemListingFailed: listings.push_back({&record, keyOf(record.path)}); break;
            case kFsProblemPathTooLong: tooLong.push_back({&record, keyOf(record.path)}); break;
            case kFsProblemOutOfTime:
                // Several threads may each report that time ran out; the first record kept
                // supplies the place, and one line is enough.
                if (outOfTime == nullptr) outOfTime = &record;
                break;
            case kFsProblemFileNotRead:
            case kFsProblemFileChanged: break;  // said by the reporter
            default: unknown.push_back(&record); break;
        }
    }
    // In the order of the query's lists, and of the scan list and the paths
    // in it: the same on one thread and on many.
    const auto byPlace = [](const Record* a, const Record* b) {
        // Pairs compare the list first and the index second, so (0, 5) comes before (1, 0) and
        // each list keeps the order of its arguments.
        return std::make_pair(a->list, a->index) < std::make_pair(b->list, b->index);
    };
    // Key, kind and error break ties within an entry, so the order does not depend on which thread
    // reported first.
    const auto byEntry = [](const Keyed& a, const Keyed& b) {
        if (a.record->entry != b.record->entry) return a.record->entry < b.record->entry;
        if (a.key != b.key) return a.key < b.key;
        if (a.record->kind != b.record->kind) return a.record->kind < b.record->kind;
        return a.record->error < b.record->error;
    };
    const auto same = [](const Keyed& a, const Keyed& b) {
        return a.key == b.key && a.record->kind == b.record->kind && a.record->error == b.record->error;
    };
    std::sort(names.begin(), names.end(), byPlace);
    std::sort(paths.begin(), paths.end(), byPlace);
    for (std::vector<Keyed>* group : {&directories, &listings, &tooLong}) {
        std::sort(group->begin(), group->end(), byEntry);
        // std::unique drops only neighbours, so the sort has to come first; repeats within one
        // entry then stand side by side and are said once. This also keeps the count of paths that
        // are too long from including such repeats.
        group->erase(std::unique(group->begin(), group->end(), same), group->end());
    }

    // The lines are gathered before any is written, because whether there are any decides the
    // return value.
    std::vector<std::string> lines;
    for (const Record* record : names) {
        const QueryArgument* name = paths_.argument(record->list, record->index);
        lines.push_back("--keep-fs " + quotedForMessage(name != nullptr ? name->text : utf8(record->path)) +
                        ": no drive has this file system (see fscan --drives)");
    }
    for (const Record* record : paths) {
        // Below a directory that could not be opened, which its own line names.
        if (record->hasDetail && belowAny(keyOf(record->detail), notOpened)) continue;
        std::string line = pathLine(*record);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    for (const Keyed& directory : directories) {
        // A directory a query path names is said with that path.
        if (namedByPaths.count(directory.key) != 0) continue;
        const Record& record = *directory.record;
        if (record.kind == kFsProblemNotADirectory) {
            lines.push_back(shown(record.path) + ": " + kNoDirectory);
        } else if (isMissing(record.error) && directory.key == keyOf(record.entryPath)) {
            lines.push_back(shown(record.path) + ": no such directory");
        } else {
            lines.push_back(shown(record.path) + ": cannot open the directory: " +
                            (platform::isOutOfResources(record.error) ? "out of resources: " : "") +
                            errorText(record.error));
        }
    }
    for (const Keyed& listing : listings) {
        lines.push_back(shown(listing.record->path) +
                        ": the listing failed midway: " + errorText(listing.record->error));
    }
    if (!tooLong.empty()) {
        const char* const counted =
            tooLong.size() == 1 ? " directory left out: its path is" : " directories left out: their paths are";
        // After the sort, front() is the lowest key of the lowest scan entry, so the example shown
        // is the same from run to run.
        lines.push_back(std::to_string(tooLong.size()) + counted + " longer than " + std::to_string(kLongestDirectory) +
                        " characters in drive form; the first: " + shown(tooLong.front().record->path));
    }
    for (const Record* record : unknown) {
        // A kind this code has no case for still gets a line and so counts as something not
        // scanned, rather than being dropped in silence.
        lines.push_back(shown(record->path) + ": the provider reports a problem fscan does not know (kind " +
                        std::to_string(record->kind) + ")");
    }
    // Result 1 alone tells of a failure but not where. The general line is added only when no
    // record of an unopened directory or a failed listing gives the cause.
    if (queryResult == 1 && notOpened.empty() && listings.empty()) {
        lines.push_back("a directory listing failed midway (so the provider says)");
    }
    if (queryResult == 2) {
        std::string line = "the time budget ran out (--budget " + std::to_string(budgetMs_) + ")";
        // The result code decides that this line is written; a record only adds the place, and one
        // without a path leaves the general wording.
        line += outOfTime != nullptr && !outOfTime->path.empty()
                    ? " in " + shown(outOfTime->path) + ": the scan stopped there"
                    : ": the scan stopped early";
        lines.push_back(std::move(line));
    }

    // Written directly and not added to `lines`, so a provider that cannot report problems does
    // not by itself make the scan count as incomplete.
    if (!listening_) std::fputs("fscan: the provider does not say what it could not scan\n", out);
    for (const std::string& line : lines) std::fprintf(out, "fscan: %s\n", line.c_str());
    std::fflush(out);
    return !lines.empty();
}

}  // namespace fscan
