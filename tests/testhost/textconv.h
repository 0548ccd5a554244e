#pragma once
// UTF-8 and UTF-16 conversions for test messages and fixtures.
#include <string>

std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);
