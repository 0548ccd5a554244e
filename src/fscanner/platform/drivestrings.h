#pragma once
// Reading the logical drive strings: the roots ("C:\") each ended by a NUL,
// then a final NUL. The system is asked for the length first, then for the
// strings; a drive that appears between the two calls makes the second ask
// for more, and the strings are asked for again with the new length, three
// times at the most.
#include <cstdint>

#include "platform/platform.h"

namespace platform {

inline constexpr int kDriveStringAttempts = 3;

// Reads the drive strings into the buffer that `bufferFor(needed)` gives for
// each attempt: at least `needed` + 1 characters, where `needed` is the length
// the system asks for (0: it has no drive strings, and the buffer is not used).
// Returns the characters before the final terminator, which is written; 0 when
// there are no drive strings or drives kept appearing.
template <class BufferFor>
std::uint32_t readDriveStrings(BufferFor&& bufferFor) {
    std::uint32_t needed = getLogicalDriveStrings(0, nullptr);
    for (int attempt = 0; attempt < kDriveStringAttempts; ++attempt) {
        char16_t* buffer = bufferFor(needed);
        if (needed == 0) return 0;
        const std::uint32_t written = getLogicalDriveStrings(needed, buffer);
        if (written < needed) {
            // Success: `written` characters before the final terminator.
            buffer[written] = 0;
            return written;
        }
        // A drive appeared since the last call: ask again with the new length.
        needed = written;
    }
    return 0;
}

}  // namespace platform
