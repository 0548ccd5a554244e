#pragma once
// Path resolution: path entries, the list operations around the resolver, the
// path tests of the walker and the resolver, folder variables and the resolver
// that turns a query's path texts into entries on concrete drives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fscanner/fsrecords.h"
#include "fscommon/drives/driveinfo.h"

class CcLogWrapper;

namespace fscommon {

// Working texts of the resolver hold this many characters with the terminator.
inline constexpr std::size_t kPathBufferLength = 260;

// One path on one drive; the drive is empty (null texts, type 0) when the path
// did not resolve.
struct PathEntry {
    FsPath path;
    DriveInfo drive;
};

// How the resolver's keys and the merge compare path texts: with case folded
// where the file system names one directory in any case (Windows), exactly
// otherwise.
enum class PathCase { exact, folded };

// The case rule of this platform's file system.
PathCase platformPathCase();

// The case flag for testing a directory's path against include and exclusion
// lists: the query's flag where the file system tells case apart; folded where
// it names one directory in any spelling. File names follow the query's flag
// on both.
bool directoryCaseSensitive(bool caseSensitive, PathCase pathCase = platformPathCase());

// True when some entry, as a path pattern, matches `path`. With `onlyRecursive`
// only entries whose flag is exactly 1 count, all with the recursive rule;
// otherwise an entry's non-zero flag switches the rule on.
bool isExcludedPath(const char16_t* path, const std::vector<FsPath>& list, bool caseSensitive, bool onlyRecursive);

// The index of the longest entry (the earliest on a tie) that, as a path
// pattern with the recursive rule of its flag, matches `path`; -1 if none.
int findLongestMatch(const char16_t* path, const std::vector<FsPath>& list, bool caseSensitive);

// A..Z lowered to a..z; every other code unit unchanged.
std::u16string lowerAscii(std::u16string_view text);
// The resolver's table keys: lowerAscii(root + fileSystem), and the entry's
// path text followed by lowerAscii(drive root + drive file system). The path
// text is lowered where the file system folds case, but with
// `namePatternsApart` its file-name pattern (a last component with * or ?)
// stays as it is, so that patterns a case-sensitive query tells apart are not
// repeats; where the file system tells case apart only its drive (up to the
// first colon) is lowered.
std::u16string makeDriveKey(const char16_t* root, const char16_t* fileSystem);
std::u16string makeEntryKey(const PathEntry& entry, PathCase pathCase, bool namePatternsApart);

// The directory to walk for a pattern: the pattern up to the backslash before
// its first wildcard (C:\data\*.txt gives C:\data\), the drive and one
// backslash when no backslash comes before it (C:*.txt gives C:\), the pattern
// itself without a wildcard. False, with `out` empty, when the result does not
// fit `outLength` characters with the terminator.
bool buildSearchPath(const char16_t* pattern, char16_t* out, std::size_t outLength);

// A special folder by its shell id into a buffer of kPathBufferLength
// characters; a negative status on failure (platform::kResultNotImplemented no
// way to obtain it, platform::kResultFail the lookup failed).
std::int32_t getFolderPath(std::uint32_t folderId, char16_t* buffer);

// The order of the resolver's table keys: ascending by UTF-16 code unit, a
// text before every longer text that begins with it. (A type of our own also
// keeps the tables' code out of the library's exports.)
struct KeyOrder {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return a < b; }
};

class PathHelper {
public:
    using DrivesByKey = std::map<std::u16string, DriveInfo, KeyOrder>;
    using FileSystemNames = std::set<std::u16string, KeyOrder>;

    PathHelper();

    // One FsPath per drive: its root, recursive.
    void buildRootList(const std::vector<DriveInfo>& drives, std::vector<FsPath>& roots);
    // The entries of `a` that equal no entry of `b` (text and flag), in order.
    void subtractPathList(const std::vector<FsPath>& a, const std::vector<FsPath>& b, std::vector<FsPath>& out);
    // The paths of the entries whose drive type shares a bit with `typeMask`.
    void selectPathsByDriveType(const std::vector<PathEntry>& entries, std::uint32_t typeMask,
                                std::vector<FsPath>& out);
    // The paths of `list` on the entry's drive: those beginning with the
    // entry's text up to its first colon, case ignored. Nothing for an entry
    // without a colon.
    void selectSameDrivePaths(const PathEntry& entry, const std::vector<FsPath>& list, std::vector<FsPath>& out);

    // Appends `source` to `destination`, then removes every entry whose walk
    // another entry on a drive of the same type and file system covers: the
    // same directory (trailing backslashes aside; the survivor is recursive
    // when either was), or a directory below a recursive entry, component by
    // component. Then of equal texts on drives of the same type the one with
    // the longest drive root stays. Texts compare by the platform's case rule.
    void mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination);
    void mergeResolvedPaths(const std::vector<PathEntry>& source, std::vector<PathEntry>& destination,
                            PathCase pathCase);

    // False when the longest excluded root matching `path` is longer than the
    // longest kept root matching it (or no kept root matches); case-sensitive.
    bool isPathAllowed(const char16_t* path, const std::vector<FsPath>& keptRoots,
                       const std::vector<FsPath>& excludedRoots);

    // Replaces each known folder variable (a table name, or the beginning of
    // one, between two % signs) by the folder's path. 0 success; -1 invalid
    // argument, an unobtainable folder or a name of kPathBufferLength
    // characters or more; -2 the result does not fit `size` characters with the
    // terminator. Never writes past `size` characters.
    int expandFolderVariables(const char16_t* source, char16_t* destination, std::size_t size);

    // Resolves the query paths of `pathList` on the drives of `driveList` into
    // search directories (parentResolvedPaths) and full patterns
    // (resolvedPaths), one per drive and in key order, and the paths that lie
    // on a known drive but resolved to nothing (unresolvedPaths, in query
    // order). Appends to the outputs, except excludedPaths, which it empties.
    // Repeats are entries of one key (makeEntryKey with the given case rule;
    // the short form takes the platform's rule and folds name patterns too).
    // With `notes`, what each path of the list resolved to (resolutionnotes.h),
    // one note per path, without a trace record of its own.
    void pathResolver(const std::vector<FsPath>& pathList, const std::vector<DriveInfo>& driveList,
                      const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                      std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                      std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths,
                      std::uint32_t defaultMedia);
    void pathResolver(const std::vector<FsPath>& pathList, const std::vector<DriveInfo>& driveList,
                      const std::vector<FsPath>& driveRoots, const std::vector<FsPath>& excludedDriveRoots,
                      std::vector<PathEntry>& parentResolvedPaths, std::vector<PathEntry>& resolvedPaths,
                      std::vector<PathEntry>& excludedPaths, std::vector<PathEntry>& unresolvedPaths,
                      std::uint32_t defaultMedia, PathCase pathCase, bool namePatternsApart,
                      std::vector<struct PathNote>* notes = nullptr);

    // Whether the longest prefix of `path` that names a drive of the tables
    // (with any of the file-system names) names one whose type is in `typeMask`.
    bool isValidPath(const DrivesByKey& drivesByKey, const FileSystemNames& fileSystemNames, std::uint32_t typeMask,
                     const char16_t* path);

private:
    CcLogWrapper* log_;
};

}  // namespace fscommon
