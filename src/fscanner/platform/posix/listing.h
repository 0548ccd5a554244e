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

// Where the entry `place` names lies beneath its base, for a caller that
// opens it itself: a directory descriptor held open (the base's, or its
// anchor's where the base gave its own back) and the entry's native path
// relative to it, into `relative`. False for a place that names no entry
// beneath its base.
bool listedLocation(const ListedEntry& place, int& directoryFd, std::string& relative);

// A file time (100-nanosecond units since 1601) of a status time.
FileTime fileTimeOf(const struct timespec& time);

}  // namespace platform::posix
