// Columns, column lists and expression values.
#include <gtest/gtest.h>

#include <string>

#include "base/heap_stats.h"
#include "filterhelpers.h"
#include "fscommon/filter/exprvalue.h"
#include "fscommon/filter/fields.h"
#include "fscommon/text/texthelper.h"

using namespace fscommon;

namespace {

// Names must agree in case and in full length: neither the prefix "FILE" nor the longer
// "FILENAMES" matches. The list accepts duplicates, and the lookup returns the earliest. A null
// list is treated like an empty one.
TEST(FieldsTest, FindFieldMatchesNamesExactly) {
    ColumnList list;
    ASSERT_TRUE(addField(list, u"FILENAME", kFieldText));
    ASSERT_TRUE(addField(list, u"SIZE", kFieldInt64));
    ASSERT_TRUE(addField(list, u"FILENAME", kFieldInt32));  // a second one is never found

    EXPECT_EQ(findField(&list, u"FILENAME"), list.at(0));
    EXPECT_EQ(findField(&list, u"SIZE"), list.at(1));
    EXPECT_EQ(findField(&list, u"filename"), nullptr);
    EXPECT_EQ(findField(&list, u"Filename"), nullptr);
    EXPECT_EQ(findField(&list, u"FILE"), nullptr);
    EXPECT_EQ(findField(&list, u"FILENAMES"), nullptr);
    EXPECT_EQ(findField(nullptr, u"SIZE"), nullptr);
    ColumnList empty;
    EXPECT_EQ(findField(&empty, u"SIZE"), nullptr);
}

TEST(FieldsTest, AddFieldRefusesBadTypesAndNullNames) {
    ColumnList list;
    // The types 0 and 7 lie just outside the accepted range, and a refused call leaves the list as
    // it was.
    EXPECT_FALSE(addField(list, u"A", 0));
    EXPECT_FALSE(addField(list, u"A", 7));
    EXPECT_FALSE(addField(list, nullptr, kFieldInt32));
    EXPECT_EQ(list.size(), 0u);

    for (std::uint32_t type = kFieldInt8; type <= kFieldHex; ++type) {
        ASSERT_TRUE(addField(list, u"F", type));
        const Field* field = list.at(list.size() - 1);
        EXPECT_EQ(field->fieldType(), type);
        EXPECT_EQ(field->isUnset(), 1);
        EXPECT_EQ(std::u16string(field->fieldName()), u"F");
    }
    // Sizes of the fresh fields: the integers by width, an empty text, an empty hex buffer.
    const std::uint32_t sizes[] = {3, 4, 6, 10, 6, 1};
    // An integer field's size is its width plus 2: 1, 2, 4 and 8 bytes give 3, 4, 6 and 10. A text
    // takes 6 plus 2 for each code unit, so an empty one is 6.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.at(i)->valueSize(), sizes[i]) << i;

    destroyColumns(list);
    EXPECT_EQ(list.size(), 0u);
}

TEST(FieldsTest, IntegerSettersAndGettersKeepTheirWidths) {
    ColumnList list;
    addField(list, u"B", kFieldInt8);
    addField(list, u"W", kFieldInt16);
    addField(list, u"D", kFieldInt32);
    addField(list, u"Q", kFieldInt64);
    addField(list, u"T", kFieldText);
    Field* b = list.at(0);
    Field* d = list.at(2);
    Field* q = list.at(3);

    EXPECT_EQ(getInt32(d), 0u);  // never stored
    EXPECT_TRUE(setInt32(d, 0xFFFFFFFFu));
    EXPECT_EQ(d->isUnset(), 0);
    EXPECT_EQ(getInt32(d), 0xFFFFFFFFu);
    EXPECT_EQ(getInt64(d), 0xFFFFFFFFll);  // never sign-extended

    EXPECT_TRUE(setInt64(q, -5));
    EXPECT_EQ(getInt64(q), -5);
    // A value too wide for the column is cut, not refused: 0x1FF stores 0xFF and the setter still
    // returns true.
    EXPECT_TRUE(setInt32(b, 0x1FF));
    EXPECT_EQ(getInt8(b), 0xFF);

    EXPECT_FALSE(setInt32(list.at(4), 1));  // a text field takes no number
    EXPECT_FALSE(setText(d, u"x"));
    EXPECT_FALSE(setInt32(nullptr, 1));
    // Asking a numeric field for text gives null, so callers must check the result before using it
    // as a string.
    EXPECT_EQ(getText(d), nullptr);
}

TEST(FieldsTest, TextFieldKeepsShortTextsInline) {
    ColumnList list;
    addField(list, u"T", kFieldText);
    // onHeap() is called through the derived type; the cast holds because the field was added as
    // kFieldText.
    auto* field = static_cast<TextField*>(list.at(0));
    // The counters cover more than this field, so the checks compare against a starting point.
    const ZelmHeapStats before = zelmHeapStats();

    // 127 code units is the longest text that stays inside the field.
    setText(field, repeated(u'a', 127).c_str());
    EXPECT_FALSE(field->onHeap());
    EXPECT_EQ(zelmHeapStats().allocations, before.allocations);

    setText(field, repeated(u'b', 128).c_str());
    EXPECT_TRUE(field->onHeap());
    // 128 units plus the terminator make 129, at 2 bytes each: 258 bytes on the heap.
    EXPECT_EQ(zelmHeapStats().liveBytes - before.liveBytes, 129 * 2);
    EXPECT_EQ(std::u16string(getText(field)), repeated(u'b', 128));

    // Going back to a short text must release the block, or the live bytes would not return to
    // their starting value. The final size is 6 + 3 * 2 = 12.
    setText(field, u"abc");
    EXPECT_FALSE(field->onHeap());
    EXPECT_EQ(zelmHeapStats().liveBytes, before.liveBytes);
    EXPECT_EQ(field->valueSize(), 12u);
}

TEST(FieldsTest, NullTextLeavesNoTextAndKeepsTheUnsetMark) {
    ColumnList list;
    addField(list, u"T", kFieldText);
    Field* field = list.at(0);
    // Storing null succeeds, but getText() then returns null and not an empty string. It leaves
    // the unset mark as it was: still 1 on a fresh field, and 0 below, where a text had been
    // stored before.
    EXPECT_TRUE(setText(field, nullptr));
    EXPECT_EQ(getText(field), nullptr);
    EXPECT_EQ(field->valueSize(), 6u);
    EXPECT_EQ(field->isUnset(), 1);

    setText(field, repeated(u'x', 300).c_str());
    setText(field, nullptr);
    EXPECT_EQ(getText(field), nullptr);
    EXPECT_EQ(field->isUnset(), 0);
}

TEST(FieldsTest, DestroyingColumnsReleasesEveryText) {
    const ZelmHeapStats before = zelmHeapStats();
    {
        ColumnList list;
        addField(list, u"T", kFieldText);
        addField(list, u"N", kFieldInt64);
        // 500 units force a heap block, which the list has to free when it goes out of scope;
        // nothing here calls destroyColumns.
        setText(list.at(0), repeated(u'x', 500).c_str());
    }
    EXPECT_EQ(zelmHeapStats().liveBlocks, before.liveBlocks);
}

TEST(ExprValueTest, FreshValueIsNumericZero) {
    ExprValue value;
    EXPECT_EQ(value.valueType, kValueNumeric);
    EXPECT_EQ(value.number, 0);
    // string() gives an empty text and not null, even before anything was stored.
    EXPECT_EQ(std::u16string(value.string()), u"");
    EXPECT_EQ(value.patternSet, nullptr);
}

TEST(ExprValueTest, AssignmentCopiesTextByTheStorageRule) {
    const ZelmHeapStats before = zelmHeapStats();
    // Declared outside the block so that it outlives the source. If assignment shared the heap
    // text, the read after the block would touch freed memory.
    ExprValue destination;
    {
        ExprValue source;
        source.setText(repeated(u'q', 200).c_str(), 200);
        destination = source;
        EXPECT_TRUE(destination.stringOnHeap());
        EXPECT_NE(destination.string(), source.string());
    }
    EXPECT_EQ(std::u16string(destination.string()), repeated(u'q', 200));
    EXPECT_EQ(destination.valueType, kValueString);

    ExprValue shortValue;
    shortValue.setText(u"ab", 2);
    shortValue.number = 7;
    // Replacing a long text with a short one moves it inline and frees the old block, so the live
    // block count is back at its start. The number is copied along with the text.
    destination = shortValue;
    EXPECT_FALSE(destination.stringOnHeap());
    EXPECT_EQ(std::u16string(destination.string()), u"ab");
    EXPECT_EQ(destination.number, 7);
    EXPECT_EQ(zelmHeapStats().liveBlocks, before.liveBlocks);

    destination.setString(nullptr);
    EXPECT_EQ(std::u16string(destination.string()), u"");
    EXPECT_EQ(destination.valueType, kValueString);  // setString leaves the type alone
}

// A value may read a text where it lies (a literal, a column); changing it
// through the value, or copying the value, never touches that text.
TEST(ExprValueTest, AReferringValueCopiesTheTextBeforeChangingIt) {
    // While a value refers to this text it holds no copy, so the string must stay alive and
    // unmoved for that time.
    std::u16string text = repeated(u'Q', 200);
    ExprValue value;
    value.referTo(text.c_str(), text.size());
    EXPECT_EQ(value.string(), text.c_str());
    EXPECT_EQ(value.valueType, kValueString);

    ExprValue copy;
    copy = value;
    // mutableString() has to give the value its own copy before returning, or lowering the case
    // would write into the literal or column behind it.
    toLowerInPlace(value.mutableString());
    EXPECT_EQ(std::u16string(value.string()), repeated(u'q', 200));
    EXPECT_EQ(text, repeated(u'Q', 200));

    value.referTo(text.c_str(), text.size());
    value.appendString(u"!", 1);
    EXPECT_EQ(std::u16string(value.string()), repeated(u'Q', 200) + u"!");
    // Changing the original afterwards shows that the copy owns its text, although it was assigned
    // from a value that was merely referring.
    text[0] = u'Z';
    EXPECT_EQ(std::u16string(copy.string()), repeated(u'Q', 200));
    EXPECT_EQ(value.length(), 201u);
}

TEST(ExprValueTest, ConcatenationLimit) {
    // Together the two lengths make 4194302 units, which fits; one more on either side is refused.
    EXPECT_TRUE(concatenationFits(2097151, 2097151));
    EXPECT_FALSE(concatenationFits(2097152, 2097151));
    EXPECT_FALSE(concatenationFits(2097151, 2097152));

    ExprValue value;
    value.setText(repeated(u'a', 100).c_str(), 100);
    value.appendString(repeated(u'b', 100).c_str(), 100);
    EXPECT_EQ(std::u16string(value.string()), repeated(u'a', 100) + repeated(u'b', 100));
    // Appending can cross the inline limit: 100 units fit inside the value, 200 do not.
    EXPECT_TRUE(value.stringOnHeap());
}

}  // namespace

namespace {

TEST(FieldsTest, StoringAFieldsOwnTextKeepsIt) {
    ColumnList list;
    addField(list, u"T", kFieldText);
    Field* field = list.at(0);
    // Length 5 keeps the text inline and 300 puts it on the heap, so both kinds of storage are
    // tested.
    for (std::size_t length : {5, 300}) {
        const std::u16string text = repeated(u'k', length);
        setText(field, text.c_str());
        // The source is the field's own buffer. Releasing or clearing that buffer before the copy
        // would destroy the text being stored.
        setText(field, getText(field));
        EXPECT_EQ(std::u16string(getText(field)), text);
        // Source and target overlap here, shifted by two units, so the copy must cope with
        // overlap: 5 units leave 3 and 300 leave 298.
        setText(field, getText(field) + 2);  // a tail of itself
        EXPECT_EQ(std::u16string(getText(field)), repeated(u'k', length - 2));
    }
}

}  // namespace
