// The check builds the provider's column set over the filter and evaluates it
// once with every column at its initial value, which parses the text; the
// parser then tells the message it failed with and where, and the odd
// readings it accepted. Each message of the parser gets words of its own; what
// stands at the place (read with the provider's lexer) makes them precise.
#include "query/filtercheck.h"

#include <algorithm>

#include "fscanner/fsconfig.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/filterexpression.h"
#include "fscommon/filter/lexer.h"
#include "fscommon/filter/syntaxanalyzer.h"
#include "fscommon/text/texthelper.h"
#include "options/options.h"
#include "output/textescape.h"
#include "query/caretline.h"

using fscommon::ColumnSet;
using fscommon::Lexer;
using fscommon::ParseMessage;
using fscommon::ParseNote;
using fscommon::ParseOddity;
using fscommon::Token;

namespace fscan {
namespace {

std::string utf8(const char16_t* units, std::size_t count) {
    std::string out;
    appendUtf8Lenient(units, count, out);
    return out;
}

std::string utf8(const std::u16string& text) { return utf8(text.data(), text.size()); }

// Starts with a space because it is put straight after the words that say a value is due.
constexpr char kValueKinds[] = " (a number, a \"string\", a {\"pattern\"} list, a [COLUMN] or '(')";

// What stands at one place of the filter, as the lexer reads it from there.
class Place {
public:
    // Reads one token on construction; the other methods only look at the result. An offset past
    // the end becomes the text's length, so that the lexer starts at the ending zero and not
    // beyond it.
    Place(const std::u16string& text, std::size_t offset) : text_(text), offset_(offset) {
        if (offset_ > text_.size()) offset_ = text_.size();
        lexer_.setText(text_.c_str() + offset_);
        token_ = lexer_.next();
        // The lexer's state tells of the token just read, so it is taken after next().
        refused_ = lexer_.state() == fscommon::kLexerUnrecognised;
    }

    // Nothing but spaces from here on.
    bool atEnd() const { return text_.find_first_not_of(u' ', offset_) == std::u16string::npos; }
    // atEnd() is true both at the very end and before trailing spaces; this tells the two apart.
    bool atSpace() const { return offset_ < text_.size() && text_[offset_] == u' '; }
    // A character the language has no use for (the lexer refused it).
    bool refused() const { return refused_ && !atEnd(); }
    const Token& token() const { return token_; }
    // 0 at the end of the text, which matches none of the characters the callers test for.
    char16_t character() const { return offset_ < text_.size() ? text_[offset_] : 0; }
    // The token's text, quoted: an operator, a name or the character refused.
    std::string quotedToken() const {
        // At least one unit is quoted, even when the lexer took none. A refused character outside
        // the basic plane takes two units, so its surrogate pair is not cut in half, and the
        // smaller of the two lengths keeps the quote inside the text.
        std::size_t length = lexer_.tokenEnd() > 0 ? lexer_.tokenEnd() : 1;
        if (refused_) length = character() >= 0xD800 && character() <= 0xDBFF ? 2 : 1;
        return quotedForMessage(utf8(text_.data() + offset_, std::min(length, text_.size() - offset_)));
    }
    std::string name() const { return utf8(token_.tokenText(), token_.textLength()); }

private:
    // A reference, so the text has to outlive the Place; do not build one from a temporary.
    const std::u16string& text_;
    std::size_t offset_;
    Lexer lexer_;
    Token token_;
    bool refused_ = false;
};

// Why the lexer had no use for the character there.
std::string refusal(const Place& place, const std::u16string& text, std::size_t offset) {
    // The lexer says only that it refused, so the reason is worked out from the first character.
    // That holds only after refused() was true: a good string starts with '"' as well.
    const char16_t c = place.character();
    // The search starts one unit further on, so that an opening '"' is not taken for its own
    // closing one. If a closing character does follow, length is the reason left for the refusal.
    const auto closes = [&](char16_t closing) { return text.find(closing, offset + 1) != std::u16string::npos; };
    switch (c) {
        case u'"':
            return closes(u'"') ? "the string that starts here is too long"
                                : "the string that starts here has no "
                                  "closing '\"'";
        case u'{':
            return closes(u'}') ? "the pattern list that starts here is too long"
                                : "the pattern list that starts "
                                  "here has no closing '}'";
        case u'[': return "a column is named in capitals in brackets, with nothing else inside, such as [SIZE]";
        case u'=': return "'=' is no operator: '==' compares";
        case u'\t': return "a tab: only spaces may stand between the parts of a filter";
        default: break;
    }
    // Digits and letters do start valid tokens, so what is told here is what can still be wrong
    // with one, such as the point in "12.".
    if (c >= u'0' && c <= u'9') return "a number may not end in '.'";
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return "the name that starts here is too long";
    return place.quotedToken() + " is not part of the filter language";
}

// The columns the filter may name, as the column set has them.
std::string columnNames(ColumnSet& columns) {
    std::string names;
    const fscommon::ColumnList& list = columns.columns();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Three columns give "[A], [B] and [C]": a comma before the second, "and" before the last.
        if (i > 0) names += i + 1 == list.size() ? " and " : ", ";
        const char16_t* name = list.at(i)->fieldName();
        names += "[" + utf8(name, fscommon::textLength(name)) + "]";
    }
    return names;
}

// The column whose name is `name` but for case; empty when none.
std::string columnLike(ColumnSet& columns, const std::u16string& name) {
    const fscommon::ColumnList& list = columns.columns();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char16_t* column = list.at(i)->fieldName();
        // An exact match counts too, which matters for a name without brackets: SIZE leads to the
        // hint [SIZE].
        if (fscommon::compareNoCase(column, name.c_str()) == 0) {
            return "[" + utf8(column, fscommon::textLength(column)) + "]";
        }
    }
    return {};
}

