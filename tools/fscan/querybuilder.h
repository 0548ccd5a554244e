#pragma once
// Turns fscan's options into the query handed to the provider.
//
// A PATH is native when it starts with "/" or ".", or holds no backslash,
// colon, "$" or "%" and names an existing file or directory; a native PATH is
// turned into drive form through the drive table and given the media "$all::",
// so that a directory the user names is scanned whatever its drive's type.
// Any other PATH is query syntax and passed as it stands.
#include <string>

#include "hostquery.h"
#include "options.h"

namespace fscan {

bool isNativePath(const std::string& argument);

// The query text of a scan path, or false with a message.
bool scanPathText(const std::string& argument, std::u16string& out, std::string& error);
// The query text of an exclusion path, or false with a message.
bool exclusionPathText(const std::string& argument, std::u16string& out, std::string& error);

// Fills the query from the options; with no scan path, the current directory.
bool buildQuery(const Options& options, HostQuery& query, std::string& error);

}  // namespace fscan
