#pragma once

// Tracing service of the host (libCcLogWrapper).
class CcLogWrapper {
public:
    // Points the trace library at its properties file (level and output).
    static void initialize(const char* propertiesPath);

    // One record at the most detailed level. `format` is printf-style: %S and
    // %ls take char16_t text, %s narrow text, %d and %u 32-bit integers.
    void traceMAX(int line, const char* source, const char* function, const char* format, ...);
    // One record at the middle level: a function's exit.
    void traceMidExit(int line, const char* source, const char* function, const char* format, ...);
    // Whether records of `level` (0 to 4) are written.
    bool istraceActive(int level);
};

// The file scanner's trace object; never null.
CcLogWrapper* getCcLogFs();
