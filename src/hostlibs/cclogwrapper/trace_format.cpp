/*
 * Expands a printf-style format by walking it once: plain characters are copied, and each
 * directive is cut out, matched to an argument and rendered. Numbers and pointers go through
 * snprintf one directive at a time, while text is appended straight to the output, char16_t text
 * after conversion to UTF-8. Arguments are taken from the list strictly in format order, so each
 * directive has to read exactly the type its caller passed. Output is only ever appended, so what
 * the string already holds stays.
 */
#include "cclogwrapper/trace_format.h"

#include "platform/utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The text must be non-null and end in a zero unit, since its length is found by scanning;
// formatTrace checks for null before calling.
void appendUtf8(std::string& out, const char16_t* text) {
    platform::utf::appendUtf8(text, std::char_traits<char16_t>::length(text), out, platform::utf::BadInput::replace);
}

namespace {

template <class T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
    // snprintf returns the length the whole text needs, not what fitted: for 200 only the 127
    // characters in the buffer are appended, and a negative result appends nothing.
    if (n > 0)
        out.append(buffer,
                   static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

}  // namespace

void formatTrace(std::string& out, const char* format, std::va_list arguments) {
    if (format == nullptr) return;
    const char* p = format;
    while (*p != 0) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        int longs = 0;
        bool shortLength = false, sizeLength = false;
        while (*p == 'l' || *p == 'h' || *p == 'z') {
            if (*p == 'l') ++longs;
            if (*p == 'h') shortLength = true;
            if (*p == 'z') sizeLength = true;
            ++p;
        }
        const char conversion = *p;
        // The format ended inside a directive: the rest is copied as it stands, so "50%" gives
        // "50%", and no argument is read.
        if (conversion == 0) {
            out.append(start);
            return;
        }
        ++p;
        // The directive without its length modifiers, for snprintf.
        std::string directive(start, static_cast<std::size_t>(p - start));
        // The range spares the leading % and the final conversion letter: "%-5ld" becomes "%-5d",
        // and the integer cases then put "ll" back to match their widened value.
        directive.erase(std::remove_if(directive.begin() + 1, directive.end() - 1,
                                       [](char c) { return c == 'l' || c == 'h' || c == 'z'; }),
                        directive.end() - 1);
        switch (conversion) {
            // Text bypasses snprintf, so it is not cut at the buffer size, and a width or
            // precision has no effect on it.
            case 'S': {
                const auto* text = va_arg(arguments, const char16_t*);
                if (text != nullptr)
                    appendUtf8(out, text);
                else
                    out += "(null)";
                break;
            }
            case 's': {
                if (longs > 0) {
                    const auto* text = va_arg(arguments, const char16_t*);
                    if (text != nullptr)
                        appendUtf8(out, text);
                    else
                        out += "(null)";
                } else {
                    const char* text = va_arg(arguments, const char*);
                    out += text != nullptr ? text : "(null)";
                }
                break;
            }
            case 'd':
            case 'i': {
                long long value;
                if (longs >= 2)
                    value = va_arg(arguments, long long);
                else if (longs == 1)
                    value = va_arg(arguments, long);
                else if (sizeLength)
                    value = static_cast<long long>(va_arg(arguments, std::size_t));
                else
                    value = va_arg(arguments, int);
                // A short arrives promoted to int, so it is narrowed again here: 65535 under %hd
                // prints -1.
                if (shortLength) value = static_cast<short>(value);
                directive.insert(directive.size() - 1, "ll");
                appendFormatted(out, directive, value);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                unsigned long long value;
                if (longs >= 2)
                    value = va_arg(arguments, unsigned long long);
                else if (longs == 1)
                    value = va_arg(arguments, unsigned long);
                else if (sizeLength)
                    value = va_arg(arguments, std::size_t);
                else
                    value = va_arg(arguments, unsigned);
                if (shortLength) value = static_cast<unsigned short>(value);
                directive.insert(directive.size() - 1, "ll");
                appendFormatted(out, directive, value);
                break;
            }
            case 'c': out += static_cast<char>(va_arg(arguments, int)); break;
            case 'p': appendFormatted(out, directive, va_arg(arguments, void*)); break;
            case 'f':
            case 'g':
            case 'e': appendFormatted(out, directive, va_arg(arguments, double)); break;
            // An unknown conversion is copied as written and takes no argument.
            default: out.append(start, static_cast<std::size_t>(p - start)); break;
        }
    }
}
