#pragma once
// UTF-8 and UTF-16 conversions for test messages and fixtures, and bytes as
// lower-case hex (digests).
#include <cstddef>
#include <cstdint>
#include <string>

std::string toUtf8(const std::u16string& text);
std::u16string toUtf16(const std::string& text);
std::string hex(const std::uint8_t* bytes, std::size_t size);
