/*
 * Hands the collected records to the stream as one block, taking the shared stream lock before the
 * write guard, and empties the buffer even when writing has failed.
 */
#include "outputbuffer.h"

namespace fscan {

void OutputBuffer::flush() {
    if (buffer_.empty()) return;
    std::unique_lock<std::mutex> lock;
    if (streamLock_ != nullptr) lock = std::unique_lock<std::mutex>(*streamLock_);
    if (!failed_) {
        if (beforeWrite_ != nullptr) beforeWrite_(context_);
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size() || std::fflush(stream_) != 0) {
            failed_ = true;
        }
        if (afterWrite_ != nullptr) afterWrite_(context_);
    }
    buffer_.clear();
}

}  // namespace fscan
