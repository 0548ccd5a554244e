#pragma once
// Waiting for a descriptor that other units of the same query hold, where
// opening a directory or a file failed for lack of one.
#include "platform/platform.h"

namespace fscommon {

class DescriptorWait {
public:
    // True after one was given back (the caller tries again), false when no
    // other unit holds any (the failure stands, as it would for a walk alone).
    virtual bool wait() = 0;

protected:
    ~DescriptorWait() = default;
};

// What `open()` gives (a handle, null when it failed), tried again for as long
// as it fails for lack of descriptors or memory and `descriptors` (null for a
// walk alone) waits for one to be given back.
template <class Open>
auto openWaitingForDescriptors(DescriptorWait* descriptors, Open&& open) -> decltype(open()) {
    for (;;) {
        auto opened = open();
        if (opened != nullptr || descriptors == nullptr || !platform::isOutOfResources(platform::getLastError()) ||
            !descriptors->wait()) {
            return opened;
        }
    }
}

}  // namespace fscommon
