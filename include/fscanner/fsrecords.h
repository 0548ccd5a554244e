#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fscanner/fsheap.h"

// FsPath and FsString: the wide-text records the host and the provider exchange.
// Each owns a deep copy of its text on the host's text heap; a null text stays
// null when copied and an empty text stays empty. Layouts with pointers of 8
// bytes (x64) and of 4 (x86):
//   FsPath    16 | 8 bytes, aligned as a pointer: text at 0, recursive at 8 | 4
//   FsString   8 | 4 bytes: text at 0
// Unlike the other headers this one needs the C++ standard library.

namespace fsrecords {

inline std::size_t textLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A fresh copy of text with its terminator on the text heap; null for null.
// A text heap that has run out raises the standard allocation failure: a
// record must not quietly lose its text (a scan path would turn into no path).
inline char16_t* duplicateText(const char16_t* text) {
    if (text == nullptr) return nullptr;
    const std::size_t bytes = (textLength(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(zelm_malloc(bytes));
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    if (copy == nullptr) throw std::bad_alloc();
#else
    if (copy == nullptr) std::abort();  // a host built without exceptions
#endif
    std::memcpy(copy, text, bytes);
    return copy;
}

inline void releaseText(char16_t*& text) {
    if (text != nullptr) zelm_free(text);
    text = nullptr;
}

inline bool sameText(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace fsrecords

// A path name or path pattern with its flag byte (1: covers subdirectories).
class FsPath {
public:
    FsPath() noexcept = default;
    FsPath(const char16_t* text, std::uint8_t recursive)
        : text_(fsrecords::duplicateText(text)), recursive_(recursive) {}
    FsPath(const FsPath& other) : text_(fsrecords::duplicateText(other.text_)), recursive_(other.recursive_) {}
    FsPath(FsPath&& other) noexcept : text_(other.text_), recursive_(other.recursive_) { other.text_ = nullptr; }
    FsPath& operator=(const FsPath& other) {
        if (this != &other) {
            char16_t* copy = fsrecords::duplicateText(other.text_);
            fsrecords::releaseText(text_);
            text_ = copy;
            recursive_ = other.recursive_;
        }
        return *this;
    }
    FsPath& operator=(FsPath&& other) noexcept {
        if (this != &other) {
            fsrecords::releaseText(text_);
            text_ = other.text_;
            recursive_ = other.recursive_;
            other.text_ = nullptr;
        }
        return *this;
    }
    ~FsPath() { fsrecords::releaseText(text_); }

    // Equal when the flags are equal and both texts are null, or both are
    // non-null and equal code unit by code unit.
    bool operator==(const FsPath& other) const {
        return recursive_ == other.recursive_ && fsrecords::sameText(text_, other.text_);
    }
    bool operator!=(const FsPath& other) const { return !(*this == other); }

    const char16_t* text() const { return text_; }
    char16_t* mutableText() { return text_; }
    std::uint8_t recursive() const { return recursive_; }
    void setRecursive(std::uint8_t recursive) { recursive_ = recursive; }
    void setText(const char16_t* text) {
        char16_t* copy = fsrecords::duplicateText(text);
        fsrecords::releaseText(text_);
        text_ = copy;
    }

private:
    friend struct FsRecordLayout;
    char16_t* text_ = nullptr;
    std::uint8_t recursive_ = 0;
};

// A text alone: the query's file-system names.
class FsString {
public:
    FsString() noexcept = default;
    explicit FsString(const char16_t* text) : text_(fsrecords::duplicateText(text)) {}
    FsString(const FsString& other) : text_(fsrecords::duplicateText(other.text_)) {}
    FsString(FsString&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    FsString& operator=(const FsString& other) {
        if (this != &other) {
            char16_t* copy = fsrecords::duplicateText(other.text_);
            fsrecords::releaseText(text_);
            text_ = copy;
        }
        return *this;
    }
    FsString& operator=(FsString&& other) noexcept {
        if (this != &other) {
            fsrecords::releaseText(text_);
            text_ = other.text_;
            other.text_ = nullptr;
        }
        return *this;
    }
    ~FsString() { fsrecords::releaseText(text_); }

    const char16_t* text() const { return text_; }

private:
    friend struct FsRecordLayout;
    char16_t* text_ = nullptr;
};

struct FsRecordLayout {
    static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "pointers of 8 or 4 bytes");
    static_assert(sizeof(FsPath) == (sizeof(void*) == 8 ? 16 : 8), "FsPath is 16 bytes (x86: 8)");
    static_assert(alignof(FsPath) == sizeof(void*), "FsPath is aligned as a pointer");
    static_assert(offsetof(FsPath, text_) == 0, "FsPath text at 0");
    static_assert(offsetof(FsPath, recursive_) == (sizeof(void*) == 8 ? 8 : 4), "FsPath flag byte at 8 (x86: 4)");
    static_assert(sizeof(FsString) == (sizeof(void*) == 8 ? 8 : 4), "FsString is 8 bytes (x86: 4)");
    static_assert(offsetof(FsString, text_) == 0, "FsString text at 0");
};
