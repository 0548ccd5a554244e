// The command-line host's text: native bytes as UTF-16 and names back to
// native bytes. Linux goes through the name codec (typed \, * and ? keep their
// meaning); Windows reads UTF-8 with the three-byte form of a lone surrogate
// and U+FFFD for other bad bytes, and writes a lone surrogate in that form.
#include <gtest/gtest.h>

#include <string>

#include "platform/hostsupport/hostsupport.h"
#include "platform/testsupport/testsupport.h"
#include "textconv.h"

namespace {

namespace hs = platform::hostsupport;

const bool kLinux = platform::testsupport::usesDriveTable();

TEST(HostTextTest, NativeTextAsUtf16) {
    const struct {
        std::string bytes;
        std::u16string onLinux;
        std::u16string onWindows;
    } cases[] = {
        {"", u"", u""},
        {"C:\\a*b?", u"C:\\a*b?", u"C:\\a*b?"},
        {"\xc3\xa9\xf0\x9f\x98\x80", u"\u00e9\U0001F600", u"\u00e9\U0001F600"},
        {"\xff", u"\xDCFF", u"\xFFFD"},
        {"a\x80z", u"a\xDC80z", u"a\xFFFDz"},
        {"\xc0\xaf", u"\xDCC0\xDCAF", u"\xFFFD\xFFFD"},
        {"\xe0\x80\xaf", u"\xDCE0\xDC80\xDCAF", u"\xFFFD\xFFFD\xFFFD"},
        {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xe2\x82", u"\xDCE2\xDC82", u"\xFFFD\xFFFD"},
        {"\xf5", u"\xDCF5", u"\xFFFD"},
        {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80", u"\xD800"},
        {"\xed\xb3\xbf", u"\xDCED\xDCB3\xDCBF", u"\xDCFF"},
        {"\xed\xa0\x80\xed\xb0\x80", u"\xDCED\xDCA0\xDC80\xDCED\xDCB0\xDC80", u"\xD800\xDC00"},
        {"\xef\x81\x9c", u"\xDCEF\xDC81\xDC9C", u"\uF05C"},
    };
    for (const auto& c : cases) EXPECT_EQ(hs::toUtf16(c.bytes), kLinux ? c.onLinux : c.onWindows) << c.bytes;
}

TEST(HostTextTest, NamesAsNativeBytes) {
    const struct {
        std::u16string units;
        std::string onLinux;
        std::string onWindows;
    } cases[] = {
        {u"a.txt", "a.txt", "a.txt"},
        {u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"},
        {u"\uF05C\uF02A\uF03F", "\\*?", "\xef\x81\x9c\xef\x80\xaa\xef\x80\xbf"},
        {u"\xDC80\xDCFF", "\x80\xff", "\xed\xb2\x80\xed\xb3\xbf"},
        {u"\xD800", "\xed\xa0\x80", "\xed\xa0\x80"},
        {u"\xDC7F\xD800z", "\xed\xb1\xbf\xed\xa0\x80z", "\xed\xb1\xbf\xed\xa0\x80z"},
    };
    for (const auto& c : cases) {
        std::string out = "kept:";
        hs::appendNativeName(c.units.data(), c.units.size(), out);
        EXPECT_EQ(out, "kept:" + (kLinux ? c.onLinux : c.onWindows)) << toUtf8(c.units);
    }
}

}  // namespace
