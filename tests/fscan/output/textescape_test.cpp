// fscan's escaping of names in json, csv and messages: valid UTF-8 as it is,
// every other byte in a form that names it, so that no byte is lost.
#include <gtest/gtest.h>

#include <string>

#include "output/textescape.h"
#include "textconv.h"

namespace {

// Each row gives one byte string and its three expected forms. The malformed rows cover a stray
// byte, an overlong form (c0 af), an encoded surrogate (ed a0 80), a value past U+10FFFF (f4 90 80
// 80) and a cut sequence (e2 82); in each, every byte is escaped on its own.
TEST(TextEscapeTest, BytesInJsonCsvAndMessages) {
    const struct {
        std::string bytes;
        std::string json;
        // A percent sign is itself written %25, which keeps a literal "%ff" in a name apart from
        // the escaped byte 0xff.
        std::string csv;
        std::string message;
    } cases[] = {
        {"", R"("")", R"("")", "''"},
        {"a b.txt", R"("a b.txt")", R"("a b.txt")", "'a b.txt'"},
        {"q\"b\\50%", R"("q\"b\\50%")", R"("q""b\50%25")", "'q\"b\\50%'"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")", R"("%0a%0d%09%08%0c")", R"('\x0a\x0d\x09\x08\x0c')"},
        {"\x01\x1f\x7f",
         R"("\u0001\u001f)"
         "\x7f\"",
         R"("%01%1f%7f")", R"('\x01\x1f\x7f')"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
         "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "'\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'"},
        // U+F05C is a character here like any other.
        {"\xef\x81\x9c", "\"\xef\x81\x9c\"", "\"\xef\x81\x9c\"", "'\xef\x81\x9c'"},
        {"\xff", R"("\udcff")", R"("%ff")", R"('\xff')"},
        {"a\x80z", R"("a\udc80z")", R"("a%80z")", R"('a\x80z')"},
        {"\xc0\xaf", R"("\udcc0\udcaf")", R"("%c0%af")", R"('\xc0\xaf')"},
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")", R"("%ed%a0%80")", R"('\xed\xa0\x80')"},
        {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")", R"("%f4%90%80%80")", R"('\xf4\x90\x80\x80')"},
        {"\xe2\x82", R"("\udce2\udc82")", R"("%e2%82")", R"('\xe2\x82')"},
        {"\xf5\xfe", R"("\udcf5\udcfe")", R"("%f5%fe")", R"('\xf5\xfe')"},
    };
    for (const auto& c : cases) {
        // The prefix shows that both functions append and leave the caller's text in place.
        std::string json = "kept:", csv = "kept:";
        fscan::appendJsonString(c.bytes, json);
        fscan::appendCsvField(c.bytes, csv);
        EXPECT_EQ(json, "kept:" + c.json) << c.bytes;
        EXPECT_EQ(csv, "kept:" + c.csv) << c.bytes;
        EXPECT_EQ(fscan::quotedForMessage(c.bytes), c.message) << c.bytes;
    }
}

// The UTF-16 overloads join a proper surrogate pair into one character. In the last row the low
// unit comes first, so DE00 and D83D are no pair and are escaped separately.
TEST(TextEscapeTest, DriveFormTextInJsonAndCsv) {
    const struct {
        std::u16string units;
        std::string json;
        std::string csv;
        std::string bytes;  // as UTF-8, a lone surrogate in its three-byte form
    } cases[] = {
        {u"C:\\a \"b\"", R"("C:\\a \"b\"")", R"("C:\a ""b""")", "C:\\a \"b\""},
        {u"\x01%", R"("\u0001%")", R"("%01%25")", "\x01%"},
        {u"\u00e9\U0001F600", "\"\xc3\xa9\xf0\x9f\x98\x80\"", "\"\xc3\xa9\xf0\x9f\x98\x80\"",
         "\xc3\xa9\xf0\x9f\x98\x80"},
        {u"\uF05C", "\"\xef\x81\x9c\"", "\"\xef\x81\x9c\"", "\xef\x81\x9c"},
        {u"\xD800", R"("\ud800")", R"("%ed%a0%80")", "\xed\xa0\x80"},
        {u"\xDCFF", R"("\udcff")", R"("%ed%b3%bf")", "\xed\xb3\xbf"},
        {u"\xDE00\xD83Dz", R"("\ude00\ud83dz")", R"("%ed%b8%80%ed%a0%bdz")", "\xed\xb8\x80\xed\xa0\xbdz"},
    };
    for (const auto& c : cases) {
        std::string json = "kept:", csv = "kept:", bytes = "kept:";
        fscan::appendJsonString(c.units.data(), c.units.size(), json);
        fscan::appendCsvField(c.units.data(), c.units.size(), csv);
        // Unlike the CSV form, this output leaves control characters and percent signs raw.
        fscan::appendUtf8Lenient(c.units.data(), c.units.size(), bytes);
        EXPECT_EQ(json, "kept:" + c.json) << toUtf8(c.units);
        EXPECT_EQ(csv, "kept:" + c.csv) << toUtf8(c.units);
        EXPECT_EQ(bytes, "kept:" + c.bytes) << toUtf8(c.units);
    }
}

}  // namespace
