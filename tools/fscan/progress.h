#pragma once
// The live progress line on stderr: files reported, rate and the directory of
// the last one. It is redrawn at most ten times a second and ends with a
// summary line.
#include <chrono>
#include <cstdint>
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
        ++files_;
        const auto now = Clock::now();
        if (now >= nextDraw_) draw(now, nativeDirectory);
    }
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
    Clock::time_point nextDraw_;
    std::uint64_t files_ = 0;
    std::size_t shownLength_ = 0;
};

}  // namespace fscan
