// The trace stand-in. The properties file names a level (0 off to 4 most
// detailed) and an output (stderr, stdout or a file path, appended to):
//
//   level = 4
//   output = /var/log/fscanner.trace
//
// traceMAX writes at level 4, traceMidExit at level 2. Tracing is off until a
// properties file says otherwise. Both paths are UTF-8 (on Windows opened by
// their wide names, so that any name serves). The properties file is read
// only when it is a regular file of at most 64 KiB, without waiting on a
// FIFO; what kept it from being read, and records lost on the output, the
// host may ask for (trace_status.h). A listener in the host's process (see
// trace_listener.h) receives every record besides, unformatted.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cclogwrapper/trace_capture.h"
#include "cclogwrapper/trace_format.h"
#include "cclogwrapper/trace_listener.h"
#include "cclogwrapper/trace_status.h"
#include "host/cclogwrapper.h"
#include "platform/hostsupport/hostsupport.h"
#include "platform/platform.h"

namespace {

constexpr int kLevelMax = 4;
constexpr int kLevelMid = 2;
// A properties file holds two settings: anything larger is no such file.
constexpr std::size_t kPropertiesLimit = 64 * 1024;

struct TraceState {
    std::mutex mutex;
    int fileLevel = 0;
    int captureLevel = -1;
    std::FILE* output = nullptr;
    bool ownsOutput = false;
    std::string outputName;
    std::string settingsProblem;
    std::string outputProblem;
    std::vector<TraceRecord> captured;
    std::vector<std::string> initializeCalls;
    tracelistener::Listener listener = nullptr;
    void* listenerContext = nullptr;
    bool listenerDetailed = false;
};

TraceState& state() {
    static TraceState* traceState = new TraceState;  // outlives every static destructor
    return *traceState;
}

// The highest level the output, a capture or a listener that asks for detail
// takes (what istraceActive tells), and the highest level any taker has, every
// listener included; read without the lock on every trace call.
std::atomic<int> gActiveLevel{0};
std::atomic<int> gDispatchLevel{0};

// Call with the mutex held after any change to the levels or the listener. With file level 2 and a
// listener that wants no detail, the active level is 2 but the dispatch level 4: level 4 records
// reach the listener although istraceActive(4) says no.
void refreshActiveLevel(TraceState& s) {
    int active = s.captureLevel > s.fileLevel ? s.captureLevel : s.fileLevel;
    if (s.listener != nullptr && s.listenerDetailed) active = kLevelMax;
    gActiveLevel.store(active, std::memory_order_relaxed);
    gDispatchLevel.store(s.listener != nullptr ? kLevelMax : active, std::memory_order_relaxed);
}

// Text of nothing but white space gives an empty string. Carriage returns are cut as well, so
// files with Windows line ends read the same.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// One line of `text` from `position` on, without its end; false at the end.
bool readLine(const std::string& text, std::size_t& position, std::string& line) {
    if (position >= text.size()) return false;
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    line = text.substr(position, end - position);
    position = end + 1;
    return true;
}

void closeOutput(TraceState& s) {
    if (s.ownsOutput && s.output != nullptr) std::fclose(s.output);
    s.output = nullptr;
    s.ownsOutput = false;
}

void writeRecord(TraceState& s, const TraceRecord& record) {
    if (s.output == nullptr || record.level > s.fileLevel) return;
    const std::int64_t seconds = record.timeMicroseconds / 1000000;
    const auto micros = static_cast<long>(record.timeMicroseconds % 1000000);
    bool written = std::fprintf(s.output, "%lld.%06ld [%llu] %s:%d %s: %s", static_cast<long long>(seconds), micros,
                                static_cast<unsigned long long>(record.threadId), record.source.c_str(), record.line,
                                record.function.c_str(), record.message.c_str()) >= 0;
    if (record.message.empty() || record.message.back() != '\n') written = std::fputc('\n', s.output) != EOF && written;
    written = std::fflush(s.output) == 0 && written;
    if (!written && s.outputProblem.empty()) s.outputProblem = "'" + s.outputName + "': " + std::strerror(errno);
}

void emit(int level, int line, const char* source, const char* function, const char* format, std::va_list arguments) {
    TraceState& s = state();
    tracelistener::Listener listener;
    void* listenerContext;
    bool kept;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        listener = s.listener;
        listenerContext = s.listenerContext;
        kept = (s.output != nullptr && level <= s.fileLevel) || level <= s.captureLevel;
    }
    if (listener != nullptr) {
        std::va_list copy;
        va_copy(copy, arguments);
        listener(listenerContext, level, source, function, format, copy);
        va_end(copy);
    }
    if (!kept) return;

