// fscan's selection values: one option text through the size reader and the
// time reader. The first byte's low two bits choose the local time zone (UTC,
// or one with daylight saving time, east or west of it, or without); the rest
// is the text.
//
// Checks against a reading of the same grammar written apart, in 128-bit
// arithmetic: the same answer and value for sizes, for durations before each
// of a few moments (the moment itself clamped at 0) and for dates, whose
// seconds are those of the day count from 1970 less one of the zone's offsets
// (or less the offset the text gives), and for @SECONDS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "options/selectionvalues.h"

namespace {

using Wide = __int128;
constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();

void check(bool condition) {
    if (!condition) std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Leading digits as a number, kMax + 1 once it passes 63 bits; false without digits.
bool digits(std::string_view& text, Wide& value) {
    std::size_t i = 0;
    value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kMax) value = kMax + 1;
    }
    text.remove_prefix(i);
    return i > 0;
}

bool expectedSize(std::string_view text, std::int64_t& bytes) {
    Wide count;
    if (!digits(text, count) || count > kMax) return false;
    std::string unit(text);
    for (char& c : unit) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    Wide factor = 0;
    if (unit.empty() || unit == "b")
        factor = 1;
    else if (unit == "k")
        factor = 1000;
    else if (unit == "m")
        factor = 1000 * 1000;
    else if (unit == "g")
        factor = 1000 * 1000 * 1000;
    else if (unit == "t")
        factor = Wide{1000} * 1000 * 1000 * 1000;
    else if (unit == "ki")
        factor = 1024;
    else if (unit == "mi")
        factor = 1024 * 1024;
    else if (unit == "gi")
        factor = 1024 * 1024 * 1024;
    else if (unit == "ti")
        factor = Wide{1024} * 1024 * 1024 * 1024;
    else if (unit == "kb")
        factor = 1000;
    else if (unit == "mb")
        factor = 1000 * 1000;
    else if (unit == "gb")
        factor = 1000 * 1000 * 1000;
    else if (unit == "tb")
        factor = Wide{1000} * 1000 * 1000 * 1000;
    else if (unit == "kib")
        factor = 1024;
    else if (unit == "mib")
        factor = 1024 * 1024;
    else if (unit == "gib")
        factor = 1024 * 1024 * 1024;
    else if (unit == "tib")
        factor = Wide{1024} * 1024 * 1024 * 1024;
    if (factor == 0 || count * factor > kMax) return false;
    bytes = static_cast<std::int64_t>(count * factor);
    return true;
}

Wide unitSeconds(std::string_view name) {
    constexpr Wide kMinute = 60, kHour = 3600, kDay = 86400;
    const struct {
        std::string_view names[5];
        Wide seconds;
    } kUnits[] = {
        {{"s", "sec", "secs", "second", "seconds"}, 1},
        {{"m", "min", "mins", "minute", "minutes"}, kMinute},
        {{"h", "hr", "hrs", "hour", "hours"}, kHour},
        {{"d", "day", "days"}, kDay},
        {{"w", "week", "weeks"}, 7 * kDay},
        {{"M", "month", "months"}, 2630016},  // 30.44 days
        {{"y", "year", "years"}, 31557600},   // 365.25 days
    };
    for (const auto& unit : kUnits) {
        for (std::string_view known : unit.names) {
            if (!known.empty() && known == name) return unit.seconds;
        }
    }
    return 0;
}

