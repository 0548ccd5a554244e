// The handles a walk may hold on Windows, where they run out only where memory
// does: nothing to count.
#include "platform/platform.h"

namespace platform {

std::size_t descriptorsAvailable() { return std::size_t{1} << 20; }

}  // namespace platform
