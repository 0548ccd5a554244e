#pragma once
// Columns: named, typed variables through which a filter speaks about a file.
// A column list owns its fields; names match exactly, unit by unit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fscommon/text/inlinetext.h"

namespace fscommon {

// Type codes of the field classes.
inline constexpr std::uint32_t kFieldInt8 = 1;
inline constexpr std::uint32_t kFieldInt16 = 2;
inline constexpr std::uint32_t kFieldInt32 = 3;
inline constexpr std::uint32_t kFieldInt64 = 4;
inline constexpr std::uint32_t kFieldText = 5;
inline constexpr std::uint32_t kFieldHex = 6;

class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Slot order: noOp, the destructor, valueSize.
    virtual void noOp() = 0;
    virtual ~Field();
    virtual std::uint32_t valueSize() const = 0;

    // The field's own copy of its name; null when that copy could not be had.
    const char16_t* fieldName() const { return fieldName_; }
    std::uint32_t fieldType() const { return fieldType_; }
    // 1 until a setter stores a value.
    std::uint8_t isUnset() const { return isUnset_; }
    void markSet() { isUnset_ = 0; }

protected:
    Field(const char16_t* name, std::uint32_t type);

private:
    char16_t* fieldName_;
    std::uint32_t fieldType_;
    std::uint8_t isUnset_ = 1;
};

template <class Value, std::uint32_t TypeCode, std::uint32_t Size>
class IntegerField final : public Field {
public:
    explicit IntegerField(const char16_t* name) : Field(name, TypeCode) {}
    void noOp() override {}
    std::uint32_t valueSize() const override { return Size; }

    Value value() const { return value_; }
    void store(Value value) { value_ = value; }

private:
    Value value_ = 0;
};

using Int8Field = IntegerField<std::uint8_t, kFieldInt8, 3>;
using Int16Field = IntegerField<std::uint16_t, kFieldInt16, 4>;
using Int32Field = IntegerField<std::uint32_t, kFieldInt32, 6>;
using Int64Field = IntegerField<std::int64_t, kFieldInt64, 10>;

class TextField final : public Field {
public:
    explicit TextField(const char16_t* name) : Field(name, kFieldText) {}
    void noOp() override {}
    std::uint32_t valueSize() const override;

    // The current text; null when the field holds none.
    const char16_t* text() const { return hasText_ ? storage_.data() : nullptr; }
    std::size_t length() const { return hasText_ ? storage_.length() : 0; }
    bool onHeap() const { return storage_.onHeap(); }
    // Null: the field holds no text afterwards.
    void store(const char16_t* text);
    void store(const char16_t* text, std::size_t length);

private:
    InlineText storage_;
    bool hasText_ = true;
};

class HexField final : public Field {
public:
    explicit HexField(const char16_t* name) : Field(name, kFieldHex) { inline_[0] = 0; }
    void noOp() override {}
    std::uint32_t valueSize() const override { return static_cast<std::uint32_t>(current_[0]) + 1; }

private:
    std::uint8_t inline_[256];
    std::uint8_t* current_ = inline_;
};

// An ordered list of owned fields.
class ColumnList {
public:
    ColumnList() = default;
    ColumnList(const ColumnList&) = delete;
    ColumnList& operator=(const ColumnList&) = delete;
    ~ColumnList();

    std::size_t size() const { return fields_.size(); }
    Field* at(std::size_t index) const { return fields_[index]; }
    // Unique among all lists and all their states: changes with every field
    // added or list destroyed, so a cached lookup can tell it is still good.
    std::uint64_t revision() const { return revision_; }

private:
    friend bool addField(ColumnList& list, const char16_t* name, std::uint32_t type);
    friend void destroyColumns(ColumnList& list);
    static std::uint64_t nextRevision();
    std::vector<Field*> fields_;
    std::uint64_t revision_ = nextRevision();
};

// Appends a field of the class of `type`; false for a null name or a type
// outside 1..6, and the list is left unchanged.
bool addField(ColumnList& list, const char16_t* name, std::uint32_t type);
// The first field named exactly `name`; null when none (or no list).
Field* findField(const ColumnList* list, const char16_t* name);
// Destroys every field in list order and empties the list.
void destroyColumns(ColumnList& list);

// Setters: false when the field is null or of another kind. The integer
// setters store into any integer field at its width.
bool setInt32(Field* field, std::uint32_t value);
bool setInt64(Field* field, std::int64_t value);
// Null leaves the field without text and `isUnset` as it was.
bool setText(Field* field, const char16_t* text);

// Getters, each at its own width; 0 or null for a field of another kind.
std::uint8_t getInt8(const Field* field);
std::uint16_t getInt16(const Field* field);
std::uint32_t getInt32(const Field* field);
std::int64_t getInt64(const Field* field);
const char16_t* getText(const Field* field);

}  // namespace fscommon
