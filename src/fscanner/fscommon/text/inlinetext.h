#pragma once
// A wide text with the storage rule of fields, values and tokens: up to 127
// code units live in an inline buffer with their terminator; a longer text gets
// a text-heap buffer of exactly length + 1 code units. Appending grows a heap
// buffer geometrically, so that a chain of concatenations costs linear time.
// A failed heap allocation raises std::bad_alloc after leaving the text empty.
// A text that keeps its block (keepBlock) departs from the rule on purpose: it
// serves values that are rewritten for every file.
#include <cstddef>

namespace fscommon {

class InlineText {
public:
    static constexpr std::size_t kInlineUnits = 128;

    InlineText() noexcept : text_(inline_) { inline_[0] = 0; }
    InlineText(const InlineText& other) : InlineText() { assign(other.text_, other.length_); }
    InlineText& operator=(const InlineText& other) {
        if (this != &other) assign(other.text_, other.length_);
        return *this;
    }
    ~InlineText() { releaseHeap(); }

    // Replaces the text with `length` units of `text` (which need not be terminated).
    void assign(const char16_t* text, std::size_t length);
    // Appends `length` units; `text` must not lie inside this object's buffer.
    void append(const char16_t* text, std::size_t length);
    // The empty text in the inline buffer (in the kept block, when there is one).
    void clear() noexcept {
        if (keepsBlock_ && text_ != inline_) {
            text_[0] = 0;
            length_ = 0;
            return;
        }
        releaseHeap();
        inline_[0] = 0;
    }
    // From now on a heap block, once taken, is kept: every later text that fits
    // reuses it, shorter ones too, it grows geometrically and goes back only
    // with the object. A text rewritten for every file then allocates only when
    // it outgrows its block.
    void keepBlock() noexcept { keepsBlock_ = true; }

    const char16_t* data() const { return text_; }
    char16_t* data() { return text_; }
    std::size_t length() const { return length_; }
    bool onHeap() const { return text_ != inline_; }

private:
    void releaseHeap() noexcept {
        if (text_ != inline_) releaseHeapBuffer();
        length_ = 0;
        capacity_ = kInlineUnits;
    }
    void releaseHeapBuffer() noexcept;

    char16_t* text_;
    std::size_t length_ = 0;
    std::size_t capacity_ = kInlineUnits;  // units the current buffer holds
    bool keepsBlock_ = false;
    char16_t inline_[kInlineUnits];
};

}  // namespace fscommon
