// Cutting filter texts into tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filterhelpers.h"
#include "fscommon/filter/lexer.h"
#include "fscommon/filter/patternset.h"
#include "textconv.h"

using namespace fscommon;

namespace {

// Feeds filter texts to the Lexer and checks the tokens it cuts and the state it is left in. For
// the tables, lexAll reads a text up to its first none token and copies what it gets into Lexed
// values that can be compared and printed. The state has to be checked as well, because the none
// token looks the same at the end of the text and at a refused token. The other tests call next()
// and unget() themselves, to follow the compiled pattern set of a token, a second reading, a null
// text and the length limits.
struct Lexed {
    std::uint8_t kind;
    std::int64_t value;
    std::u16string text;
    // GoogleTest needs this to compare whole vectors of tokens in one expectation.
    bool operator==(const Lexed& other) const {
        return kind == other.kind && value == other.value && text == other.text;
    }
};

// GoogleTest finds this function by its name and argument type, and uses it to show tokens in a
// failure message. The kind is turned into an int because an 8-bit value would be printed as a
// character.
void PrintTo(const Lexed& t, std::ostream* os) {
    *os << "{" << int(t.kind) << ", " << t.value << ", \"" << toUtf8(t.text) << "\"}";
}

// Every token up to and including the first none token, and the state then.
std::vector<Lexed> lexAll(const std::u16string& text, std::uint32_t* finalState) {
    Lexer lexer;
    lexer.setText(text.c_str());
    std::vector<Lexed> tokens;
    for (;;) {
        // next() returns a reference, so the fields are copied into the list at once, before
        // another call can change them.
        const Token& token = lexer.next();
        tokens.push_back({token.kind, token.value, token.tokenText()});
        // The none token is stored before the loop ends, which is why each expected list closes
        // with it. Text behind a refused token is not read.
        if (token.kind == kTokenNone) break;
    }
    *finalState = lexer.state();
    return tokens;
}

// Stands for both the end of the text and a refusal; the state next to it in a table row tells
// which one is meant.
const Lexed none{kTokenNone, 0, u""};

struct LexCase {
    std::u16string text;
    std::vector<Lexed> tokens;  // ending with the none token
    std::uint32_t state;
};

TEST(LexerTest, Tokens) {
    // Tokens before a bad spot are still delivered: "a=b" gives the name a and is then refused at
    // the lone "=". A space after the last token leaves the state unrecognised although the tokens
    // are the same. "5." is refused as a broken number, while "5 ." is a number and a separator. A
    // quotation mark cannot be doubled inside a string, so the text with three of them in a row
    // gives a second, empty string.
    const LexCase cases[] = {
        {u"[SIZE] > 1000",
         {{kTokenBracketName, 0, u"SIZE"}, {kTokenRelational, kOpGreater, u""}, {kTokenNumber, 1000, u""}, none},
         kLexerEnd},
        {u"[SIZE] > 1000 ",
         {{kTokenBracketName, 0, u"SIZE"}, {kTokenRelational, kOpGreater, u""}, {kTokenNumber, 1000, u""}, none},
         kLexerUnrecognised},
        {u"[SIZE]>10",
         {{kTokenBracketName, 0, u"SIZE"}, {kTokenRelational, kOpGreater, u""}, {kTokenNumber, 10, u""}, none},
         kLexerEnd},
        {u"SIZE", {{kTokenBareName, 0, u"SIZE"}, none}, kLexerEnd},
        {u"a1B2", {{kTokenBareName, 0, u"a1B2"}, none}, kLexerEnd},
        {u"[SIZE ]", {none}, kLexerUnrecognised},
        {u"[FILE_NAME]", {none}, kLexerUnrecognised},
        {u"[1A]", {none}, kLexerUnrecognised},
        {u"a=b", {{kTokenBareName, 0, u"a"}, none}, kLexerUnrecognised},
        {u"1.5 .5 007", {{kTokenNumber, 0, u""}, {kTokenNumber, 0, u""}, {kTokenNumber, 7, u""}, none}, kLexerEnd},
        {u"5.", {none}, kLexerUnrecognised},
        {u"5 .", {{kTokenNumber, 5, u""}, {kTokenSeparator, kOpDot, u""}, none}, kLexerEnd},
        {u". , ;",
         {{kTokenSeparator, kOpDot, u""}, {kTokenSeparator, kOpComma, u""}, {kTokenSeparator, kOpSemicolon, u""}, none},
         kLexerEnd},
        {u"9223372036854775807", {{kTokenNumber, INT64_MAX, u""}, none}, kLexerEnd},
        {u"9223372036854775808", {none}, kLexerNumberOutOfRange},
        {u"123456789012345678901234567890", {none}, kLexerNumberOutOfRange},
        {u"00000000000000000000000000042", {{kTokenNumber, 0, u""}, none}, kLexerEnd},  // 23 zeros first
        {u"99999999999999999999.5", {{kTokenNumber, 0, u""}, none}, kLexerEnd},
        {u"& | && || != ! == >= <= > <",
         {{kTokenArithmetic, kOpBitAnd, u""},
          {kTokenArithmetic, kOpBitOr, u""},
          {kTokenLogical, kOpAnd, u""},
          {kTokenLogical, kOpOr, u""},
          {kTokenRelational, kOpNotEqual, u""},
          {kTokenLogical, kOpNot, u""},
          {kTokenRelational, kOpEqual, u""},
          {kTokenRelational, kOpGreaterEqual, u""},
          {kTokenRelational, kOpLessEqual, u""},
          {kTokenRelational, kOpGreater, u""},
          {kTokenRelational, kOpLess, u""},
          none},
         kLexerEnd},
        {u"+-*/()",
         {{kTokenArithmetic, kOpAdd, u""},
          {kTokenArithmetic, kOpSubtract, u""},
          {kTokenArithmetic, kOpMultiply, u""},
          {kTokenArithmetic, kOpDivide, u""},
          {kTokenParenthesis, kOpOpen, u""},
          {kTokenParenthesis, kOpClose, u""},
          none},
         kLexerEnd},
        {u"\"a b\"\"\"", {{kTokenString, 0, u"a b"}, {kTokenString, 0, u""}, none}, kLexerEnd},
        {u"\"open", {none}, kLexerUnrecognised},
        {u"{\"*.exe\" \"*.dll\"}", {{kTokenString, 0, u"\"*.exe\" \"*.dll\""}, none}, kLexerEnd},
        {u"{\"*.exe\"", {none}, kLexerUnrecognised},
        {u"=", {none}, kLexerUnrecognised},
        {u"1\t", {{kTokenNumber, 1, u""}, none}, kLexerUnrecognised},  // only the space separates
        {u"", {none}, kLexerEnd},
    };
    for (const LexCase& c : cases) {
        // A start value that lexAll has to replace, so a state it failed to hand back does not
        // pass by chance.
        std::uint32_t state = 99;
        EXPECT_EQ(lexAll(c.text, &state), c.tokens) << toUtf8(c.text);
        EXPECT_EQ(state, c.state) << toUtf8(c.text);
    }
}

// A number's value comes from its first 23 characters: 0 when one of them is
// not a digit, else those digits; the rest of the number is read and ignored.
// Digits above the signed 64-bit range are refused, fraction or not.
TEST(LexerTest, NumbersReadTheirFirst23Characters) {
    // One zero short of 23, so the characters added in the table fall exactly on the 23rd and 24th
    // places.
    const std::u16string zeros22 = repeated(u'0', 22);
    struct NumberCase {
        std::u16string text;
        std::int64_t value;  // when read
        std::uint32_t state;
    };
    // Four zeros and 19 digits make 23 characters, which are read in full: ending in 807 they give
    // INT64_MAX, ending in 808 they are refused. With five zeros the final 8 is the 24th character
    // and is dropped, which leaves 922337203685477580. A point among the first 23 characters makes
    // the value 0 and also spares a number whose digits would be too large.
    const NumberCase cases[] = {
        {u"007", 7, kLexerEnd},
        {u"1.5", 0, kLexerEnd},
        {u".5", 0, kLexerEnd},
        {zeros22 + u"1", 1, kLexerEnd},          // 23 digits
        {zeros22 + u"12", 1, kLexerEnd},         // the 24th is ignored
        {u"0" + zeros22 + u"12", 0, kLexerEnd},  // 23 zeros first
        {zeros22 + u"7.5", 7, kLexerEnd},        // the point is the 24th
        {u"0" + zeros22 + u".5", 0, kLexerEnd},
        {u"1234567890123456789012.5", 0, kLexerEnd},  // the point is the 23rd
        {u"99999999999999999999.5", 0, kLexerEnd},
        {u"9223372036854775808.5", 0, kLexerEnd},
        {u".12345678901234567890123456", 0, kLexerEnd},
        {u"9223372036854775807", INT64_MAX, kLexerEnd},
        {u"0000"
         u"9223372036854775807",
         INT64_MAX, kLexerEnd},
        {u"00000"
         u"9223372036854775808",
         922337203685477580, kLexerEnd},
        {u"9223372036854775808", 0, kLexerNumberOutOfRange},
        {u"0000"
         u"9223372036854775808",
         0, kLexerNumberOutOfRange},
        {u"12345678901234567890123", 0, kLexerNumberOutOfRange},
        {u"123456789012345678901234.5", 0, kLexerNumberOutOfRange},
        {u"123456789012345678901234567890", 0, kLexerNumberOutOfRange},
    };
    for (const NumberCase& c : cases) {
        std::uint32_t state = 99;
        const std::vector<Lexed> tokens = lexAll(c.text, &state);
        // An accepted text must be a single number token, however long it is: the ignored digits
        // must not come back as a second number. A refused one must not deliver a number at all.
        if (c.state == kLexerEnd) {
            EXPECT_EQ(tokens, (std::vector<Lexed>{{kTokenNumber, c.value, u""}, none})) << toUtf8(c.text);
        } else {
            EXPECT_EQ(tokens, (std::vector<Lexed>{none})) << toUtf8(c.text);
        }
        EXPECT_EQ(state, c.state) << toUtf8(c.text);
    }
}

TEST(LexerTest, PatternListTokenCarriesItsCompiledSet) {
    Lexer lexer;
    lexer.setText(u"{\"*.EXE\"} \"plain\"");
    const Token& list = lexer.next();
    // Ends the test when there is no set, as the next line reads through the pointer.
    ASSERT_NE(list.patternSet, nullptr);
    // Nobody calls compile() here; the lexer has done it by the time it hands out the token.
    EXPECT_TRUE(list.patternSet->ready());
    EXPECT_EQ(lexer.next().patternSet, nullptr);  // a plain string has none
}

TEST(LexerTest, UngetReadsTheSameTokenAgain) {
    Lexer lexer;
    // The run of spaces makes the list start some way behind the previous token, so going back
    // must still end up at the list.
    lexer.setText(u"1   {\"a\"} x");
    EXPECT_EQ(lexer.next().value, 1);
    // Taken as a copy and not a reference, because the second reading may overwrite the token that
    // next() refers to.
    const Token first = lexer.next();
    lexer.unget();
    const Token again = lexer.next();
    EXPECT_EQ(again.kind, kTokenString);
    EXPECT_EQ(std::u16string(again.tokenText()), u"\"a\"");
    // Compares the pointers: an equal set compiled anew would fail here.
    EXPECT_EQ(again.patternSet, first.patternSet);  // not compiled twice
    // After the second reading the lexer must go on behind the list, neither repeating it nor
    // skipping x.
    EXPECT_EQ(std::u16string(lexer.next().tokenText()), u"x");
}

TEST(LexerTest, NullTextGivesAnUnrecognisedToken) {
    Lexer lexer;
    lexer.setText(nullptr);
    // The refusal is already visible before a token is read, and reading one does not change it.
    // An empty text is different: it ends with kLexerEnd.
    EXPECT_EQ(lexer.state(), kLexerUnrecognised);
    EXPECT_EQ(lexer.next().kind, kTokenNone);
    EXPECT_EQ(lexer.state(), kLexerUnrecognised);
}

// Texts at and over the lexer's limits: the token after a good string must be
// an unrecognised one with no text, never the string read before.
TEST(LexerTest, OverlongTokensAreRefusedNotStale) {
    // This limit holds for strings, pattern lists and names in brackets alike; names without
    // brackets have their own limit below.
    const std::size_t limit = kMaxQuotedLength;
    const std::size_t nameLimit = kMaxBareNameLength;
    struct LimitCase {
        std::u16string token;
        bool accepted;
    };
    // The enclosing characters do not count: limit - 1 units between them are accepted and limit
    // units are refused. For a bare name the whole token counts, in the same way.
    const LimitCase cases[] = {
        {u"\"" + repeated(u'a', limit - 1) + u"\"", true},
        {u"\"" + repeated(u'a', limit) + u"\"", false},
        {u"{" + repeated(u'a', limit - 1) + u"}", true},
        {u"{" + repeated(u'a', limit) + u"}", false},
        {u"[" + repeated(u'a', limit - 1) + u"]", true},
        {u"[" + repeated(u'a', limit) + u"]", false},
        {repeated(u'a', nameLimit - 1), true},
        {repeated(u'a', nameLimit), false},
    };
    for (const LimitCase& c : cases) {
        Lexer lexer;
        // The good string in front gives the lexer a text that it could wrongly leave in the token
        // when the next one is refused.
        const std::u16string text = u"\"previous\" " + c.token;
        lexer.setText(text.c_str());
        ASSERT_EQ(lexer.next().kind, kTokenString);
        const Token& token = lexer.next();
        if (c.accepted) {
            EXPECT_NE(token.kind, kTokenNone) << c.token.size();
            // A token was delivered and the end has not been seen yet, so the state is kLexerRead
            // and not kLexerEnd.
            EXPECT_EQ(lexer.state(), kLexerRead);
        } else {
            EXPECT_EQ(token.kind, kTokenNone) << c.token.size();
            // The kind alone would not show a leftover, so the text and the pattern set must be
            // gone too.
            EXPECT_EQ(token.textLength(), 0u);
            EXPECT_EQ(token.patternSet, nullptr);
            EXPECT_EQ(lexer.state(), kLexerUnrecognised);
        }
    }
}

}  // namespace
