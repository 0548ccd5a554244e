#pragma once
// Buffered standard output: records are appended to one buffer that is
// written in large blocks, never once per file.
#include <cstdio>
#include <mutex>
#include <string>

namespace fscan {

class OutputBuffer {
public:
    static constexpr std::size_t kFlushSize = 1 << 16;

    explicit OutputBuffer(std::FILE* stream) : stream_(stream) { buffer_.reserve(kFlushSize + 4096); }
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

    // Buffers of several threads that write to one stream: each write takes
    // `lock`, so what one buffer holds (whole records) is written whole.
    void shareStream(std::mutex* lock) { streamLock_ = lock; }

    // Called before each write (the progress line erases itself there).
    void setBeforeWrite(void (*hook)(void*), void* context) {
        beforeWrite_ = hook;
        context_ = context;
    }

private:
    std::FILE* stream_;
    std::string buffer_;
    bool failed_ = false;
    std::mutex* streamLock_ = nullptr;
    void (*beforeWrite_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace fscan
