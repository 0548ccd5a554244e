// String: a growable narrow (UTF-8) text; wide text is converted on append.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/base.h"
#include "platform/utf.h"

namespace {

char* allocateBytes(std::size_t capacity) {
    auto* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr) throw std::bad_alloc();
    return bytes;
}

}  // namespace

// From here on data_ is never null and ends in a zero, and capacity_ counts that zero.
String::String() : data_(allocateBytes(16)), length_(0), capacity_(16) { data_[0] = 0; }

String::String(const char* text) : String() {
    if (text != nullptr) append(text, std::strlen(text));
}

String::String(const String& other) : String() { append(other.data_, other.length_); }

String& String::operator=(const String& other) {
    if (this != &other) {
        length_ = 0;
        data_[0] = 0;
        append(other.data_, other.length_);
    }
    return *this;
}

String::~String() { std::free(data_); }

// Doubles the capacity until text and zero fit: with 16 bytes, length 10 and 30 more, 41 are
// needed, so 32 and then 64. The new block is allocated before the old one is freed, so running
// out of memory leaves the text unchanged.
void String::append(const char* bytes, std::size_t count) {
    if (length_ + count + 1 > capacity_) {
        std::size_t capacity = capacity_ * 2;
        while (capacity < length_ + count + 1) capacity *= 2;
        char* grown = allocateBytes(capacity);
        std::memcpy(grown, data_, length_);
        std::free(data_);
        data_ = grown;
        capacity_ = capacity;
    }
    std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    data_[length_] = 0;
}

String& String::concat(const char* narrow) {
    if (narrow != nullptr) append(narrow, std::strlen(narrow));
    return *this;
}

// encodeNext moves i on past the units it read and returns how many bytes it wrote, at most 4.
// Malformed UTF-16 is replaced and does not stop the conversion.
String& String::concat(const char16_t* wide) {
    if (wide == nullptr) return *this;
    const std::size_t count = std::char_traits<char16_t>::length(wide);
    for (std::size_t i = 0; i < count;) {
        char bytes[4];
        append(bytes, platform::utf::encodeNext(wide, count, i, bytes, platform::utf::BadInput::replace));
    }
    return *this;
}
