#pragma once
// Buffered standard output: records are appended to one buffer that is
// written in large blocks, never once per file. The buffer holds whole
// records and each flush hands all of it to one writeOutput call, which a
// kill does not cut (platform/hostsupport/hostsupport.h): what a reader gets ends on a
// record, also when fscan is stopped by SIGINT, SIGTERM or SIGHUP.
#include <cstddef>
#include <mutex>
#include <string>

namespace fscan {

class OutputBuffer {
public:
    static constexpr std::size_t kFlushSize = 1 << 16;

    OutputBuffer() { buffer_.reserve(kFlushSize + 4096); }
    ~OutputBuffer() { flush(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Where records are appended.
    std::string& text() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= kFlushSize) flush();
    }
    // Writes what is buffered. After a failed write nothing more is written.
    void flush();
    bool failed() const { return failed_; }
    // The system's reason for the failed write ("No space left on device").
    const std::string& failure() const { return failure_; }
    // What fscan says of it.
    std::string failureMessage() const {
        return failure_.empty() ? "cannot write the output" : "cannot write the output: " + failure_;
    }

    // Buffers of several threads that write to one stream: each write takes
    // `lock`, so what one buffer holds (whole records) is written whole.
    void shareStream(std::mutex* lock) { streamLock_ = lock; }

    // Called around each write: the progress line, drawn from another
    // thread on the same terminal, erases itself before and holds off until after.
    void setWriteGuard(void (*before)(void*), void (*after)(void*), void* context) {
        beforeWrite_ = before;
        afterWrite_ = after;
        context_ = context;
    }

private:
    std::string buffer_;
    bool failed_ = false;
    std::string failure_;
    std::mutex* streamLock_ = nullptr;
    void (*beforeWrite_)(void*) = nullptr;
    void (*afterWrite_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace fscan
