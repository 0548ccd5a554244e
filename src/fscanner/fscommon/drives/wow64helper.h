#pragma once
// WOW64 file-system redirection: whether this 32-bit process runs on 64-bit
// Windows, found once per process, and turning redirection off per thread.
#include <cstdint>

class CcLogWrapper;

namespace fscommon {

class Wow64Helper {
public:
    // Process-wide detection state.
    static constexpr int kStateWow64 = 0;
    static constexpr int kStateNotWow64 = 1;
    static constexpr int kStateUnknown = 2;    // not yet known, or the call failed
    static constexpr int kStateNoIsWow64 = 3;  // IsWow64Process does not exist

    // Runs the detection when it is the first helper of the process; a helper
    // built while the detection runs on another thread waits for its end.
    Wow64Helper();
    Wow64Helper(const Wow64Helper&) = delete;
    Wow64Helper& operator=(const Wow64Helper&) = delete;

    // Turns redirection off for the calling thread; true only when that
    // happened now.
    bool wow64DisableWow64FsRedirection();

    static int state();

    // Back to the state of a fresh process. Tests only, with no helper alive.
    static void resetForTesting();

private:
    void isWow64Process();

    CcLogWrapper* log_;
    void* savedRedirection_ = nullptr;
};

}  // namespace fscommon
