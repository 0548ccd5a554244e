#pragma once
// Files named directly in the directory of the calling thread's newest open
// listing open relative to that listing, which spares the walk of the whole
// native path; the latest entries the listing gave out (kListedFilesKnown of
// them) are known by the status the listing read for each.
#include <sys/stat.h>

#include <optional>

namespace platform::posix {

// The regular file the drive-form `path` names opened for reading, as
// openRegularFile opens it, when `path` names an entry of the directory of
// the thread's newest listing (mapped with the drive table in use): the
// descriptor with `status` filled, or -1 with errno set. Nothing when the
// path lies elsewhere.
std::optional<int> openFileInNewestListing(const char16_t* path, struct stat& status);

}  // namespace platform::posix
