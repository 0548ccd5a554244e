/*
 * Hands the whole buffer to one write, inside the shared stream lock and the guard calls, and
 * empties it even after a failure.
 */
#include "output/outputbuffer.h"

#include "platform/hostsupport/hostsupport.h"

namespace fscan {

void OutputBuffer::flush() {
    if (buffer_.empty()) return;
    std::unique_lock<std::mutex> lock;
    if (streamLock_ != nullptr) lock = std::unique_lock<std::mutex>(*streamLock_);
    if (!failed_) {
        if (beforeWrite_ != nullptr) beforeWrite_(context_);
        if (!platform::hostsupport::writeOutput(buffer_.data(), buffer_.size())) {
            failed_ = true;
            // Taken before the guard's second call, so that nothing there can replace it.
            failure_ = platform::hostsupport::lastErrorText();
        }
        if (afterWrite_ != nullptr) afterWrite_(context_);
    }
    buffer_.clear();
}

}  // namespace fscan
