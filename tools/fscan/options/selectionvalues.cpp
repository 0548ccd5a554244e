#include "options/selectionvalues.h"

#include <ctime>
#include <limits>

#include "options/options.h"

namespace fscan {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The digits at the start of `text` as a number; false when there are none
// or it exceeds 63 bits.
bool takeNumber(std::string_view& text, std::int64_t& value) {
    std::size_t i = 0;
    value = 0;
    while (i < text.size() && isDigit(text[i])) {
        const int digit = text[i] - '0';
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
        ++i;
    }
    text.remove_prefix(i);
    return i > 0;
}

bool multiply(std::int64_t value, std::int64_t factor, std::int64_t& out) {
    if (value > kMax / factor) return false;
    out = value * factor;
    return true;
}

struct Unit {
    const char* name;
    std::int64_t seconds;
};

// fd's units of time; "m" is minutes and "M" months, so these match case.
constexpr Unit kTimeUnits[] = {
    {"s", 1},          {"sec", 1},         {"secs", 1},         {"second", 1},       {"seconds", 1},
    {"m", 60},         {"min", 60},        {"mins", 60},        {"minute", 60},      {"minutes", 60},
    {"h", 3600},       {"hr", 3600},       {"hrs", 3600},       {"hour", 3600},      {"hours", 3600},
    {"d", 86400},      {"day", 86400},     {"days", 86400},     {"w", 604800},       {"week", 604800},
    {"weeks", 604800}, {"M", 2630016},     {"month", 2630016},  {"months", 2630016},  // 30.44 days
    {"y", 31557600},   {"year", 31557600}, {"years", 31557600},                       // 365.25 days
};

void skipSpaces(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

// Numbers with units, summed; spaces may stand between a number and its
// unit and between the parts ("2 weeks", "1d 12h").
bool parseDuration(std::string_view text, std::int64_t& seconds) {
    seconds = 0;
    bool any = false;
    while (!text.empty()) {
        std::int64_t count = 0;
        if (!takeNumber(text, count)) return false;
        skipSpaces(text);
        std::size_t length = 0;
        while (length < text.size() &&
               ((text[length] >= 'a' && text[length] <= 'z') || (text[length] >= 'A' && text[length] <= 'Z'))) {
            ++length;
        }
        const std::string_view name = text.substr(0, length);
        text.remove_prefix(length);
        const Unit* unit = nullptr;
        for (const Unit& candidate : kTimeUnits) {
            if (name == candidate.name) unit = &candidate;
        }
        std::int64_t part = 0;
        if (unit == nullptr || !multiply(count, unit->seconds, part) || part > kMax - seconds) return false;
        seconds += part;
        any = true;
        skipSpaces(text);
    }
    return any;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// `count` digits of `text` from `at` as a number, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The time of day of an RFC 3339 date-time, as an offset from UTC: "Z" or
// +HH:MM / -HH:MM, after an optional fraction of a second (dropped).
bool parseZone(std::string_view text, std::int64_t& offset) {
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < text.size() && isDigit(text[digits])) ++digits;
        if (digits == 0) return false;
        text.remove_prefix(digits);
    }
    if (text == "Z" || text == "z") {
        offset = 0;
        return true;
    }
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return false;
    const int hours = digitsAt(text, 1, 2), minutes = digitsAt(text, 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
    offset = (text[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

// YYYY-MM-DD (local midnight), YYYY-MM-DD HH:MM:SS (local), or an RFC 3339
// date-time with its offset from UTC (T, t or a space between date and time).
bool parseDate(std::string_view text, std::int64_t& seconds) {
    if (text.size() != 10 && text.size() < 19) return false;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (text[4] != '-' || text[7] != '-' || year < 1 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month)) {
        return false;
    }
    int hour = 0, minute = 0, second = 0;
    if (text.size() >= 19) {
        hour = digitsAt(text, 11, 2);
        minute = digitsAt(text, 14, 2);
        second = digitsAt(text, 17, 2);
        const char separator = text[10];
        if ((separator != ' ' && separator != 'T' && separator != 't') || text[13] != ':' || text[16] != ':' ||
            hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
            return false;
        }
        if (text.size() > 19) {
            std::int64_t offset = 0;
            if (!parseZone(text.substr(19), offset)) return false;
            seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
            return true;
        }
        if (separator != ' ') return false;  // a T without an offset: RFC 3339 wants one
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // whatever daylight saving time says for that day
    local.tm_wday = -1;   // set by a conversion that succeeds, which may give -1 (the last second of 1969)
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1) && local.tm_wday == -1) return false;  // out of the system's range
    seconds = static_cast<std::int64_t>(time);
    return true;
}

}  // namespace

bool parseSize(std::string_view text, std::int64_t& bytes) {
    std::int64_t count = 0;
    if (!takeNumber(text, count)) return false;
    struct SizeUnit {
        const char* name;
        std::int64_t factor;
    };
    static constexpr SizeUnit kUnits[] = {
        {"", 1},
        {"b", 1},
        {"k", 1000},
        {"m", 1000000},
        {"g", 1000000000},
        {"t", 1000000000000},
        {"ki", 1024},
        {"mi", 1048576},
        {"gi", 1073741824},
        {"ti", 1099511627776},
        // fd's spellings of the same.
        {"kb", 1000},
        {"mb", 1000000},
        {"gb", 1000000000},
        {"tb", 1000000000000},
        {"kib", 1024},
        {"mib", 1048576},
        {"gib", 1073741824},
        {"tib", 1099511627776},
    };
    for (const SizeUnit& unit : kUnits) {
        if (equalsIgnoringCase(text, unit.name)) return multiply(count, unit.factor, bytes);
    }
    return false;
}

bool parseWhen(std::string_view text, std::int64_t now, std::int64_t& seconds) {
    if (!text.empty() && text.front() == '@') {  // seconds since 1970
        text.remove_prefix(1);
        const bool negative = !text.empty() && text.front() == '-';
        if (negative) text.remove_prefix(1);
        std::int64_t value = 0;
        if (!takeNumber(text, value) || !text.empty()) return false;
        seconds = negative ? -value : value;
        return true;
    }
    if (!text.empty() && isDigit(text[0]) && text.size() >= 10 && text[4] == '-') return parseDate(text, seconds);
    std::int64_t duration = 0;
    if (!parseDuration(text, duration)) return false;
    if (now < 0) now = 0;
    seconds = now - duration;  // both at least 0: no overflow
    return true;
}

bool parseKind(std::string_view text, std::uint32_t& kindBit, bool& directory) {
    struct Kind {
        const char* letter;
        const char* name;
        std::uint32_t bit;
    };
    static constexpr Kind kKinds[] = {
        {"f", "file", kKindRegular},  {"l", "symlink", kKindLink},           {"p", "pipe", kKindFifo},
        {"s", "socket", kKindSocket}, {"c", "char-device", kKindCharDevice}, {"b", "block-device", kKindBlockDevice},
    };
    directory = text == "d" || text == "directory";
    for (const Kind& kind : kKinds) {
        if (text == kind.letter || text == kind.name) {
            kindBit = kind.bit;
            return true;
        }
    }
    return false;
}

}  // namespace fscan
