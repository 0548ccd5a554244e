#pragma once
// Waiting without a lock for another thread's one-time work: a few yields,
// then naps of a millisecond, until `done()` holds.
#include <thread>

#include "platform/platform.h"

namespace fscommon {

template <class Done>
void waitUntil(Done done) {
    constexpr int kYields = 64;
    for (int round = 0; !done(); ++round) {
        if (round < kYields) {
            std::this_thread::yield();
        } else {
            platform::sleepMilliseconds(1);
        }
    }
}

}  // namespace fscommon
