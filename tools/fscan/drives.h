#pragma once
#include <cstdio>

namespace fscan {

// --drives: one line per drive (letter, type, file system, native directory).
// False when the output cannot be written.
bool printDrives(std::FILE* out);

}  // namespace fscan
