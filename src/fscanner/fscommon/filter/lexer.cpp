#include "fscommon/filter/lexer.h"

#include <cstring>
#include <new>

#include "fscanner/fsrecords.h"
#include "fscommon/filter/patternset.h"
#include "host/base.h"

namespace fscommon {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLetterOrDigit(char16_t c) { return isLetter(c) || isDigit(c); }

constexpr std::uint64_t kInt64Max = 0x7FFFFFFFFFFFFFFFull;

}  // namespace

Lexer::Lexer() = default;

Lexer::~Lexer() { zelm_free(text_); }

// The old copy is freed before the new text is read, so the argument must not point into this
// lexer's own text. Token copies made earlier must not use their patternSet afterwards, since the
// sets go too.
void Lexer::setText(const char16_t* text) {
    zelm_free(text_);
    text_ = nullptr;
    length_ = 0;
    position_ = 0;
    tokenStart_ = 0;
    tokenOffset_ = 0;
    patternSets_.clear();
    // An offset no text can reach, so the first pattern list of the new text cannot be mistaken
    // for one already compiled.
    lastPatternStart_ = static_cast<std::size_t>(-1);
    current_.reset();
    if (text == nullptr) {
        state_ = kLexerUnrecognised;
        return;
    }
    const std::size_t length = fsrecords::textLength(text);
    text_ = static_cast<char16_t*>(zelm_malloc((length + 1) * sizeof(char16_t)));
    // The members were reset above, so after this exception next refuses instead of reading freed
    // memory.
    if (text_ == nullptr) throw std::bad_alloc();
    // The terminator is copied as well; the scans for spaces, digits and names have no length test
    // and rely on it to stop.
    std::memcpy(text_, text, (length + 1) * sizeof(char16_t));
    length_ = length;
    state_ = kLexerRead;
}

const Token& Lexer::next() {
    tokenStart_ = position_;
    tokenOffset_ = position_;
    if (text_ == nullptr) {
        refuse(position_, kLexerUnrecognised);
        return current_;
    }
    // The position does not move here, so further calls keep reporting the end.
    if (text_[position_] == 0) {
        current_.reset();
        state_ = kLexerEnd;
        return current_;
    }
    std::size_t at = position_;
    while (text_[at] == u' ') ++at;
    // For "1 " the call after the number finds only a space: the offset stays at 1, readToken
    // refuses at the terminator, and only the following call reports the end.
    if (text_[at] != 0) tokenOffset_ = at;
    readToken(at);
    return current_;
}

// Order matters: numbers are tried before separators, so ".5" is one number while a lone "."
// becomes a separator. A reader that declines falls through to the later tests, and so an unclosed
// brace, quote or bracket ends as unrecognised at its opening character.
void Lexer::readToken(std::size_t at) {
    const char16_t c = text_[at];
    if (c == u'{' && readPatternList(at)) return;
    if (isDigit(c) || c == u'.') {
        const NumberScan scan = readNumber(at);
        if (scan == NumberScan::read) return;
        if (scan == NumberScan::outOfRange) {
            refuse(at, kLexerNumberOutOfRange);
            return;
        }
    }
    switch (c) {
        case u'.': finish(kTokenSeparator, kOpDot, at + 1); return;
        case u',': finish(kTokenSeparator, kOpComma, at + 1); return;
        case u';': finish(kTokenSeparator, kOpSemicolon, at + 1); return;
        default: break;
    }
    if (isLetter(c) && readBareName(at)) return;
    if (c == u'[' && readBracketName(at)) return;
    if (c == u'"' && readString(at)) return;
    if (readOperator(at)) return;
    refuse(at, kLexerUnrecognised);
}

void Lexer::finish(std::uint8_t kind, std::int64_t value, std::size_t end) {
    current_.kind = kind;
    current_.value = value;
    current_.patternSet = nullptr;
    // Text-bearing kinds had their text set by the reader before this call; clearing it here would
    // lose it. Other kinds must not keep the text of the previous token.
    if (kind != kTokenString && kind != kTokenBracketName && kind != kTokenBareName) current_.setText(nullptr, 0);
    position_ = end;
    state_ = kLexerRead;
}

// A none token; the position stays at the refused character.
void Lexer::refuse(std::size_t at, std::uint32_t state) {
    current_.reset();
    position_ = at;
    state_ = state;
}

bool Lexer::readPatternList(std::size_t at) {
    const std::size_t start = at + 1;
    std::size_t close = start;
    while (close < length_ && text_[close] != u'}') ++close;
    // No closing brace was found, or the list is too long. "{}" passes as an empty list.
    if (close == length_ || close - start >= kMaxQuotedLength) return false;
    PatternSet* set = nullptr;
    // After unget the same brace is read again at the same offset; reusing its set avoids a second
    // compile and keeps one set per literal.
    if (lastPatternStart_ == at && !patternSets_.empty()) {
        set = patternSets_.back().get();
    } else {
        auto fresh = std::make_unique<PatternSet>(text_ + start, close - start);
        fresh->compile();
        // The vector holds pointers, so its growth moves no set and tokens read earlier keep valid
        // ones.
        patternSets_.push_back(std::move(fresh));
        set = patternSets_.back().get();
        lastPatternStart_ = at;
    }
    current_.setText(text_ + start, close - start);
    finish(kTokenString, 0, close + 1);
    // Must follow finish, which clears the pattern set.
    current_.patternSet = set;
    return true;
}

