#pragma once
// Captures the provider's trace records for the life of the object.
#include <string>
#include <vector>

#include "cclogwrapper/trace_capture.h"

class ScopedTraceCapture {
public:
    explicit ScopedTraceCapture(int level = 4) { tracecapture::start(level); }
    ~ScopedTraceCapture() { tracecapture::stop(); }
    ScopedTraceCapture(const ScopedTraceCapture&) = delete;
    ScopedTraceCapture& operator=(const ScopedTraceCapture&) = delete;

    std::vector<TraceRecord> records() const { return tracecapture::snapshot(); }
    std::vector<std::string> messages() const;
    // Messages of one function.
    std::vector<std::string> messagesOf(const std::string& function) const;
    // How many messages equal `message` exactly.
    int count(const std::string& message) const;
    // Whether some message contains `fragment`.
    bool contains(const std::string& fragment) const;
};
