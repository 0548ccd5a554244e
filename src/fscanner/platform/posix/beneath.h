#pragma once
// Opening a path beneath a directory descriptor that the walk holds, never
// through a symbolic link and never into another mount, in any component: a
// link swapped into the path after the listing saw it is refused, not
// followed out of the tree.
#include <string>

namespace platform::posix {

// Opens `relative` (native, components separated by '/', none of them "."
// or "..") beneath `directoryFd` with `flags` (O_NOFOLLOW is implied): one
// component by openat, several by openat2 with RESOLVE_BENEATH,
// RESOLVE_NO_SYMLINKS and RESOLVE_NO_XDEV, or, where the kernel lacks or
// refuses openat2, component by component. -1 with errno set: ELOOP or
// ENOTDIR where a component is a link, EXDEV where one is a mount point.
int openBeneath(int directoryFd, const char* relative, int flags);

// Opens every component of `relative` but the last beneath `directoryFd` as
// above, for a lookup of the last one in it: a descriptor of its directory
// (O_PATH), or `directoryFd` itself when `relative` is a single name, with
// the last component's offset in `leaf`. -1 with errno set on failure. The
// caller closes a descriptor that is not `directoryFd`.
int openParentBeneath(int directoryFd, const std::string& relative, std::size_t& leaf);

// For tests: opens several components one by one, as on kernels without
// openat2.
void forceComponentWalk(bool force);

}  // namespace platform::posix
