#pragma once
// The one value type of the filter language: a signed 64-bit number or a wide
// string, the latter possibly standing for a brace pattern list.
#include <cstddef>
#include <cstdint>

#include "fscommon/text/inlinetext.h"

namespace fscommon {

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
    // A copy holds its own text, also of a value that refers to one.
    ExprValue(const ExprValue& other) { *this = other; }
    // Copies the string by the storage rule, then number, type and pattern set.
    ExprValue& operator=(const ExprValue& other) {
        if (this != &other) {
            string_.assign(other.string(), other.length());
            referred_ = nullptr;
            referredLength_ = 0;
            number = other.number;
            valueType = other.valueType;
            patternSet = other.patternSet;
        }
        return *this;
    }
    ~ExprValue() = default;

    // Replaces the text only; null leaves the empty text. Type, number and
    // pattern set are the caller's.
    void setString(const char16_t* text);
    void setString(const char16_t* text, std::size_t length) {
        referred_ = nullptr;
        string_.assign(text, length);
    }

    // Numeric `value` with the empty text and no pattern set.
    void setNumber(std::int64_t value) {
        valueType = kValueNumeric;
        number = value;
        patternSet = nullptr;
        referred_ = nullptr;
        if (string_.length() != 0 || string_.onHeap()) string_.clear();
    }
    // A plain string (or, with `set`, a pattern-list value) of `length` units.
    void setText(const char16_t* text, std::size_t length, const PatternSet* set = nullptr) {
        valueType = kValueString;
        number = 0;
        patternSet = set;
        referred_ = nullptr;
        string_.assign(text, length);
    }
    // As setText, but the value reads the terminated `text` where it lies
    // instead of copying it: a literal of a stored tree or a column's text,
    // which stays as it is while the value is read. Changing the text through
    // the value copies it first.
    void referTo(const char16_t* text, std::size_t length, const PatternSet* set = nullptr) {
        valueType = kValueString;
        number = 0;
        patternSet = set;
        referred_ = text != nullptr ? text : u"";
        referredLength_ = text != nullptr ? length : 0;
    }
    // Appends `length` units; the caller checks concatenationFits first.
    void appendString(const char16_t* text, std::size_t length) {
        ownText();
        string_.append(text, length);
    }
    // The value's own text keeps its heap block from one text to the next
    // (InlineText::keepBlock): for values rewritten for every file.
    void keepTextBlock() { string_.keepBlock(); }

    const char16_t* string() const { return referred_ != nullptr ? referred_ : string_.data(); }
    char16_t* mutableString() {
        ownText();
        return string_.data();
    }
    std::size_t length() const { return referred_ != nullptr ? referredLength_ : string_.length(); }
    bool stringOnHeap() const { return referred_ == nullptr && string_.onHeap(); }

    std::uint8_t valueType = kValueNumeric;
    std::int64_t number = 0;
    // The pattern set of a pattern-list value; not owned.
    const PatternSet* patternSet = nullptr;

private:
    void ownText() {
        if (referred_ == nullptr) return;
        string_.assign(referred_, referredLength_);
        referred_ = nullptr;
    }

    InlineText string_;
    // The text read in place of string_ (referTo); null when the value holds its own.
    const char16_t* referred_ = nullptr;
    std::size_t referredLength_ = 0;
};

}  // namespace fscommon