// Digits with an optional fraction, or a fraction alone. The value comes from
// the first kNumberSignificant characters: 0 when one of them is not a digit
// (a point among them), else those digits; the rest is read and ignored.
// Digits above the signed 64-bit range are refused, whatever follows them.
Lexer::NumberScan Lexer::readNumber(std::size_t at) {
    std::size_t end = at;
    while (isDigit(text_[end])) ++end;
    const std::size_t wholeEnd = end;
    bool fraction = false;
    if (text_[end] == u'.' && isDigit(text_[end + 1])) {
        fraction = true;
        ++end;
        while (isDigit(text_[end])) ++end;
    }
    if (wholeEnd == at && !fraction) return NumberScan::none;           // a lone full stop
    if (!fraction && text_[wholeEnd] == u'.') return NumberScan::none;  // a full stop without a digit
    const std::size_t significant = end - at < kNumberSignificant ? end - at : kNumberSignificant;
    std::uint64_t value = 0;
    if (wholeEnd - at >= significant) {
        for (std::size_t i = at; i < at + significant; ++i) {
            const auto digit = static_cast<std::uint64_t>(text_[i] - u'0');
            if (value > (kInt64Max - digit) / 10) return NumberScan::outOfRange;
            value = value * 10 + digit;
        }
    }
    finish(kTokenNumber, static_cast<std::int64_t>(value), end);
    return NumberScan::read;
}

// The caller has checked that the first character is a letter; digits may follow. "size2" is one
// name, but "2size" reads as the number 2 and then the name "size".
bool Lexer::readBareName(std::size_t at) {
    std::size_t end = at;
    while (isLetterOrDigit(text_[end])) ++end;
    if (end - at >= kMaxBareNameLength) return false;
    current_.setText(text_ + at, end - at);
    finish(kTokenBareName, 0, end);
    return true;
}

bool Lexer::readBracketName(std::size_t at) {
    const std::size_t start = at + 1;
    if (!isLetter(text_[start])) return false;
    std::size_t end = start;
    while (isLetterOrDigit(text_[end])) ++end;
    // The bracket must follow the name directly, so "[size ]" is declined. The stored text leaves
    // out both brackets.
    if (text_[end] != u']' || end - start >= kMaxQuotedLength) return false;
    current_.setText(text_ + start, end - start);
    finish(kTokenBracketName, 0, end + 1);
    return true;
}

// There is no escape character: the next quote ends the text, and "" gives an empty string token.
bool Lexer::readString(std::size_t at) {
    const std::size_t start = at + 1;
    std::size_t close = start;
    while (close < length_ && text_[close] != u'"') ++close;
    if (close == length_ || close - start >= kMaxQuotedLength) return false;
    current_.setText(text_ + start, close - start);
    finish(kTokenString, 0, close + 1);
    return true;
}

bool Lexer::readOperator(std::size_t at) {
    const char16_t c = text_[at];
    if (c == 0) return false;
    const char16_t d = text_[at + 1];  // the terminator at worst
    switch (c) {
        case u'=':
            if (d != u'=') return false;
            finish(kTokenRelational, kOpEqual, at + 2);
            return true;
        case u'>':
            if (d == u'=')
                finish(kTokenRelational, kOpGreaterEqual, at + 2);
            else
                finish(kTokenRelational, kOpGreater, at + 1);
            return true;
        case u'<':
            if (d == u'=')
                finish(kTokenRelational, kOpLessEqual, at + 2);
            else
                finish(kTokenRelational, kOpLess, at + 1);
            return true;
        case u'!':
            if (d == u'=')
                finish(kTokenRelational, kOpNotEqual, at + 2);
            else
                finish(kTokenLogical, kOpNot, at + 1);
            return true;
        case u'&':
            if (d == u'&')
                finish(kTokenLogical, kOpAnd, at + 2);
            else
                finish(kTokenArithmetic, kOpBitAnd, at + 1);
            return true;
        case u'|':
            if (d == u'|')
                finish(kTokenLogical, kOpOr, at + 2);
            else
                finish(kTokenArithmetic, kOpBitOr, at + 1);
            return true;
        case u'+': finish(kTokenArithmetic, kOpAdd, at + 1); return true;
        case u'-': finish(kTokenArithmetic, kOpSubtract, at + 1); return true;
        case u'*': finish(kTokenArithmetic, kOpMultiply, at + 1); return true;
        case u'/': finish(kTokenArithmetic, kOpDivide, at + 1); return true;
        case u'(': finish(kTokenParenthesis, kOpOpen, at + 1); return true;
        case u')': finish(kTokenParenthesis, kOpClose, at + 1); return true;
        default: return false;
    }
}

}  // namespace fscommon
