#pragma once
#include <cstdarg>
#include <string>

// printf-style formatting where %S and %ls take char16_t text (as UTF-8 in the
// output), %s narrow text, and the integer conversions their usual arguments.
void formatTrace(std::string& out, const char* format, std::va_list arguments);

// UTF-8 of a char16_t text; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string& out, const char16_t* text);
