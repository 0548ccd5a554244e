#pragma once
// Full paths and special folders on Linux, in drive form (X:\a\b).
#include <cstddef>
#include <cstdint>

namespace platform::posix {

// The absolute drive form of `path` into `buffer` (`bufferLength` characters
// with the terminator), as _wfullpath gives it: a relative path is completed
// against `currentDirectory` (an absolute drive-form path, or null when there
// is none), a path starting with a separator takes the current drive, "X:\rest"
// keeps its drive and "X:rest" is completed against the current directory when
// X is the current drive, else against X:\. "." and ".." are resolved, never
// above the root; \ and / both separate; a trailing separator is kept. Null when
// the result does not fit or a current directory is needed and there is none.
char16_t* completePath(const char16_t* currentDirectory, const char16_t* path, char16_t* buffer,
                       std::size_t bufferLength);

// The native directory that stands for a special folder when no
// FSCANNER_FOLDER_<VARIABLE> is set, and the variable's name; null for folders
// without a default.
const char* defaultFolderDirectory(std::uint32_t folderId);
const char* folderVariableName(std::uint32_t folderId);

}  // namespace platform::posix
