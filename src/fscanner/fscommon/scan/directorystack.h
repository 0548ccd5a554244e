#pragma once
// The walker's directories: one state per directory being walked, held on a
// stack of their own on the heap, so that a walk's depth costs no stack of
// the thread it runs on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fscanner/fsfileinfo.h"
#include "fscommon/fileinfo/fs_fileinfo.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/platform.h"

namespace fscommon {

// The directory a scan entry's walk begins in, its listing held open as long
// as anything of its tree may still be opened beneath it: by the walk's
// bottom directory while that lists it, and by each directory or file of the
// tree left for later. The last holder closes it.
class WalkRoot {
public:
    WalkRoot() = default;
    ~WalkRoot() {
        if (listing_ != nullptr) platform::findClose(listing_);
    }
    WalkRoot(const WalkRoot&) = delete;
    WalkRoot& operator=(const WalkRoot&) = delete;

    // Takes `listing`, the root's (its directory text `length` characters,
    // with its trailing backslash), held once.
    void open(platform::FindHandle listing, std::size_t length) {
        listing_ = listing;
        length_ = length;
        holders_.store(1, std::memory_order_relaxed);
    }
    void hold() { holders_.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (listing_ != nullptr) platform::findClose(listing_);
        listing_ = nullptr;
    }
    platform::FindHandle listing() const { return listing_; }
    std::size_t length() const { return length_; }

private:
    platform::FindHandle listing_ = nullptr;
    std::size_t length_ = 0;
    std::atomic<int> holders_{0};
};

// One directory being walked: its listing and the entry in hand, its file
// information (one per directory, reused for each of its files) and checksum
// record, its path, which of its files the lists let through, and its time:
// when its listing was opened and how much it had then. Its files open
// beneath `filesBase` (its own listing, or the root's for a file left for
// later), whose directory text is the first `filesBaseLength` characters of
// its own.
struct DirectoryState {
    DirectoryState() = default;
    DirectoryState(const DirectoryState&) = delete;
    DirectoryState& operator=(const DirectoryState&) = delete;
    ~DirectoryState() { closeListing(); }

    // Closes its listing; the root's is given back to the root.
    void closeListing() {
        if (holdsRoot) {
            root->release();
        } else if (listing != nullptr) {
            platform::findClose(listing);
        }
        listing = nullptr;
        holdsRoot = false;
    }
    // Whether its listing holds an entry: an empty directory (a drive root
    // with nothing in it) has none.
    bool hasEntry() const { return listing != nullptr; }

    platform::FindHandle listing = nullptr;
    platform::FindData entry;
    FsFileInfoImpl info;
    FileChecksums checksums;
    char16_t directory[platform::kMaxPath];  // the path and one trailing backslash
    std::size_t directoryLength = 0;
    std::uint8_t recursive = 0;
    DirectoryCoverage coverage;  // which of its files the lists let through
    std::uint32_t startTick = 0;
    std::int32_t budgetMs = 0;
    WalkRoot* root = nullptr;  // the scan entry's root it lies beneath
    bool holdsRoot = false;    // its listing is the root's
    platform::FindHandle filesBase = nullptr;
    std::size_t filesBaseLength = 0;
};

// The directories of one walk, the scan entry's at the bottom and the one
// being listed on top. States are kept when popped and used again for the
// next directory at their depth, so a walk allocates once per level reached.
class DirectoryStack {
public:
    DirectoryStack() = default;
    DirectoryStack(const DirectoryStack&) = delete;
    DirectoryStack& operator=(const DirectoryStack&) = delete;
    // Closes the listings still open, the newest first.
    ~DirectoryStack() {
        while (!empty()) pop();
    }

    bool empty() const { return depth_ == 0; }
    DirectoryState& top() { return *states_[depth_ - 1]; }
    std::size_t depth() const { return depth_; }

    // The state of the next directory: its file information and checksum
    // record as new ones are, no failure below it yet.
    DirectoryState& push() {
        if (depth_ == states_.size()) states_.push_back(std::make_unique<DirectoryState>());
        DirectoryState& state = *states_[depth_++];
        resetFileInfo(state.info);
        state.checksums.ok = 0;
        state.checksums.request = 0;
        state.root = nullptr;
        state.filesBase = nullptr;
        return state;
    }
    // Closes the top directory's listing; its state waits for the next directory at its depth.
    void pop() { states_[--depth_]->closeListing(); }

private:
    std::vector<std::unique_ptr<DirectoryState>> states_;
    std::size_t depth_ = 0;
};

}  // namespace fscommon
