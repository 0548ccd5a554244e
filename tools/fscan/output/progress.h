#pragma once
// The live progress line on stderr, redrawn ten times a second by a thread of
// its own, so that it moves while nothing is reported: files seen and files
// reported, bytes hashed, the rate and the directory being walked, from the
// provider's totals (fsScanProgress) where it gives them, else the files
// reported and the directory of the last one. It fits the terminal's width,
// asked at each redraw (the directory cut at its start first), so that a
// redraw never wraps to a new line. It ends with a summary line.
//
// What the walk's thread hands it costs a plain store per file; output and
// messages written to the same terminal take the line's lock, erase it, and
// leave the redraw to the thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "fscanner/fsfiledetails.h"
#include "output/outputbuffer.h"
#include "platform/hostsupport/hostsupport.h"

namespace fscan {

class Progress {
public:
    // `output` is written under the line's lock, and flushed by the walk at
    // each redraw, when it goes to a terminal too. `providerProgress` may be null.
    Progress(std::FILE* stream, OutputBuffer& output, bool outputIsTerminal, FsScanProgressFunction providerProgress);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Starts the redraws; the totals count from here. Where the system
    // refuses the line its thread, fscan says so and shows only the summary.
    void start();

    // From the walk's thread.
    // From a walk's thread; several at once with fscan -j.
    void fileReported() { reported_.fetch_add(1, std::memory_order_relaxed); }
    // Another thread's output to the same terminal, guarded as `output` is.
    void guard(OutputBuffer& output);
    // The directory of the files reported now (used when the provider gives none).
    void directoryReported(const std::string& nativeDirectory);
    // Whether the walk should flush the output now (terminal output, once a redraw).
    bool flushDue() {
        return flushDue_.load(std::memory_order_relaxed) && flushDue_.exchange(false, std::memory_order_relaxed);
    }

    // Writes a message line on the stream, the progress line erased first.
    void say(const std::string& line);
    // Stops the redraws and replaces the line by the summary.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    struct Totals {
        std::uint64_t seen = 0;
        std::uint64_t bytes = 0;
        std::u16string directory;
        bool fromProvider = false;
    };

    void run();
    static void runThread(void* progress);
    Totals totals();
    std::string counts(const Totals& totals, double seconds, bool live) const;
    void draw();
    void clearLocked();
    static void beforeOutput(void* progress);
    static void afterOutput(void* progress);

    std::FILE* stream_;
    OutputBuffer& output_;
    bool outputIsTerminal_;
    FsScanProgressFunction providerProgress_;
    FsScanProgress startTotals_{};
    Clock::time_point start_;

    std::atomic<std::uint64_t> reported_{0};
    std::atomic<bool> flushDue_{false};

    std::mutex mutex_;  // the line, the stream, the directory below, stopping
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string reportedDirectory_;
    std::size_t shownColumns_ = 0;  // of the line on the terminal
    platform::hostsupport::ThreadHandle thread_;
};

}  // namespace fscan