// Takes a name that was not found, with or without brackets. In both cases a column that differs
// only in case is the best hint and is tried first; the list of all columns is the last resort.
std::string unknownName(const Place& place, ColumnSet& columns) {
    // Copied by length, so the comparisons below see the token alone and not the filter text after
    // it.
    const std::u16string name(place.token().tokenText(), place.token().textLength());
    const std::string like = columnLike(columns, name);
    if (place.token().kind == fscommon::kTokenBareName) {
        if (!like.empty()) return "'" + place.name() + "' is not understood: a column is named in brackets, as " + like;
        if (name == u"and" || name == u"AND") return "'" + place.name() + "' is no operator: write '&&'";
        if (name == u"or" || name == u"OR") return "'" + place.name() + "' is no operator: write '||'";
        if (name == u"not" || name == u"NOT") return "'" + place.name() + "' is no operator: write '!'";
        return "'" + place.name() +
               "' is not understood: a column is named in brackets, such as [SIZE], and a text "
               "is written in double quotes, such as \"" +
               place.name() + "\"";
    }
    const std::string named = "no column is named [" + place.name() + "] (variable specified not found)";
    if (!like.empty()) return named + ": column names are in capitals, as " + like;
    return named + ": the columns are " + columnNames(columns);
}

// One parser message can have several causes, so the place decides between them. The order
// matters: the end of the text is tested first, then a refused character, and only then is the
// token looked at, since the first two leave no useful token.
std::string wordsFor(ParseMessage message, const std::u16string& text, std::size_t offset, ColumnSet& columns) {
    const Place place(text, offset);
    const std::string op = place.quotedToken();
    switch (message) {
        case ParseMessage::unexpectedSequence:
            // The whole filter is tested before the place: in an empty filter atEnd() is true as
            // well and would give the less exact words about a value that is due.
            if (text.find_first_not_of(u' ') == std::u16string::npos) {
                return text.empty() ? "the filter is empty" : "the filter holds nothing but spaces";
            }
            if (place.atEnd()) return std::string("the filter ends where a value is due") + kValueKinds;
            if (place.refused()) return refusal(place, text, offset);
            return "a value is due here, not " + op + kValueKinds;
        case ParseMessage::expectedOperator:
            // Both tests are needed: atSpace() alone is also true of a space with more text after
            // it.
            if (place.atEnd() && place.atSpace()) return "a filter may not end in spaces";
            if (place.refused()) return refusal(place, text, offset);
            // Inside an open '(' the parser reports expectedClose, so a ')' met here has no
            // partner, as in "1 == 1)".
            if (place.token().kind == fscommon::kTokenParenthesis && place.token().value == fscommon::kOpClose) {
                return "this ')' closes no '('";
            }
            if (place.token().kind == fscommon::kTokenBareName) {
                const std::u16string name(place.token().tokenText(), place.token().textLength());
                // Only the words that stand between two values are caught here. "not" stands where
                // a value is due and gets its hint from unknownName().
                if (name == u"and" || name == u"AND") return "'" + place.name() + "' is no operator: write '&&'";
                if (name == u"or" || name == u"OR") return "'" + place.name() + "' is no operator: write '||'";
            }
            return "an operator (such as &&, ||, ==, <, +) or the end of the filter is due here";
        case ParseMessage::expectedClose:
            if (place.atEnd()) return "the filter ends before the ')' that closes a '('";
            if (place.refused()) return refusal(place, text, offset);
            return "an operator or the ')' that closes a '(' is due here";
        case ParseMessage::expectedSign:
        case ParseMessage::expectedNot: return "a value is due here, not " + op + kValueKinds;
        case ParseMessage::variableNotFound: return unknownName(place, columns);
        case ParseMessage::unknownColumnType: return "the column [" + place.name() + "] cannot be read by a filter";
        case ParseMessage::orOperands:
        case ParseMessage::andOperands:
            return op + " needs a number on each side (a comparison gives one), not a string";
        case ParseMessage::relationOperands: return "a comparison needs two numbers or two strings, not one of each";
        case ParseMessage::expressionOperands:
            // '+' works on numbers and on strings, so only a mix of them fails; the other
            // operators here take numbers alone.
            if (place.character() == u'+') return "'+' adds two numbers or joins two strings, not one of each";
            return op + " needs a number on each side";
        case ParseMessage::notOnStrings: return op + " is for numbers, not strings";
        case ParseMessage::termOperands: return op + " needs a number on each side";
        case ParseMessage::unaryOperand: return op + " needs a number after it";
        // The largest signed 64-bit number, 2^63 - 1.
        case ParseMessage::numberOutOfRange: return "the number is too large: the largest is 9223372036854775807";
        case ParseMessage::nestedTooDeeply:
            return "parentheses and signs nest more than " + std::to_string(fscommon::SyntaxAnalyzer::kMaxNesting) +
                   " deep here";
        case ParseMessage::columnTextTooLong: return "a column's text is too long for the filter";
        case ParseMessage::concatenationTooLong: return "the strings joined with '+' are too long together";
        // These carry no words of their own and take the general sentence at the end. With no
        // default label, a compiler can warn when a new message is not handled.
        case ParseMessage::noText:
        case ParseMessage::none: break;
    }
    return "the filter cannot be read";
}

