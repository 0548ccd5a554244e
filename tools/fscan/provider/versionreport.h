#pragma once
// fscan --version: fscan's version, then the provider library's version and
// path, and the digest kernels it runs on this processor, as the library tells
// them (fscanner/fsproviderinfo.h), so that a report says what ran.
#include <cstdio>
#include <string>

namespace fscan {

// Writes the report to `out` and gives an exit status: 0 done; 70 (with a
// message in `error`, after fscan's own version line) when the provider
// library cannot be found or loaded; 74 when `out` cannot be written. A
// library that predates the version functions is named with its version and
// kernels unknown.
int writeVersionReport(std::FILE* out, std::string& error);

}  // namespace fscan
