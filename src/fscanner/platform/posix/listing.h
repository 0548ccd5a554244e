#pragma once
// What the other Linux units need of the listings: a listed entry opened
// beneath the listing it came from, and the times of a status record as the
// listings give them.
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

namespace platform::posix {

// Opens the entry `place` names beneath its base: `open` gets a directory
// descriptor and the entry's native path relative to it (through the walk's
// anchor where the base gave its descriptor back). Where `open` fails for lack
// of descriptors, the listings the base lies in that were read to their end
// give theirs back and it runs once more. Its result, or -1 with errno set
// (EINVAL for a place that names no entry beneath its base).
using OpenAt = int (*)(int directoryFd, const std::string& relative, void* context);
int openListed(const ListedEntry& place, OpenAt open, void* context);

// A file time (100-nanosecond units since 1601) of a status time.
FileTime fileTimeOf(const struct timespec& time);

}  // namespace platform::posix
