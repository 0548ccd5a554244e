#pragma once
// Waiting for a descriptor that other units of the same query hold, where
// opening a directory or a file failed for lack of one.

namespace fscommon {

class DescriptorWait {
public:
    // True after one was given back (the caller tries again), false when no
    // other unit holds any (the failure stands, as it would for a walk alone).
    virtual bool wait() = 0;

protected:
    ~DescriptorWait() = default;
};

}  // namespace fscommon
