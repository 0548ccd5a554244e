// The trace stand-in. The properties file names a level (0 off to 4 most
// detailed) and an output (stderr, stdout or a file path, appended to):
//
//   level = 4
//   output = /var/log/fscanner.trace
//
// traceMAX writes at level 4, traceMidExit at level 2. Tracing is off until a
// properties file says otherwise. Both paths are UTF-8 (on Windows opened by
// their wide names, so that any name serves). A listener in the host's process
// (see trace_listener.h) receives every record besides, unformatted.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "cclogwrapper/trace_capture.h"
#include "cclogwrapper/trace_format.h"
#include "cclogwrapper/trace_listener.h"
#include "host/cclogwrapper.h"
#include "platform/hostsupport.h"
#include "platform/platform.h"

namespace {

constexpr int kLevelMax = 4;
constexpr int kLevelMid = 2;

// Everything the tracing shares, guarded by mutex. fileLevel is above 0 only while output is open;
// captureLevel -1 means no capture, as no record has so low a level.
struct TraceState {
    std::mutex mutex;
    int fileLevel = 0;
    int captureLevel = -1;
    std::FILE* output = nullptr;
    // False for stderr and stdout, which closeOutput must leave open.
    bool ownsOutput = false;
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

// One line of `in` without its end; false at the end of the file.
bool readLine(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    // A last line without a line end still counts.
    return c != EOF || !line.empty();
}

void closeOutput(TraceState& s) {
    if (s.ownsOutput && s.output != nullptr) std::fclose(s.output);
    s.output = nullptr;
    s.ownsOutput = false;
}

// Call with the mutex held, so that records of several threads do not mix. A time of 1500000
// microseconds is written as 1.500000.
void writeRecord(TraceState& s, const TraceRecord& record) {
    if (s.output == nullptr || record.level > s.fileLevel) return;
    const std::int64_t seconds = record.timeMicroseconds / 1000000;
    const auto micros = static_cast<long>(record.timeMicroseconds % 1000000);
    std::fprintf(s.output, "%lld.%06ld [%llu] %s:%d %s: %s", static_cast<long long>(seconds), micros,
                 static_cast<unsigned long long>(record.threadId), record.source.c_str(), record.line,
                 record.function.c_str(), record.message.c_str());
    // Many formats end in a line break already; one is added only where it is missing.
    if (record.message.empty() || record.message.back() != '\n') std::fputc('\n', s.output);
    std::fflush(s.output);
}

// Hands the record to the listener, then formats and stores it if the output or a capture wants
// it. The mutex is not held while the listener runs or the text is formatted, so a listener may
// itself trace without locking the mutex twice.
void emit(int level, int line, const char* source, const char* function, const char* format,
          std::va_list arguments) {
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
        // The listener gets a copy because reading a va_list uses it up, and formatTrace still
        // needs the arguments.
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

    // The levels are tested again under this second lock, as the output or the capture may have
    // changed meanwhile. The record is moved into the capture last, after writeRecord has read it.
    std::lock_guard<std::mutex> lock(s.mutex);
    writeRecord(s, record);
    if (level <= s.captureLevel) s.captured.push_back(std::move(record));
}

CcLogWrapper gFileScannerLog;

}  // namespace

// Each call drops the earlier settings first, so a null path, or a file that cannot be opened,
// turns the output off. Captures and the listener are left as they are.
void CcLogWrapper::initialize(const char* propertiesPath) {
    TraceState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.initializeCalls.emplace_back(propertiesPath != nullptr ? propertiesPath : "");
    closeOutput(s);
    s.fileLevel = 0;
    std::FILE* in = propertiesPath != nullptr ? platform::hostsupport::openFile(propertiesPath, "rb") : nullptr;
    if (in != nullptr) {
        std::string line, output = "stderr";
        int level = 0;
        while (readLine(in, line)) {
            line = trim(line);
            if (line.empty() || line[0] == '#') continue;
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = trim(line.substr(0, equals));
            const std::string value = trim(line.substr(equals + 1));
            // Takes a single digit from 0 to 4; "level = 7" or "level = 10" is passed over and the
            // level stays as it was. Of several valid lines the last one counts.
            if (key == "level" && value.size() == 1 && value[0] >= '0' && value[0] <= '4') level = value[0] - '0';
            if (key == "output" && !value.empty()) output = value;
        }
        std::fclose(in);
        if (level > 0) {
            if (output == "stderr") {
                s.output = stderr;
            } else if (output == "stdout") {
                s.output = stdout;
            } else {
                s.output = platform::hostsupport::openFile(output, "a");
                s.ownsOutput = s.output != nullptr;
            }
            // The level is set only once there is an output, so a path that fails to open leaves
            // file tracing off.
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