void skipSpaces(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// Terms of a number and a unit, spaces after the number and after each
// term; false past 63 bits.
bool expectedDuration(std::string_view text, Wide& seconds) {
    seconds = 0;
    if (text.empty()) return false;
    while (!text.empty()) {
        Wide count;
        if (!digits(text, count)) return false;
        skipSpaces(text);
        std::size_t length = 0;
        while (length < text.size() && isLetter(text[length])) ++length;
        const Wide unit = unitSeconds(text.substr(0, length));
        text.remove_prefix(length);
        if (unit == 0 || count > kMax || count * unit > kMax) return false;
        seconds += count * unit;
        if (seconds > kMax) return false;
        skipSpaces(text);
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
Wide daysFromCivil(Wide year, Wide month, Wide day) {
    year -= month <= 2 ? 1 : 0;
    const Wide era = (year >= 0 ? year : year - 399) / 400;
    const Wide yearOfEra = year - era * 400;
    const Wide dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const Wide dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// YYYY-MM-DD or YYYY-MM-DD HH:MM:SS as seconds since 1970 in UTC, or an
// RFC 3339 date-time (T, t or a space, an optional fraction, Z or +HH:MM):
// `zoned` then says that `seconds` is the moment itself, not a local time.
bool expectedDate(std::string_view text, Wide& seconds, bool& zoned) {
    zoned = false;
    if (text.size() != 10 && text.size() < 19) return false;
    const int year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
    if (text[4] != '-' || text[7] != '-' || year < 1 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int kDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1]) return false;
    int hour = 0, minute = 0, second = 0;
    Wide offset = 0;
    if (text.size() >= 19) {
        hour = number(text, 11, 2);
        minute = number(text, 14, 2);
        second = number(text, 17, 2);
        const char between = text[10];
        if ((between != ' ' && between != 'T' && between != 't') || text[13] != ':' || text[16] != ':' || hour < 0 ||
            hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
            return false;
        }
        std::string_view zone = text.substr(19);
        if (!zone.empty() && zone.front() == '.') {
            zone.remove_prefix(1);
            std::size_t fraction = 0;
            while (fraction < zone.size() && isDigit(zone[fraction])) ++fraction;
            if (fraction == 0) return false;
            zone.remove_prefix(fraction);
        } else if (zone.empty()) {
            if (between != ' ') return false;  // a T wants an offset
        }
        if (text.size() > 19) {
            if (zone == "Z" || zone == "z") {
                offset = 0;
            } else {
                if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return false;
                const int hours = number(zone, 1, 2), minutes = number(zone, 4, 2);
                if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
                offset = (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
            }
            zoned = true;
        }
    }
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

// @SECONDS, optionally negative, within 63 bits.
bool expectedEpoch(std::string_view text, Wide& seconds) {
    if (text.empty() || text.front() != '@') return false;
    text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    Wide value;
    if (!digits(text, value) || !text.empty() || value > kMax) return false;
    seconds = negative ? -value : value;
    return true;
}

// Zones given by rule, so that no time-zone file is read: UTC, Central Europe
// (+1, +2 in summer), Newfoundland (-3:30, -2:30) and Kiribati (+14, no
// summer time), each with its offsets east of UTC in seconds.
struct Zone {
    const char* rule;
    int standard;
    int summer;
};
constexpr Zone kZones[] = {
    {"UTC0", 0, 0},
    {"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200},
    {"NST3:30NDT,M3.2.0,M11.1.0", -12600, -9000},
    {"LINT-14", 50400, 50400},
};

const Zone* gZone = nullptr;

void useZone(const Zone& zone) {
    if (gZone == &zone) return;
    setenv("TZ", zone.rule, 1);
    tzset();
    gZone = &zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Zone& zone = kZones[data[0] & 3];
    useZone(zone);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::int64_t bytes = -1, expectedBytes = -1;
    const bool sized = fscan::parseSize(text, bytes);
    check(sized == expectedSize(text, expectedBytes));
    check(!sized || bytes == expectedBytes);

    Wide utc = 0, duration = 0, epoch = 0;
    bool zoned = false;
    const bool at = expectedEpoch(text, epoch);
    const bool date = !at && expectedDate(text, utc, zoned);
    // A text that starts as a date is read as one, or not at all.
    const bool dateLike = text.size() >= 10 && isDigit(text[0]) && text[4] == '-';
    const bool span = !at && !dateLike && expectedDuration(text, duration);
    constexpr std::int64_t kMoments[] = {0, 1700000000, std::numeric_limits<std::int64_t>::max(), -5};
    for (const std::int64_t now : kMoments) {
        std::int64_t seconds = 0;
        const bool read = fscan::parseWhen(text, now, seconds);
        check(read == (at || date || span));
        if (at) check(seconds == epoch);
        if (span) check(seconds == (now < 0 ? 0 : now) - duration);
        if (date && zoned) check(seconds == utc);
        if (date && !zoned) check(seconds == utc - zone.standard || seconds == utc - zone.summer);
    }
    return 0;
}
