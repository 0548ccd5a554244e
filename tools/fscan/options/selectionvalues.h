#pragma once
// The values of the options that select files as find and fd users do:
// sizes, times, kinds and depths. Each reader takes the whole text or
// nothing.
#include <cstdint>
#include <string_view>

namespace fscan {

// A size in bytes: decimal digits, then optionally a unit in any case: b;
// k, m, g, t or kb, mb, gb, tb (powers of 1000); ki, mi, gi, ti or kib,
// mib, gib, tib (powers of 1024). False when the text is no such size or
// the bytes do not fit in 63 bits.
bool parseSize(std::string_view text, std::int64_t& bytes);

// A point in time in seconds since 1970: a duration before `now` (a sum of
// numbers with units, such as 90s, 10min, 2h, 3d, 1w, 1d12h, "1d 12h" or
// "2 weeks"); a local date YYYY-MM-DD (its midnight) or YYYY-MM-DD HH:MM:SS;
// an RFC 3339 date-time (2024-02-12T08:30:00Z, ...+01:00); or @SECONDS.
bool parseWhen(std::string_view text, std::int64_t now, std::int64_t& seconds);

// A kind of file as -t names it (f, l, p, s, c, b, or fd's long names), as
// one of the kind bits of options.h. False for anything else; `directory`
// true when it names directories, which are never reported.
bool parseKind(std::string_view text, std::uint32_t& kindBit, bool& directory);

}  // namespace fscan
