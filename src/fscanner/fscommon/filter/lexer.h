#pragma once
// The filter lexer: cuts a filter text into tokens on demand, with one step of
// backtracking, and compiles brace pattern lists as it reads them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fscommon/text/inlinetext.h"

namespace fscommon {

class PatternSet;

// Token kinds.
inline constexpr std::uint8_t kTokenNumber = 0;
inline constexpr std::uint8_t kTokenString = 1;  // also a pattern list (patternSet set)
inline constexpr std::uint8_t kTokenBracketName = 2;
inline constexpr std::uint8_t kTokenBareName = 3;
inline constexpr std::uint8_t kTokenArithmetic = 4;
inline constexpr std::uint8_t kTokenParenthesis = 5;
inline constexpr std::uint8_t kTokenLogical = 6;
inline constexpr std::uint8_t kTokenRelational = 7;
inline constexpr std::uint8_t kTokenSeparator = 9;
inline constexpr std::uint8_t kTokenNone = 255;

// Operator codes (the token's value), by kind.
inline constexpr std::int64_t kOpAdd = 0;
inline constexpr std::int64_t kOpUnaryPlus = 1;
inline constexpr std::int64_t kOpSubtract = 2;
inline constexpr std::int64_t kOpUnaryMinus = 3;
inline constexpr std::int64_t kOpMultiply = 4;
inline constexpr std::int64_t kOpDivide = 5;
inline constexpr std::int64_t kOpBitAnd = 6;
inline constexpr std::int64_t kOpBitOr = 7;

inline constexpr std::int64_t kOpOpen = 0;
inline constexpr std::int64_t kOpClose = 1;

inline constexpr std::int64_t kOpAnd = 0;
inline constexpr std::int64_t kOpOr = 1;
inline constexpr std::int64_t kOpNot = 2;

inline constexpr std::int64_t kOpEqual = 0;
inline constexpr std::int64_t kOpGreaterEqual = 1;
inline constexpr std::int64_t kOpLessEqual = 2;
inline constexpr std::int64_t kOpGreater = 3;
inline constexpr std::int64_t kOpLess = 4;
inline constexpr std::int64_t kOpNotEqual = 5;

inline constexpr std::int64_t kOpDot = 0;
inline constexpr std::int64_t kOpComma = 1;
inline constexpr std::int64_t kOpSemicolon = 2;

// Lexer states.
inline constexpr std::uint32_t kLexerRead = 0;
inline constexpr std::uint32_t kLexerEnd = 1;
inline constexpr std::uint32_t kLexerUnrecognised = 2;
// A number whose significant digits lie above the signed 64-bit range.
inline constexpr std::uint32_t kLexerNumberOutOfRange = 3;

// The characters of a number that give its value.
inline constexpr std::size_t kNumberSignificant = 23;

// Names and quoted texts must stay below these lengths.
inline constexpr std::size_t kMaxQuotedLength = 0x400000;
inline constexpr std::size_t kMaxBareNameLength = 0x200000;

class Token {
public:
    void reset() {
        kind = kTokenNone;
        value = 0;
        patternSet = nullptr;
        text_.clear();
    }
    void setText(const char16_t* text, std::size_t length) { text_.assign(text, length); }
    const char16_t* tokenText() const { return text_.data(); }
    std::size_t textLength() const { return text_.length(); }

    std::uint8_t kind = kTokenNone;
    std::int64_t value = 0;
    // The set of a pattern-list token; shared by copies, owned by the lexer.
    PatternSet* patternSet = nullptr;

private:
    InlineText text_;
};

class Lexer {
public:
    Lexer();
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Takes a copy of the text and starts at its beginning; null gives state 2.
    // Releases the pattern sets read from the previous text.
    void setText(const char16_t* text);
    // Reads the next token and makes it the current one.
    const Token& next();
    void next(Token& out) { out = next(); }
    // Goes back to the start of the last token read, before its leading spaces.
    void unget() { position_ = tokenStart_; }

    std::uint32_t state() const { return state_; }
    const Token& current() const { return current_; }

    // Where the last token read begins, after the spaces before it; for the
    // end reached after spaces, where those spaces begin (they are what the
    // language cannot use). An offset in code units into the text.
    std::size_t tokenOffset() const { return tokenOffset_; }
    // Where the last token read ends (for a refused one, where it begins).
    std::size_t tokenEnd() const { return position_; }
    // The lexer's copy of the text; null when it was given none.
    const char16_t* text() const { return text_; }

private:
    void readToken(std::size_t at);
    bool readPatternList(std::size_t at);
    enum class NumberScan { none, read, outOfRange };
    NumberScan readNumber(std::size_t at);
    bool readBareName(std::size_t at);
    bool readBracketName(std::size_t at);
    bool readString(std::size_t at);
    bool readOperator(std::size_t at);
    void finish(std::uint8_t kind, std::int64_t value, std::size_t end);
    void refuse(std::size_t at, std::uint32_t state);

    char16_t* text_ = nullptr;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
    std::size_t tokenStart_ = 0;
    std::size_t tokenOffset_ = 0;
    std::uint32_t state_ = kLexerUnrecognised;
    Token current_;
    // The pattern sets of the current text, and where the last one began, so
    // that reading a literal again after unget reuses its set.
    std::vector<std::unique_ptr<PatternSet>> patternSets_;
    std::size_t lastPatternStart_ = static_cast<std::size_t>(-1);
};

}  // namespace fscommon
