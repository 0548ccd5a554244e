#pragma once
// fscan's exit statuses.

namespace fscan {

inline constexpr int kExitDone = 0;         // the query ran to its end
inline constexpr int kExitIncomplete = 1;   // some of the scan could not be done (said on stderr)
inline constexpr int kExitBudgetSpent = 2;  // the time budget ran out
inline constexpr int kExitUsage = 64;       // bad options or paths
inline constexpr int kExitBadInput = 65;    // a signature file or the filter is malformed
inline constexpr int kExitNoProvider = 70;  // the provider library cannot be loaded or misbehaves
inline constexpr int kExitOutOfMemory = 71;
inline constexpr int kExitIoError = 74;  // output or trace file cannot be written

}  // namespace fscan
