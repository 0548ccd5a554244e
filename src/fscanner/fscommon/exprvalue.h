#pragma once
// The one value type of the filter language: a signed 64-bit number or a wide
// string, the latter possibly standing for a brace pattern list.
#include <cstddef>
#include <cstdint>

#include "fscommon/inlinetext.h"

class PatternSet;

inline constexpr std::uint8_t kValueNumeric = 0;
inline constexpr std::uint8_t kValueString = 1;

// No value holds a text of this many code units or more.
inline constexpr std::size_t kStringSpace = 0x400000;

// Whether texts of lengths a and b may be joined into one value.
inline bool concatenationFits(std::size_t a, std::size_t b) { return a + b + 1 < kStringSpace; }

class ExprValue {
public:
    ExprValue() = default;
    ExprValue(const ExprValue& other) = default;
    // Copies the string by the storage rule, then number, type and pattern set.
    ExprValue& operator=(const ExprValue& other) = default;
    ~ExprValue() = default;

    // Replaces the text only; null leaves the empty text. Type, number and
    // pattern set are the caller's.
    void setString(const char16_t* text);
    void setString(const char16_t* text, std::size_t length) { string_.assign(text, length); }

    // Numeric `value` with the empty text and no pattern set.
    void setNumber(std::int64_t value) {
        valueType = kValueNumeric;
        number = value;
        patternSet = nullptr;
        if (string_.length() != 0 || string_.onHeap()) string_.clear();
    }
    // A plain string (or, with `set`, a pattern-list value) of `length` units.
    void setText(const char16_t* text, std::size_t length, const PatternSet* set = nullptr) {
        valueType = kValueString;
        number = 0;
        patternSet = set;
        string_.assign(text, length);
    }
    // Appends `length` units; the caller checks concatenationFits first.
    void appendString(const char16_t* text, std::size_t length) { string_.append(text, length); }

    const char16_t* string() const { return string_.data(); }
    char16_t* mutableString() { return string_.data(); }
    std::size_t length() const { return string_.length(); }
    bool stringOnHeap() const { return string_.onHeap(); }

    std::uint8_t valueType = kValueNumeric;
    std::int64_t number = 0;
    // The pattern set of a pattern-list value; not owned.
    const PatternSet* patternSet = nullptr;

private:
    InlineText string_;
};
