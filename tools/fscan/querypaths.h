#pragma once
// Which query paths name nothing. Before the walk fscan resolves each PATH
// and exclusion written in query syntax on its own, with the provider's
// resolver over the same drives and file-system lists (as it checks the
// filter with the provider's parser), so that it knows the directories each
// scan path stands for; the trace of the walk then tells which of them were
// scanned (scanproblems.h). Native paths need no check: fscan found them.
#include <string>
#include <vector>

#include "options.h"

namespace fscan {

// A scan path in query syntax and the search directories it resolved to, in
// drive form without a trailing backslash (a drive root keeps its own).
struct WatchedPath {
    std::string argument;  // as the user wrote it
    std::vector<std::u16string> directories;
};

struct QueryPathCheck {
    // One line each (without "fscan: " and line end) for a path or exclusion
    // that resolves to no directory on any drive and a --keep-fs name no
    // drive has. A path whose drives --keep-fs or --drop-fs leave out is not
    // among them: leaving them out was asked for.
    std::vector<std::string> messages;
    std::vector<WatchedPath> watched;
};

// Runs the resolver, which traces; fscan calls it before the provider starts
// tracing, so nothing of it reaches the user's trace.
QueryPathCheck checkQueryPaths(const Options& options);

// A directory text without its trailing backslash, a drive root ("C:\") kept whole.
std::u16string withoutTrailingBackslash(std::u16string text);
void dropTrailingBackslash(std::u16string& text);

}  // namespace fscan
