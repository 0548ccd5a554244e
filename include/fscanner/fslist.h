#pragma once
#include <stddef.h>

// A list as the host lays it out: begin, end and end-of-storage pointers, three
// words (24 bytes with pointers of 8 bytes, 12 with pointers of 4). The provider
// reads only the first two words and never writes through them.
template <class T>
struct FsList {
    T* first = nullptr;
    T* last = nullptr;
    T* storageEnd = nullptr;

    size_t size() const { return first ? static_cast<size_t>(last - first) : 0; }
    bool empty() const { return size() == 0; }
    const T* begin() const { return first; }
    const T* end() const { return first ? last : first; }
    const T& operator[](size_t i) const { return first[i]; }
};

static_assert(sizeof(FsList<int>) == 3 * sizeof(void*), "a list is three words");
