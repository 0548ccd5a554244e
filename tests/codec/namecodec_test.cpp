// The Linux name codec: a name's bytes as UTF-16 and back. Bytes that are not
// valid UTF-8 become U+DC80..U+DCFF; \, * and ? become U+F05C, U+F02A and
// U+F03F, and real ones of those three keep their bytes escaped; every name
// maps back to its bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/posix/namecodec.h"
#include "textconv.h"

namespace {

using platform::posix::decodeName;
using platform::posix::encodeName;
using platform::posix::kNameTooLong;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
        out += ' ';
    }
    return out;
}

std::u16string decoded(const std::string& bytes) {
    std::vector<char16_t> units(bytes.size() + 1, u'\xAAAA');
    const std::size_t n = decodeName(bytes.data(), bytes.size(), units.data(), units.size());
    if (n == kNameTooLong) return u"(too long)";
    EXPECT_EQ(units[n], u'\0') << "terminated";
    return std::u16string(units.data(), n);
}

std::string encoded(const std::u16string& units) {
    std::string out = "kept:";
    encodeName(units.data(), units.size(), out);
    return out.substr(5);
}

TEST(NameCodecTest, EachByteSequenceHasOneWideFormThatMapsBack) {
    const struct {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"plain.txt", u"plain.txt"},
        {"\x01 \x7f", u"\x01 \x7f"},
        // The separator and the wildcards inside a name.
        {"a\\b", u"a\uF05Cb"},
        {"a*b?c", u"a\uF02Ab\uF03Fc"},
        // Valid forms of each length, at their ends.
        {"\xc2\x80", u"\u0080"},
        {"\xc3\xa9", u"\u00e9"},
        {"\xdf\xbf", u"\u07ff"},
        {"\xe0\xa0\x80", u"\u0800"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xed\x9f\xbf", u"\ud7ff"},
        {"\xee\x80\x80", u"\ue000"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xef\xbf\xbd", u"\ufffd"},
        {"\xf0\x90\x80\x80", u"\U00010000"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        // Overlong forms: each byte escaped.
        {"\xc0\xaf", u"\xDCC0\xDCAF"},
        {"\xc1\xbf", u"\xDCC1\xDCBF"},
        {"\xe0\x80\xaf", u"\xDCE0\xDC80\xDCAF"},
        {"\xe0\x9f\xbf", u"\xDCE0\xDC9F\xDCBF"},
        {"\xf0\x80\x80\xaf", u"\xDCF0\xDC80\xDC80\xDCAF"},
        {"\xf0\x8f\xbf\xbf", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
        // Surrogates encoded in UTF-8, alone and as a pair.
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},
        {"\xed\xbf\xbf", u"\xDCED\xDCBF\xDCBF"},
        {"\xed\xa0\xbd\xed\xb8\x80", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80"},
        // Beyond U+10FFFF.
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        // Truncated sequences, at the end and before a plain byte.
        {"\xc3", u"\xDCC3"},
        {"trail\xe2\x82", u"trail\xDCE2\xDC82"},
        {"\xf0\x9f\x98", u"\xDCF0\xDC9F\xDC98"},
        {"\xe2\x82x", u"\xDCE2\xDC82x"},
        {"\xf0\x9f\x98\\", u"\xDCF0\xDC9F\xDC98\uF05C"},
        // Continuation bytes with no lead.
        {"\x80", u"\xDC80"},
        {"a\xbf\xbf", u"a\xDCBF\xDCBF"},
        // Bytes that never occur in UTF-8.
        {"\xf5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"},
        {"\xf8\xfb\xfc\xfe\xff", u"\xDCF8\xDCFB\xDCFC\xDCFE\xDCFF"},
        // The three escapes themselves, real in a name, keep their bytes
        // escaped; their neighbours are plain characters.
        {"\xef\x81\x9c", u"\xDCEF\xDC81\xDC9C"},
        {"\xef\x80\xaa\xef\x80\xbf", u"\xDCEF\xDC80\xDCAA\xDCEF\xDC80\xDCBF"},
        {"\xef\x81\x9b\xef\x80\x80", u"\uF05B\uF000"},
        {"a\xff\xc3\xa9*", u"a\xDCFF\u00e9\uF02A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.bytes), c.units) << hex(c.bytes);
        EXPECT_EQ(encoded(c.units), c.bytes) << hex(c.bytes);
    }
    for (int b = 0xF5; b <= 0xFF; ++b) {
        const std::string bytes(1, static_cast<char>(b));
        const std::u16string units(1, static_cast<char16_t>(0xDC00 + b));
        EXPECT_EQ(decoded(bytes), units) << hex(bytes);
        EXPECT_EQ(encoded(units), bytes) << hex(bytes);
    }
}

TEST(NameCodecTest, WideFormsNoNameDecodesToStillGiveBytes) {
    const struct {
        std::u16string units;
        std::string bytes;
    } cases[] = {
        // A lone surrogate outside the escaped bytes' range, in its three-byte form.
        {u"\xD800", "\xed\xa0\x80"},
        {u"a\xD800z", "a\xed\xa0\x80z"},
        {u"\xDC7F", "\xed\xb1\xbf"},
        {u"\xDE00\xD83D", "\xed\xb8\x80\xed\xa0\xbd"},
        // A high surrogate and U+DC80..U+DCFF form a pair, not an escaped byte.
        {u"\xD800\xDC80", "\xf0\x90\x82\x80"},
        {u"\xDCFF\xD800", "\xff\xed\xa0\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.units), c.bytes) << toUtf8(c.units);
}

TEST(NameCodecTest, RandomNamesMapBackToTheirBytes) {
    std::mt19937 random(99);
    for (int i = 0; i < 5000; ++i) {
        std::string bytes(random() % 12, '\0');
        for (auto& b : bytes) b = static_cast<char>(1 + random() % 255);
        ASSERT_EQ(encoded(decoded(bytes)), bytes) << hex(bytes);
    }
}

TEST(NameCodecTest, TheWideFormAndItsTerminatorMustFit) {
    const struct {
        std::string bytes;
        std::size_t room;
        std::size_t expected;
    } cases[] = {
        {"", 0, kNameTooLong},
        {"", 1, 0},
        {"abcdef", 6, kNameTooLong},
        {"abcdef", 7, 6},
        {"a\\", 2, kNameTooLong},
        {"a\\", 3, 2},
        {"\xc3\xa9", 1, kNameTooLong},
        {"\xc3\xa9", 2, 1},
        {"\xff", 1, kNameTooLong},
        {"\xff", 2, 1},
        {"\xf0\x9f\x98\x80", 2, kNameTooLong},
        {"\xf0\x9f\x98\x80", 3, 2},
        {"a\xf0\x9f\x98\x80", 3, kNameTooLong},
    };
    for (const auto& c : cases) {
        char16_t units[8];
        EXPECT_EQ(decodeName(c.bytes.data(), c.bytes.size(), units, c.room), c.expected)
            << hex(c.bytes) << "in " << c.room;
    }
}

}  // namespace
