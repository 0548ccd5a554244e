// The Linux name codec. The input is read twice: as native names, the bytes
// between its '/' and NUL bytes, and as a drive-form name, its bytes in pairs
// as UTF-16 units (little-endian).
//
// Checks what the codec promises: every native name has a drive form that
// maps back to its bytes and holds no \, * or ? (nor a NUL); that form fits
// a buffer of its length and terminator and no smaller one, into which
// nothing is written past its end. A drive form of any units encodes to bytes
// whose names keep those promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/namecodec.h"

using namespace platform::posix;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Decodes into a heap buffer of exactly `units` units, so that the sanitizer
// sees any write past it.
std::size_t decodeInto(std::string_view name, std::size_t units, std::vector<char16_t>& out) {
    out.assign(units, u'#');
    return decodeName(name.data(), name.size(), units == 0 ? nullptr : out.data(), units);
}

void checkName(std::string_view name) {
    std::vector<char16_t> wide;
    // Each byte takes at most one unit, or two for the four bytes of a pair.
    const std::size_t length = decodeInto(name, name.size() + 1, wide);
    check(length != kNameTooLong && length <= name.size() && wide[length] == 0);
    for (std::size_t i = 0; i < length; ++i) {
        check(wide[i] != u'\\' && wide[i] != u'*' && wide[i] != u'?' && wide[i] != 0);
    }
    std::string bytes;
    encodeName(wide.data(), length, bytes);
    check(bytes == name);

    // Exactly its length and terminator fits; one unit less, or half, does not.
    std::vector<char16_t> exact;
    check(decodeInto(name, length + 1, exact) == length);
    check(std::u16string_view(exact.data(), length + 1) == std::u16string_view(wide.data(), length + 1));
    check(decodeInto(name, length, exact) == kNameTooLong);
    check(decodeInto(name, length / 2, exact) == kNameTooLong);
}

// The names of a text of bytes: the pieces between its '/' and NUL bytes.
void checkNames(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\0') {
            checkName(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkNames(text);

    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string bytes = "kept ";
    encodeName(units.data(), units.size(), bytes);
    check(bytes.compare(0, 5, "kept ") == 0);
    checkNames(std::string_view(bytes).substr(5));
    return 0;
}
