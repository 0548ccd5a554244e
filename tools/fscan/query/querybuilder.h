#pragma once
// Turns fscan's options into the query handed to the provider.
//
// A PATH is native when it starts with "/" or ".", or holds no backslash,
// colon, "$" or "%" and names an existing file or directory. A native PATH
// names what it names by its exact name (a * or ? in it is part of a name)
// and is turned into drive form through the drive table:
// - a directory is given the media "$all::", so that it is scanned whatever
//   its drive's type (a directory on a fixed drive goes without it where the
//   prefix would not fit the provider's path buffers), and the drives mounted
//   below it are scanned with it unless --one-file-system says otherwise;
// - a file (or a link, FIFO or device) is a named file: its directory is
//   scanned for it alone, without its subdirectories;
// - a missing one is left out and said after the scan.
// Any other PATH is query syntax, with "/" read as the separator "\": one in
// plain drive form (X:\dir, no wildcards, media, keywords or variables) is a
// directory or a named file as a native one is; the rest is passed as it
// stands. A PATH with a wildcard that is none of these (no drive, media or
// folder variable: "*.log") is refused.
//
// Paths longer in drive form than a walk takes are left out and said.
#include <string>
#include <vector>

#include "options/options.h"
#include "query/hostquery.h"

namespace fscan {

bool isNativePath(const std::string& argument);

// A directory the scan paths name plainly, and how deep below it files are
// taken: its own files lie at depth 1 + depthOffset (a drive mounted below a
// PATH starts deeper than the PATH).
struct ScanRoot {
    std::u16string directory;  // drive form, ending in a backslash
    bool recursive;
    int depthOffset;
};

// A directory left out by fscan itself rather than by the query (a native
// exclusion on Linux whose name, folded, is shared by another directory:
// the query would leave out both).
struct ExactExclusion {
    std::u16string directory;  // drive form, ending in a backslash
    bool recursive;
};

// What fscan tests of each reported file beside the query (FileSelection).
struct QueryScope {
    std::vector<ScanRoot> roots;
    std::vector<std::u16string> namedFiles;  // drive form, full paths
    std::vector<ExactExclusion> exclusions;
    // Each file's depth is tested against the roots (nested roots with
    // --max-depth, or --min-depth).
    bool testsDepth = false;
    // Only files below a root, and the named files, are taken: the query for
    // named files covers their neighbours too.
    bool testsCoverage = false;
};

// The query, what fscan tests beside it, and what it left out.
struct BuiltQuery {
    QueryScope scope;
    // Said after the scan, one line each without "fscan: ": PATHs and
    // exclusions that name nothing or are too long, mounts that got no
    // letter. Any of them makes the scan incomplete.
    std::vector<std::string> leftOut;
};

// The filter the provider gets: -f joined with --min-size and --max-size as
// "(F) == 1 && ([SIZE] >= MIN || [SIZE] == 0) && [SIZE] <= MAX", so that F
// reports what it reports alone; F alone without them. A size of 0 passes
// MIN, for fscan to tell an empty file from one whose size cannot be read.
std::string queryFilter(const Options& options);

// Fills the query from the options; with no PATH, the current directory.
// --max-depth N becomes a walk that enters no directory N levels below a scan
// path: --top for N 1, else an exclusion of each scan path's directories N
// levels down ("X:\dir\*\*\" for 2). Where one scan path lies below
// another, such an exclusion would cut the inner one short: then the walk is
// not limited and fscan tests each file's depth itself, as it does for
// --min-depth. False with a message for a usage error.
bool buildQuery(const Options& options, HostQuery& query, BuiltQuery& built, std::string& error);

}  // namespace fscan
