/*
 * Keeps a text of 16-bit units in an array inside the object while it is short and in a
 * zelm_malloc block once it is not. Both writers leave text_ on the buffer in use, terminated,
 * with length_ not counting the terminator; assign starts afresh and append extends what is there.
 */
#include "fscommon/inlinetext.h"

#include <cstring>
#include <new>

#include "host/base.h"

namespace {

char16_t* allocateUnits(std::size_t units) {
    auto* buffer = static_cast<char16_t*>(zelm_malloc(units * sizeof(char16_t)));
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
}

}  // namespace

void InlineText::releaseHeapBuffer() noexcept {
    zelm_free(text_);
    text_ = inline_;
}

void InlineText::assign(const char16_t* text, std::size_t length) {
    releaseHeap();
    if (text == nullptr || length == 0) {
        inline_[0] = 0;
        return;
    }
    char16_t* target = inline_;
    // The terminator needs a unit too, so kInlineUnits - 1 is the longest text that stays inline.
    if (length >= kInlineUnits) {
        inline_[0] = 0;  // stays valid should the allocation fail
        target = allocateUnits(length + 1);
        capacity_ = length + 1;
    }
    std::memcpy(target, text, length * sizeof(char16_t));
    target[length] = 0;
    text_ = target;
    length_ = length;
}

// The added text must not lie in this object's own buffer, which may be freed before that text is
// copied.
void InlineText::append(const char16_t* text, std::size_t length) {
    if (length == 0) return;
    const std::size_t total = length_ + length;
    if (total >= capacity_) {
        const std::size_t capacity = total + 1 > 2 * capacity_ ? total + 1 : 2 * capacity_;
        // Allocating before any member changes leaves the old text intact if this throws.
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
