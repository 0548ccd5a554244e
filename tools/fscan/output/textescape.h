#pragma once
// How fscan writes names in json and csv so that no byte is lost:
//
// json: strings hold valid UTF-8 as it is, with the escapes JSON requires
//   (\" \\ and control characters). A byte that is not part of valid UTF-8 is
//   written \udcXX, XX its value (80 to ff); an unpaired UTF-16 unit of a
//   drive-form text is written \uXXXX. Reading \udc80..\udcff back as the byte
//   it names restores the native bytes.
// csv: text fields are always quoted, a quote doubled; inside them "%" is
//   written %25, and control characters and bytes that are not part of valid
//   UTF-8 are written %XX (hex). A drive-form text is first turned into bytes
//   as UTF-8, an unpaired UTF-16 unit in its three-byte form. Every record is
//   one line.
#include <cstddef>
#include <string>
#include <string_view>

namespace fscan {

// UTF-16 to UTF-8, an unpaired unit in its three-byte form, appended.
void appendUtf8Lenient(const char16_t* units, std::size_t count, std::string& out);

// A json string literal, quotes included, appended.
void appendJsonString(std::string_view bytes, std::string& out);
void appendJsonString(const char16_t* units, std::size_t count, std::string& out);

// A name in a message on stderr: in single quotes, with control characters
// and bytes that are not part of valid UTF-8 written \xHH, so that one
// message stays one line.
std::string quotedForMessage(std::string_view bytes);

// The columns a terminal shows a character in: 2 for East Asian wide and
// full-width forms and the pictographs shown as emoji, 0 for combining
// marks, zero-width spaces and joiners and variation selectors, else 1.
std::size_t displayColumns(char32_t c);

// A quoted csv field, appended.
void appendCsvField(std::string_view bytes, std::string& out);
void appendCsvField(const char16_t* units, std::size_t count, std::string& out);

}  // namespace fscan