    TraceRecord record;
    record.level = level;
    record.timeMicroseconds = platform::unixTimeMicroseconds();
    record.threadId = platform::currentThreadId();
    record.source = source != nullptr ? source : "";
    record.line = line;
    record.function = function != nullptr ? function : "";
    formatTrace(record.message, format, arguments);

    std::lock_guard<std::mutex> lock(s.mutex);
    writeRecord(s, record);
    if (level <= s.captureLevel) s.captured.push_back(std::move(record));
}

CcLogWrapper gFileScannerLog;

}  // namespace

void CcLogWrapper::initialize(const char* propertiesPath) {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initializeCalls.emplace_back(propertiesPath != nullptr ? propertiesPath : "");
    closeOutput(s);
    s.fileLevel = 0;
    s.settingsProblem.clear();
    s.outputProblem.clear();
    std::string text, reason;
    namespace hs = platform::hostsupport;
    const hs::SettingsFile read = propertiesPath != nullptr
                                      ? hs::readSettingsFile(propertiesPath, kPropertiesLimit, text, reason)
                                      : hs::SettingsFile::missing;
    if (read == hs::SettingsFile::refused) {
        s.settingsProblem = std::string("'") + propertiesPath + "': " + reason + "; tracing stays off";
    }
    if (read == hs::SettingsFile::read) {
        std::string line, output = "stderr";
        int level = 0;
        std::size_t position = 0;
        while (readLine(text, position, line)) {
            line = trim(line);
            if (line.empty() || line[0] == '#') continue;
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = trim(line.substr(0, equals));
            const std::string value = trim(line.substr(equals + 1));
            if (key == "level" && value.size() == 1 && value[0] >= '0' && value[0] <= '4') level = value[0] - '0';
            if (key == "output" && !value.empty()) output = value;
        }
        if (level > 0) {
            s.outputName = output;
            if (output == "stderr") {
                s.output = stderr;
            } else if (output == "stdout") {
                s.output = stdout;
            } else {
                s.output = platform::hostsupport::openFile(output, "a");
                s.ownsOutput = s.output != nullptr;
                if (s.output == nullptr) {
                    s.outputProblem = "'" + output + "': cannot be opened: " + platform::hostsupport::lastErrorText();
                }
            }
            if (s.output != nullptr) s.fileLevel = level;
        }
    }
    refreshActiveLevel(s);
}

// The level is tested before the arguments are touched, so a call costs one atomic read while
// nobody listens at this level.
void CcLogWrapper::traceMAX(int line, const char* source, const char* function, const char* format, ...) {
    if (gDispatchLevel.load(std::memory_order_relaxed) < kLevelMax) return;
    std::va_list arguments;
    va_start(arguments, format);
    emit(kLevelMax, line, source, function, format, arguments);
    va_end(arguments);
}

void CcLogWrapper::traceMidExit(int line, const char* source, const char* function, const char* format, ...) {
    if (gDispatchLevel.load(std::memory_order_relaxed) < kLevelMid) return;
    std::va_list arguments;
    va_start(arguments, format);
    emit(kLevelMid, line, source, function, format, arguments);
    va_end(arguments);
}

// Without the second test, level 0 would count as active while tracing is off.
bool CcLogWrapper::istraceActive(int level) {
    return level <= gActiveLevel.load(std::memory_order_relaxed) && level > 0;
}

CcLogWrapper* getCcLogFs() { return &gFileScannerLog; }

namespace tracecapture {

// Throws away what an earlier capture left and keeps records up to this level from now on.
void start(int level) {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.captured.clear();
    s.captureLevel = level;
    refreshActiveLevel(s);
}

// Ends the capture and hands its records over; a record still being formatted on another thread is
// no longer added.
std::vector<TraceRecord> stop() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.captureLevel = -1;
    refreshActiveLevel(s);
    return std::move(s.captured);
}

// Copies the records so far; the capture goes on.
std::vector<TraceRecord> snapshot() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.captured;
}

std::vector<std::string> initializeCalls() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.initializeCalls;
}

void clearInitializeCalls() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initializeCalls.clear();
}

}  // namespace tracecapture

namespace tracestatus {

std::string settingsProblem() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.settingsProblem;
}

std::string outputProblem() {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.outputProblem;
}

}  // namespace tracestatus

namespace tracelistener {

// There is one listener at a time, and a new one replaces the old. A thread already in emit may
// have picked up the old one and still call it after this returns, so its context must stay valid
// until such calls are over.
void listen(Listener listener, void* context, bool detailed) {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.listener = listener;
    s.listenerContext = context;
    s.listenerDetailed = detailed;
    refreshActiveLevel(s);
}

void stopListening() { listen(nullptr, nullptr); }

}  // namespace tracelistener
