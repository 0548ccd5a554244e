/*
 * Creates, finds, fills and frees the typed columns that a filter reads. Each field carries a type
 * tag chosen in addField, and the free setters and getters switch on that tag to cast to the
 * concrete class, so tag and class must agree. A list owns its fields, and its revision number
 * changes whenever fields are added or destroyed.
 */
#include "fscommon/filter/fields.h"

#include <atomic>
#include <memory>

#include "fscanner/fsrecords.h"
#include "host/base.h"

namespace fscommon {

Field::Field(const char16_t* name, std::uint32_t type) : fieldName_(fsrecords::duplicateText(name)), fieldType_(type) {}

Field::~Field() { fsrecords::releaseText(fieldName_); }

// Two bytes per code unit on top of a fixed 6: a text of 5 units gives 16.
std::uint32_t TextField::valueSize() const { return 6 + 2 * static_cast<std::uint32_t>(length()); }

void TextField::store(const char16_t* text) { store(text, text == nullptr ? 0 : fsrecords::textLength(text)); }

// Null leaves the field without text and returns before markSet(); an empty but non-null text
// counts as a stored one.
void TextField::store(const char16_t* text, std::size_t length) {
    hasText_ = false;
    storage_.assign(text, length);  // releases a heap buffer first
    if (text == nullptr) return;
    hasText_ = true;
    markSet();
}

ColumnList::~ColumnList() { destroyColumns(*this); }

// One counter serves all lists, so a number drawn for one list is not drawn again for another.
// Relaxed order is enough because only uniqueness matters.
std::uint64_t ColumnList::nextRevision() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

bool addField(ColumnList& list, const char16_t* name, std::uint32_t type) {
    if (name == nullptr) return false;
    std::unique_ptr<Field> field;
    switch (type) {
        case kFieldInt8: field = std::make_unique<Int8Field>(name); break;
        case kFieldInt16: field = std::make_unique<Int16Field>(name); break;
        case kFieldInt32: field = std::make_unique<Int32Field>(name); break;
        case kFieldInt64: field = std::make_unique<Int64Field>(name); break;
        case kFieldText: field = std::make_unique<TextField>(name); break;
        case kFieldHex: field = std::make_unique<HexField>(name); break;
        default: return false;
    }
    // The unique_ptr lets go only after push_back has succeeded; if growing the list throws, the
    // field is still freed.
    list.fields_.push_back(field.get());
    field.release();
    list.revision_ = ColumnList::nextRevision();
    return true;
}

// Linear search in list order; with duplicate names the first one wins.
Field* findField(const ColumnList* list, const char16_t* name) {
    if (list == nullptr || name == nullptr) return nullptr;
    for (std::size_t i = 0; i < list->size(); ++i) {
        Field* field = list->at(i);
        if (field->fieldName() != nullptr && fsrecords::sameText(field->fieldName(), name)) return field;
    }
    return nullptr;
}

// Leaves an empty list, so the list's own destructor can run this again after an explicit call
// without deleting a field twice.
void destroyColumns(ColumnList& list) {
    for (Field* field : list.fields_) delete field;
    list.fields_.clear();
    list.fields_.shrink_to_fit();
    list.revision_ = ColumnList::nextRevision();
}

namespace {

// Converts to the width of the field, not of the caller: 300 stored in an 8-bit field becomes 44.
// Text and hex fields are refused and stay unmarked.
template <class Value>
bool storeInteger(Field* field, Value value) {
    if (field == nullptr) return false;
    switch (field->fieldType()) {
        case kFieldInt8: static_cast<Int8Field*>(field)->store(static_cast<std::uint8_t>(value)); break;
        case kFieldInt16: static_cast<Int16Field*>(field)->store(static_cast<std::uint16_t>(value)); break;
        case kFieldInt32: static_cast<Int32Field*>(field)->store(static_cast<std::uint32_t>(value)); break;
        case kFieldInt64: static_cast<Int64Field*>(field)->store(static_cast<std::int64_t>(value)); break;
        default: return false;
    }
    field->markSet();
    return true;
}

// The stored integer, whatever the class's width; 0 for a text or hex field.
std::int64_t integerValue(const Field* field) {
    if (field == nullptr) return 0;
    switch (field->fieldType()) {
        case kFieldInt8: return static_cast<const Int8Field*>(field)->value();
        case kFieldInt16: return static_cast<const Int16Field*>(field)->value();
        case kFieldInt32: return static_cast<const Int32Field*>(field)->value();
        case kFieldInt64: return static_cast<const Int64Field*>(field)->value();
        default: return 0;
    }
}

}  // namespace

bool setInt32(Field* field, std::uint32_t value) { return storeInteger(field, value); }
bool setInt64(Field* field, std::int64_t value) { return storeInteger(field, value); }

bool setText(Field* field, const char16_t* text) {
    if (field == nullptr || field->fieldType() != kFieldText) return false;
    static_cast<TextField*>(field)->store(text);
    return true;
}

// The narrower getters keep only the low bits: getInt8 on a 32-bit field holding 300 returns 44. A
// result of 0 may also mean a null or non-integer field.
std::uint8_t getInt8(const Field* field) { return static_cast<std::uint8_t>(integerValue(field)); }
std::uint16_t getInt16(const Field* field) { return static_cast<std::uint16_t>(integerValue(field)); }
std::uint32_t getInt32(const Field* field) { return static_cast<std::uint32_t>(integerValue(field)); }
std::int64_t getInt64(const Field* field) { return integerValue(field); }

const char16_t* getText(const Field* field) {
    if (field == nullptr || field->fieldType() != kFieldText) return nullptr;
    return static_cast<const TextField*>(field)->text();
}

}  // namespace fscommon
