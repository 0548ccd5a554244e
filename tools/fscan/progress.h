#pragma once
// The live progress line on stderr: files reported, rate and the directory of
// the last one. It is redrawn at most ten times a second and ends with a
// summary line.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <cstdio>
#include <string>

#include "outputbuffer.h"

namespace fscan {

class Progress {
public:
    // `output` is flushed before each redraw when it goes to the same terminal.
    Progress(std::FILE* stream, OutputBuffer& output, bool outputIsTerminal);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void fileReported(const std::string& nativeDirectory) {
        files_.fetch_add(1, std::memory_order_relaxed);
        const auto now = Clock::now();
        if (now.time_since_epoch().count() >= nextDraw_.load(std::memory_order_relaxed)) draw(now, nativeDirectory);
    }
    // Files are reported on several threads, each writing its own buffers
    // (watched too) under `streamLock`: a redraw takes the lock when it is
    // free and is left out otherwise.
    void shareAcrossThreads(std::mutex* streamLock) { streamLock_ = streamLock; }
    void watch(OutputBuffer& output);
    // Erases the line (before output is written to the same terminal).
    void clear();
    // Replaces the line by the summary.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(Clock::time_point now, const std::string& nativeDirectory);
    std::string counts(Clock::time_point now) const;

    std::FILE* stream_;
    OutputBuffer& output_;
    bool outputIsTerminal_;
    Clock::time_point start_;
    std::atomic<Clock::rep> nextDraw_;
    std::atomic<std::uint64_t> files_{0};
    std::mutex* streamLock_ = nullptr;
    std::size_t shownLength_ = 0;
};

}  // namespace fscan
