#pragma once
// Turns fscan's options into the query handed to the provider.
//
// A PATH is native when it starts with "/" or ".", or holds no backslash,
// colon, "$" or "%" and names an existing file or directory; a native PATH is
// turned into drive form through the drive table and given the media "$all::",
// so that a directory the user names is scanned whatever its drive's type.
// Any other PATH is query syntax and passed as it stands.
#include <string>
#include <vector>

#include "query/hostquery.h"
#include "options/options.h"

namespace fscan {

bool isNativePath(const std::string& argument);

// The query text of a scan path, or false with a message.
bool scanPathText(const std::string& argument, std::u16string& out, std::string& error);
// The query text of an exclusion path, or false with a message.
bool exclusionPathText(const std::string& argument, std::u16string& out, std::string& error);

// The filter the provider gets: -f joined with --min-size and --max-size as
// "(F) == 1 && [SIZE] >= MIN && [SIZE] <= MAX", so that F reports what it
// reports alone; F alone without them.
std::string queryFilter(const Options& options);

// Fills the query from the options; with no scan path, the current directory.
// --max-depth N becomes a walk that enters no directory N levels below a scan
// path: --top for N 1, else an exclusion of each scan path's directories N
// levels down ("X:\dir\*\*\" for 2). Where one scan path lies below
// another, such an exclusion would cut the inner one short: then the walk is
// not limited and `depthRoots` receives the scan paths' directories, for
// fscan to test each file's depth itself.
bool buildQuery(const Options& options, HostQuery& query, std::vector<std::u16string>& depthRoots,
                std::string& error);

}  // namespace fscan
