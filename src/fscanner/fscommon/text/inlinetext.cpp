/*
 * Keeps a text in a small array inside the object and moves it to a heap block when it grows too
 * long. text_ points to whichever holds it, and both assign and append leave it zero-terminated,
 * with length_ not counting the terminator.
 */
#include "fscommon/text/inlinetext.h"

#include <cstring>
#include <new>

#include "host/base.h"

namespace fscommon {

namespace {

char16_t* allocateUnits(std::size_t units) {
    auto* buffer = static_cast<char16_t*>(zelm_malloc(units * sizeof(char16_t)));
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

}  // namespace

// Call only while text_ is a heap block, as the inline array must not be freed.
void InlineText::releaseHeapBuffer() noexcept {
    zelm_free(text_);
    text_ = inline_;
}

// Copies before releasing the old buffer, so the source may be this text.
void InlineText::assign(const char16_t* text, std::size_t length) {
    if (text == nullptr) length = 0;
    // A strict comparison, to leave a unit for the terminator.
    if (keepsBlock_ && text_ != inline_ && length < capacity_) {
        if (length != 0) std::memmove(text_, text, length * sizeof(char16_t));
        text_[length] = 0;
        length_ = length;
        return;
    }
    if (length == 0) {
        releaseHeap();
        inline_[0] = 0;
        return;
    }
    if (length < kInlineUnits) {
        std::memmove(inline_, text, length * sizeof(char16_t));
        inline_[length] = 0;
        releaseHeap();
        text_ = inline_;
    } else {
        // With keepsBlock_ and a capacity of 100, a length of 150 takes 200 units instead of 151,
        // so later texts fit more often.
        const std::size_t units = keepsBlock_ && length + 1 < 2 * capacity_ ? 2 * capacity_ : length + 1;
        char16_t* buffer = allocateUnits(units);
        std::memcpy(buffer, text, length * sizeof(char16_t));
        buffer[length] = 0;
        releaseHeap();
        text_ = buffer;
        capacity_ = units;
    }
    length_ = length;
}

void InlineText::append(const char16_t* text, std::size_t length) {
    if (length == 0) return;
    const std::size_t total = length_ + length;
    if (total >= capacity_) {
        // At least doubles, so that many small appends copy seldom: capacity 16 and total 20 give
        // 32.
        const std::size_t capacity = total + 1 > 2 * capacity_ ? total + 1 : 2 * capacity_;
        char16_t* buffer = allocateUnits(capacity);
        std::memcpy(buffer, text_, length_ * sizeof(char16_t));
        if (text_ != inline_) zelm_free(text_);
        text_ = buffer;
        capacity_ = capacity;
    }
    std::memcpy(text_ + length_, text, length * sizeof(char16_t));
    text_[total] = 0;
    length_ = total;
}

}  // namespace fscommon
