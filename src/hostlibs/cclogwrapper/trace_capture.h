#pragma once
// In-memory capture of trace records, for tests. While a capture runs, records
// up to its level are kept (whatever the properties file says) besides being
// written to the configured output.
#include <cstdint>
#include <string>
#include <vector>

struct TraceRecord {
    int level;  // 4 for traceMAX, 2 for traceMidExit
    std::int64_t timeMicroseconds;
    std::uint64_t threadId;
    std::string source;
    int line;
    std::string function;
    std::string message;  // formatted, UTF-8
};

namespace tracecapture {

// Starts a capture of records up to `level`, dropping what an earlier one kept.
void start(int level = 4);
// Ends the capture and returns its records in the order they were written.
std::vector<TraceRecord> stop();
// The records kept so far by the running capture.
std::vector<TraceRecord> snapshot();

// The paths CcLogWrapper::initialize received, oldest first.
std::vector<std::string> initializeCalls();
void clearInitializeCalls();

}  // namespace tracecapture