std::string noteWords(const ParseNote& note, const std::u16string& text) {
    // Returns before the number is cut out, since here there is no number to show.
    if (note.oddity == ParseOddity::emptyOperand) return "a value is missing before this ')': it reads as 0";
    const std::u16string number = text.substr(note.offset, note.length);
    const std::string shown = utf8(number);
    const std::size_t point = number.find(u'.');
    // A point counts only among the characters that are read. One further on is cut off with the
    // rest of the number, so the words about length below are the right ones.
    if (point != std::u16string::npos && point < fscommon::kNumberSignificant) {
        return shown + " is read as 0: the numbers of a filter are whole, and one with a fraction is 0";
    }
    return shown + " is read as " + std::to_string(note.value) + ": only its first " +
           std::to_string(fscommon::kNumberSignificant) + " characters count";
}

// The words, then the filter with the caret under `offset` (none where the
// place is not known).
std::string pointed(const std::string& words, const std::u16string& text, std::size_t offset) {
    std::string message = words;
    // Without a place the words stand alone. With the filter "1 +" and offset 3, two lines follow
    // them: "  1 +" and a caret after five spaces, two of indent and three for the characters.
    if (offset != fscommon::kNoTextOffset) {
        message += '\n';
        message += caretLines(text, offset);
        // caretLines() ends in a line feed; it is taken off so that the message ends like one
        // without a caret.
        message.pop_back();
    }
    return message;
}

