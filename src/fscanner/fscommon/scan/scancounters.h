#pragma once
// What the walks of this process have done so far, for a host's progress
// display: files seen, bytes read for digests, directories entered, and the
// directory the newest running walk lists.
//
// Each walk counts into a slot of its own, claimed when it starts and kept by
// the thread that runs it: a file costs a plain load and store on a line no
// other walk writes, and nothing is allocated. A host's reader, on any thread,
// sums the slots. Slots keep their counts when a walk ends, so the sums only
// grow. Walks beyond the slots' number share one more slot, counted there
// with atomic additions.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace fscommon {

struct ScanCounterSlot;

// The counting of one walk, on the thread that runs it; while it lives, the
// checksum engine's reads on this thread count as the walk's.
class WalkCounting {
public:
    WalkCounting();
    ~WalkCounting();
    WalkCounting(const WalkCounting&) = delete;
    WalkCounting& operator=(const WalkCounting&) = delete;

    void fileSeen();
    // The directory being listed now, `length` characters of drive form.
    void directoryEntered(const char16_t* directory, std::size_t length);

private:
    ScanCounterSlot* slot_;
    ScanCounterSlot* previous_;  // the walk this one runs inside (a visitor's own query), if any
};

// Adds the bytes one file's digests read to the walk of the calling thread.
class BytesHashedCounter {
public:
    BytesHashedCounter();
    void add(std::size_t bytes);

private:
    ScanCounterSlot* slot_;
};

// The sums over every walk since the process started.
struct ScanCounts {
    std::uint64_t filesSeen = 0;
    std::uint64_t bytesHashed = 0;
    std::uint64_t directoriesEntered = 0;
    // The newest running walk's directory (drive form, with its trailing
    // backslash), empty when no walk runs.
    char16_t directory[platform::kMaxPath] = {};
};

void readScanCounts(ScanCounts& counts);

}  // namespace fscommon
