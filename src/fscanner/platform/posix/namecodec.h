#pragma once
// Linux names in drive form and back. Names are UTF-8 bytes as a rule, but any
// byte but / and NUL may occur in one: bytes that are not valid UTF-8 map to
// U+DC80..U+DCFF, and a backslash, * and ? inside a name map to U+F05C,
// U+F02A and U+F03F (real ones of those three keep their bytes escaped), so
// every native name has a drive form that maps back to it and never reads as
// a separator or a wildcard.
#include <cstddef>
#include <string>

namespace platform::posix {

// \, * and ? stand in a name's drive form as U+F000 plus the character.
inline constexpr char16_t kEscapeBase = 0xF000;
inline constexpr char16_t kEscapedBackslash = kEscapeBase + u'\\';
inline constexpr char16_t kEscapedStar = kEscapeBase + u'*';
inline constexpr char16_t kEscapedQuestionMark = kEscapeBase + u'?';
// The character an escape stands for.
inline constexpr char16_t unescaped(char16_t escape) { return static_cast<char16_t>(escape - kEscapeBase); }

// One native name (bytes) as UTF-16 into `out`, terminated; the number of
// units, or kNameTooLong when `outSize` units (terminator included) do not
// suffice.
inline constexpr std::size_t kNameTooLong = static_cast<std::size_t>(-1);
std::size_t decodeName(const char* bytes, std::size_t length, char16_t* out, std::size_t outSize);
// The reverse: UTF-16 name units to native bytes, appended to `out`.
void encodeName(const char16_t* units, std::size_t count, std::string& out);

}  // namespace platform::posix
