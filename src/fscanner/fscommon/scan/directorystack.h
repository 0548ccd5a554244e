#pragma once
// The walker's directories: one state per directory being walked, held on a
// stack of their own on the heap, so that a walk's depth costs no stack of
// the thread it runs on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/fs_fileinfo.h"
#include "fscanner/fsfileinfo.h"
#include "fscommon/scan/directorycoverage.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/platform.h"

namespace fscommon {

// One directory being walked: its listing and the entry in hand, its file
// information (one per directory, reused for each of its files) and checksum
// record, its path, which of its files the lists let through, and its time:
// when its listing was opened and how much it had then.
struct DirectoryState {
    DirectoryState() = default;
    DirectoryState(const DirectoryState&) = delete;
    DirectoryState& operator=(const DirectoryState&) = delete;
    ~DirectoryState() { closeListing(); }

    void closeListing() {
        if (listing != nullptr) platform::findClose(listing);
        listing = nullptr;
    }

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
    bool subdirectoryFailed = false;  // a listing below failed: this directory's walk returns 1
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
    DirectoryState& parentOfTop() { return *states_[depth_ - 2]; }
    std::size_t depth() const { return depth_; }

    // The state of the next directory: its file information and checksum
    // record as new ones are, no failure below it yet.
    DirectoryState& push() {
        if (depth_ == states_.size()) states_.push_back(std::make_unique<DirectoryState>());
        DirectoryState& state = *states_[depth_++];
        resetFileInfo(state.info);
        state.checksums.ok = 0;
        state.checksums.request = 0;
        state.subdirectoryFailed = false;
        return state;
    }
    // Closes the top directory's listing; its state waits for the next directory at its depth.
    void pop() { states_[--depth_]->closeListing(); }

private:
    std::vector<std::unique_ptr<DirectoryState>> states_;
    std::size_t depth_ = 0;
};

}  // namespace fscommon
