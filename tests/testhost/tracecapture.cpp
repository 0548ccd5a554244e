/*
 * Filters the captured trace records by function, exact message or fragment. Each call takes a new
 * snapshot, so two calls may see different records while tracing goes on.
 */
#include "tracecapture.h"

std::vector<std::string> ScopedTraceCapture::messages() const {
    std::vector<std::string> result;
    for (const auto& record : records()) result.push_back(record.message);
    return result;
}

std::vector<std::string> ScopedTraceCapture::messagesOf(const std::string& function) const {
    std::vector<std::string> result;
    for (const auto& record : records()) {
        // The function name must match exactly; capture order is kept.
        if (record.function == function) result.push_back(record.message);
    }
    return result;
}

int ScopedTraceCapture::count(const std::string& message) const {
    int n = 0;
    for (const auto& record : records()) n += record.message == message ? 1 : 0;
    return n;
}

bool ScopedTraceCapture::contains(const std::string& fragment) const {
    for (const auto& record : records()) {
        // An empty fragment is found in any message, so it only tests whether something was
        // captured.
        if (record.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}
