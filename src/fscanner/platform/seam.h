#pragma once
// The test seam: replace single platform operations, restore them afterwards.
#include "platform/platform.h"

namespace platform {

// The native table.
const Operations& nativeOperations();

// The table in use, for tests to change. Change it only while no query runs.
Operations& mutableOperations();

// Restores the table as it was when built.
class ScopedOperations {
public:
    ScopedOperations() : saved_(operations()) {}
    ~ScopedOperations() { mutableOperations() = saved_; }
    ScopedOperations(const ScopedOperations&) = delete;
    ScopedOperations& operator=(const ScopedOperations&) = delete;
    Operations& operator*() { return mutableOperations(); }
    Operations* operator->() { return &mutableOperations(); }

private:
    Operations saved_;
};

}  // namespace platform