// The library's answer as the parser's: its message and place.
struct ProviderAnswer {
    // Also -1 when the library returns a value that is neither of the two known verdicts.
    int verdict = -1;  // -1: no answer
    ParseMessage message = ParseMessage::none;
    // False when the message's number is beyond those handled here; checkFilter() then shows
    // messageText instead.
    bool knownMessage = true;
    std::size_t offset = fscommon::kNoTextOffset;
    std::string messageText;
};

ProviderAnswer askProvider(FsCheckFilterFunction providerCheck, const std::u16string& filter) {
    ProviderAnswer answer;
    if (providerCheck == nullptr) return answer;
    // Zeroed first, so a field that the library leaves alone reads as 0 and not as chance content.
    FsFilterCheck check{};
    check.size = sizeof check;
    answer.verdict = providerCheck(filter.c_str(), &check);
    // Reduces the verdict to three cases, parses, does not parse and no answer, and ignores the
    // other fields when there is none.
    if (answer.verdict != kFsFilterParses && answer.verdict != kFsFilterDoesNotParse) {
        answer.verdict = -1;
        return answer;
    }
    // The number comes from a library built apart from fscan, so it is checked before the cast. A
    // message added to ParseMessage after concatenationTooLong needs this bound moved.
    answer.knownMessage = check.message <= static_cast<std::uint32_t>(ParseMessage::concatenationTooLong);
    if (answer.knownMessage) answer.message = static_cast<ParseMessage>(check.message);
    // An offset equal to the length is valid and means the end of the filter: with 3 units, 3 is
    // kept and 4 is dropped, which leaves the message without a caret.
    if (check.offset != kFsFilterNoOffset && check.offset <= filter.size()) answer.offset = check.offset;
    // The string is read up to its first zero, so one is put in the last place before the copy.
    check.messageText[sizeof check.messageText - 1] = 0;
    answer.messageText = check.messageText;
    return answer;
}

}  // namespace

// Asks two parsers, fscan's own and the provider library's, and lets the library win where it
// answers. Its refusal is final and its consent overrides a failure of fscan's parser; without an
// answer fscan's parser decides alone. Warnings come from fscan's parser in either case and leave
// the verdict as it is.
FilterCheck checkFilter(const std::u16string& filter, bool caseSensitive, FsCheckFilterFunction providerCheck) {
    FilterCheck check;
    ColumnSet columns(filter.c_str(), caseSensitive ? 1 : 0, FsConfig::kPlainColumns, nullptr);
    // Called for its effect, with the result dropped: filter() and the analyzer report on the
    // parse that happens here, so they have to come after it.
    columns.verdict();
    const fscommon::FilterExpression* expression = columns.filter();
    const ProviderAnswer answer = askProvider(providerCheck, filter);
    if (answer.verdict == kFsFilterDoesNotParse) {
        check.parses = false;
        // The library's message goes through the same words as fscan's own, so the user reads one
        // style whichever parser refused. A missing offset only costs the caret.
        const std::string words = answer.knownMessage ? wordsFor(answer.message, filter, answer.offset, columns)
                                                      : "the filter cannot be read: " + answer.messageText;
        check.error = pointed("--filter: " + words, filter, answer.offset);
        return check;
    }
    // With no expression there is no message or place to tell, so the filter passes only on the
    // library's explicit yes; no answer counts as a failure.
    if (expression == nullptr) {
        check.parses = answer.verdict == kFsFilterParses;
        if (!check.parses) check.error = "--filter: the filter cannot be read";
        return check;
    }
    const fscommon::SyntaxAnalyzer& analyzer = expression->analyzer();
    if (expression->parseFailed()) {
        // The library that runs the query decides; fscan's own parser where it cannot.
        if (answer.verdict == kFsFilterParses) return check;
        // Reached only when the library gave no answer, since both of its verdicts have returned
        // by now.
        check.parses = false;
        check.error = pointed("--filter: " + wordsFor(analyzer.failure(), filter, analyzer.failureOffset(), columns),
                              filter, analyzer.failureOffset());
        return check;
    }
    // Notes are read only after a parse that succeeded. They tell of input that was accepted with
    // a meaning the user may not expect, each with its own caret.
    for (const ParseNote& note : analyzer.notes()) {
        check.warnings.push_back(pointed("warning: --filter: " + noteWords(note, filter), filter, note.offset));
    }
    return check;
}

}  // namespace fscan
