#pragma once
// What tests need of the Linux whole-file reader: turning io_uring off and on
// in the process, and how many files it has read so far.
#include <cstdint>

namespace platform::posix {

// Whether readWholeFiles may use io_uring (by default: unless
// FSCANNER_IO_URING=0). Threads with a ring keep it but stop using it.
void allowRing(bool allowed);
// The files io_uring has read whole since the process started.
std::uint64_t filesReadByRing();

}  // namespace platform::posix
