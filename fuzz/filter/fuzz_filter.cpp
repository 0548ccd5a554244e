// Filter texts against a few files' column values. The first byte's low bit is
// the case flag; the other bytes are the filter, one code unit each.
//
// Checks, for every file: evaluating the stored tree again gives the parse's
// value, and a file judged after another one gets the verdict it gets when it
// comes first. Crashes, leaks and sanitizer reports are findings too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/filterexpression.h"

using namespace fscommon;

namespace {

struct File {
    const char16_t* name;
    const char16_t* shortName;
    std::int64_t size;
    std::uint32_t attr;
};

const File kFiles[] = {
    {u"setup.exe", u"SETUP.EXE", 4294967301, 0x22DA},
    {u"Readme.TXT", u"README.TXT", 0, 0x21B6},
    {u"\u00C4rger \u0130st.d\u00F6c", u"", INT64_MIN, 0xA092},
    {u"", u"A~1", -1, 0x2413},
};

void store(ColumnSet& set, const File& file) {
    setText(set.column(Column::fileName), file.name);
    setText(set.column(Column::shortFileName), file.shortName);
    setInt64(set.column(Column::size), file.size);
    setInt32(set.column(Column::attr), file.attr);
    setText(set.column(Column::md5), u"0");
    setInt32(set.column(Column::crc32), 0);
    setInt32(set.column(Column::q32), 0);
}

struct Judged {
    int verdict;
    std::uint8_t valueType;
    std::int64_t number;
    std::u16string text;
    bool operator==(const Judged& other) const {
        return verdict == other.verdict &&
               (verdict == -1 || (valueType == other.valueType && number == other.number && text == other.text));
    }
};

Judged judge(ColumnSet& set, const File& file) {
    store(set, file);
    const int verdict = set.verdict();
    const ExprValue& result = set.filter()->result();
    return {verdict, result.valueType, result.number, std::u16string(result.string(), result.length())};
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t caseSensitive = data[0] & 1;
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 1; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));

    for (const File& first : kFiles) {
        ColumnSet set(text.c_str(), caseSensitive, FsConfig::kPlainColumns, nullptr);
        const Judged parsed = judge(set, first);
        // The stored tree, twice, for the same file.
        check(judge(set, first) == parsed);
        check(judge(set, first) == parsed);
        // Every other file, judged later, as when it comes first.
        for (const File& later : kFiles) {
            if (&later == &first) continue;
            const Judged afterwards = judge(set, later);
            ColumnSet fresh(text.c_str(), caseSensitive, FsConfig::kPlainColumns, nullptr);
            check(judge(fresh, later) == afterwards);
        }
    }
    return 0;
}
