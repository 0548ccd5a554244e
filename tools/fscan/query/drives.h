#pragma once
#include <cstdio>

namespace fscan {

// --drives: one line per drive (letter, type, file system, native directory).
// False when the output cannot be written.
bool printDrives(std::FILE* out);

// The entries of the drive setting that were left out, one line each on
// `err`; with `mounts`, also the mounts that got no drive letter.
void reportDriveTableProblems(std::FILE* err, bool mounts);

}  // namespace fscan
