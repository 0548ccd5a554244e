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
    {"s", 1}, {"sec", 1}, {"secs", 1}, {"second", 1}, {"seconds", 1},
    {"m", 60}, {"min", 60}, {"mins", 60}, {"minute", 60}, {"minutes", 60},
    {"h", 3600}, {"hr", 3600}, {"hrs", 3600}, {"hour", 3600}, {"hours", 3600},
    {"d", 86400}, {"day", 86400}, {"days", 86400},
    {"w", 604800}, {"week", 604800}, {"weeks", 604800},
    {"M", 2630016}, {"month", 2630016}, {"months", 2630016},  // 30.44 days
    {"y", 31557600}, {"year", 31557600}, {"years", 31557600},  // 365.25 days
};

bool parseDuration(std::string_view text, std::int64_t& seconds) {
    seconds = 0;
    bool any = false;
    while (!text.empty()) {
        std::int64_t count = 0;
        if (!takeNumber(text, count)) return false;
        std::size_t length = 0;
        while (length < text.size() && ((text[length] >= 'a' && text[length] <= 'z') ||
                                         (text[length] >= 'A' && text[length] <= 'Z'))) {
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
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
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

bool parseDate(std::string_view text, std::int64_t& seconds) {
    if (text.size() != 10 && text.size() != 19) return false;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (text[4] != '-' || text[7] != '-' || year < 1 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month)) {
        return false;
    }
    int hour = 0, minute = 0, second = 0;
    if (text.size() == 19) {
        hour = digitsAt(text, 11, 2);
        minute = digitsAt(text, 14, 2);
        second = digitsAt(text, 17, 2);
        if (text[10] != ' ' || text[13] != ':' || text[16] != ':' || hour < 0 || hour > 23 || minute < 0 ||
            minute > 59 || second < 0 || second > 59) {
            return false;
        }
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // whatever daylight saving time says for that day
    const std::tm asked = local;
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1)) {
        // Out of the system's range, or the second before 1970: that one is
        // followed by the second 0.
        std::tm next = asked;
        ++next.tm_sec;
        if (std::mktime(&next) != 0) return false;
    }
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
    };
    for (const SizeUnit& unit : kUnits) {
        if (equalsIgnoringCase(text, unit.name)) return multiply(count, unit.factor, bytes);
    }
    return false;
}

bool parseWhen(std::string_view text, std::int64_t now, std::int64_t& seconds) {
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
        {"f", "file", kKindRegular},      {"l", "symlink", kKindLink},           {"p", "pipe", kKindFifo},
        {"s", "socket", kKindSocket},     {"c", "char-device", kKindCharDevice}, {"b", "block-device", kKindBlockDevice},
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
