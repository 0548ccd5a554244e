// UTF-8 and UTF-16 under each rule for bad input: what bytes read as, and
// what UTF-16 writes as.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"
#include "textconv.h"

namespace {

using platform::utf::BadInput;

std::u16string decoded(const std::string& bytes, BadInput rule) {
    std::u16string out = u"kept:";
    platform::utf::appendUtf16(bytes.data(), bytes.size(), out, rule);
    return out.substr(5);
}

std::string encoded(const std::u16string& units, BadInput rule) {
    std::string out = "kept:";
    platform::utf::appendUtf8(units.data(), units.size(), out, rule);
    return out.substr(5);
}

TEST(UtfTest, BytesReadByEachRule) {
    const struct {
        std::string bytes;
        std::u16string escaped;   // BadInput::escapeBytes
        std::u16string kept;      // BadInput::keepSurrogates
        std::u16string replaced;  // BadInput::replace
    } cases[] = {
        {"", u"", u"", u""},
        {"a\\*?\x7f", u"a\\*?\x7f", u"a\\*?\x7f", u"a\\*?\x7f"},
        // The ends of each length.
        {"\xc2\x80\xdf\xbf", u"\u0080\u07ff", u"\u0080\u07ff", u"\u0080\u07ff"},
        {"\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff", u"\u0800\uffff", u"\u0800\uffff"},
        {"\xed\x9f\xbf\xee\x80\x80", u"\ud7ff\ue000", u"\ud7ff\ue000", u"\ud7ff\ue000"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", u"\U00010000\U0010FFFF", u"\U00010000\U0010FFFF", u"\U00010000\U0010FFFF"},
        {"\xef\xbf\xbd", u"\ufffd", u"\ufffd", u"\ufffd"},
        // Overlong forms.
        {"\xc0\xaf", u"\xDCC0\xDCAF", u"\xFFFD\xFFFD", u"\xFFFD\xFFFD"},
        {"\xe0\x9f\xbf", u"\xDCE0\xDC9F\xDCBF", u"\xFFFD\xFFFD\xFFFD", u"\xFFFD\xFFFD\xFFFD"},
        {"\xf0\x8f\xbf\xbf", u"\xDCF0\xDC8F\xDCBF\xDCBF", u"\xFFFD\xFFFD\xFFFD\xFFFD", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        // Surrogates in their three-byte form: only one rule takes them, each
        // on its own, a pair too.
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80", u"\xD800", u"\xFFFD\xFFFD\xFFFD"},
        {"\xed\xb3\xbf", u"\xDCED\xDCB3\xDCBF", u"\xDCFF", u"\xFFFD\xFFFD\xFFFD"},
        {"\xed\xa0\xbd\xed\xb8\x80", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80", u"\xD83D\xDE00",
         u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        // Beyond U+10FFFF, bytes that never occur, truncated sequences and
        // continuation bytes without a lead: one unit a byte.
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", u"\xFFFD\xFFFD\xFFFD\xFFFD", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xf5\xff", u"\xDCF5\xDCFF", u"\xFFFD\xFFFD", u"\xFFFD\xFFFD"},
        {"\xe2\x82", u"\xDCE2\xDC82", u"\xFFFD\xFFFD", u"\xFFFD\xFFFD"},
        {"\xf0\x9f\x98z", u"\xDCF0\xDC9F\xDC98z", u"\xFFFD\xFFFD\xFFFDz", u"\xFFFD\xFFFD\xFFFDz"},
        {"\x80\xbf", u"\xDC80\xDCBF", u"\xFFFD\xFFFD", u"\xFFFD\xFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.bytes, BadInput::escapeBytes), c.escaped) << c.bytes;
        EXPECT_EQ(decoded(c.bytes, BadInput::keepSurrogates), c.kept) << c.bytes;
        EXPECT_EQ(decoded(c.bytes, BadInput::replace), c.replaced) << c.bytes;
        // Escaped bytes write back as themselves.
        EXPECT_EQ(encoded(c.escaped, BadInput::escapeBytes), c.bytes) << c.bytes;
    }
}

TEST(UtfTest, UnitsWrittenByEachRule) {
    const struct {
        std::u16string units;
        std::string escaped;   // BadInput::escapeBytes
        std::string kept;      // BadInput::keepSurrogates
        std::string replaced;  // BadInput::replace
    } cases[] = {
        {u"a\u00e9\u20ac", "a\xc3\xa9\xe2\x82\xac", "a\xc3\xa9\xe2\x82\xac", "a\xc3\xa9\xe2\x82\xac"},
        {u"\xD83D\xDE00", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {u"\xDC80\xDCFF", "\x80\xff", "\xed\xb2\x80\xed\xb3\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {u"\xDC7F\xDD00", "\xed\xb1\xbf\xed\xb4\x80", "\xed\xb1\xbf\xed\xb4\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
        {u"\xD800", "\xed\xa0\x80", "\xed\xa0\x80", "\xef\xbf\xbd"},
        {u"\xD800z", "\xed\xa0\x80z", "\xed\xa0\x80z", "\xef\xbf\xbdz"},
        {u"\xDE00\xD83D", "\xed\xb8\x80\xed\xa0\xbd", "\xed\xb8\x80\xed\xa0\xbd", "\xef\xbf\xbd\xef\xbf\xbd"},
        // A high surrogate before U+DC80..U+DCFF makes a pair, not a byte.
        {u"\xD800\xDC80", "\xf0\x90\x82\x80", "\xf0\x90\x82\x80", "\xf0\x90\x82\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.units, BadInput::escapeBytes), c.escaped) << toUtf8(c.units);
        EXPECT_EQ(encoded(c.units, BadInput::keepSurrogates), c.kept) << toUtf8(c.units);
        EXPECT_EQ(encoded(c.units, BadInput::replace), c.replaced) << toUtf8(c.units);
        // Lone surrogates in their three-byte form read back as themselves.
        EXPECT_EQ(decoded(c.kept, BadInput::keepSurrogates), c.units) << toUtf8(c.units);
    }
}

}  // namespace
