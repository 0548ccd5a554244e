#pragma once
#include <cstddef>

#include "fscanner/fsheap.h"

// Strings, file constants, CPU throttling and the text heap of the host (libbase).

// A narrow (UTF-8) string.
class String {
public:
    String();
    String(const char* text);  // NOLINT: built from narrow text by design
    String(const String& other);
    String& operator=(const String& other);
    ~String();

    String& concat(const char16_t* wide);
    String& concat(const char* narrow);

    const char* c_str() const { return data_; }
    std::size_t length() const { return length_; }
    operator const char*() const { return data_; }

private:
    void append(const char* bytes, std::size_t count);
    char* data_;
    std::size_t length_;
    std::size_t capacity_;
};

class File {
public:
    static const char16_t* pathSeparator;
};

// CPU throttle: keeps each thread that calls it within a share of one core.
class CpuThreshold {
public:
    // A percentage of one core ("25", "25%"); anything else turns throttling off.
    static void Initialize(const char* setting);
    // A pause point; a load and a branch when throttling is off.
    static void doIteration();
};

// Loops that throttle every n-th item use these factors; never 0.
extern const int CPU_THROTTLE_ITERATION_FACTOR_SMALL;
extern const int CPU_THROTTLE_ITERATION_FACTOR_NORMAL;
