#pragma once
// Signature lists read from files. A file holds one value a line in hex, any
// case: 8 digits for CRC-32 and Q32, 32 for MD5. A line may carry more after
// the value, separated by a space, a tab or a comma (md5sum's "HASH  NAME", a
// csv line with the value first); blank lines and lines starting with "#" are
// skipped. md5sum's backslash in front of the value of an escaped name is
// allowed, and so are CRLF line ends and a UTF-8 byte-order mark. A file
// holding a NUL is read in NUL-ended records instead of lines (md5sum -z),
// each of the same form; blank records are skipped.
#include <string>
#include <string_view>
#include <vector>

#include "fscanner/fsconfig.h"
#include "options.h"

namespace fscan {

class SignatureSet {
public:
    // Adds the values of one file; false with "FILE:LINE: reason" or
    // "FILE: reason" in `error`.
    bool readFile(SignatureKind kind, const std::string& path, std::string& error);
    // Adds the values of a file's text; `name` is used in messages.
    bool readText(SignatureKind kind, std::string_view text, const std::string& name, std::string& error);

    bool empty() const { return crc32_.empty() && q32_.empty() && md5_.empty(); }
    // The lists in the host's layout, sorted, each value once; valid until the
    // set changes.
    const FsSignatureLists* lists();

private:
    std::vector<std::uint32_t> crc32_, q32_;
    std::vector<FsMd5Digest> md5_;
    FsSignatureLists lists_{};
};

}  // namespace fscan
