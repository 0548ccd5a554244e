#pragma once
// Files named directly in the directory of the calling thread's newest open
// listing open relative to that listing, which spares the walk of the whole
// native path.
#include <optional>

namespace platform::posix {

// open(2) of the drive-form `path` when it names an entry of the directory of
// the thread's newest listing (mapped with the drive table in use): the
// descriptor, or -1 with errno set. Nothing when the path lies elsewhere.
std::optional<int> openInNewestListing(const char16_t* path, int flags);

}  // namespace platform::posix
