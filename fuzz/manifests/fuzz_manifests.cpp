// fscan's manifests: the reader of --check and --audit fed one text.
//
// Checks: each entry names a file and gives at least one digest, and each
// digest it gives stands in the text as hex; the reading is the same when
// done twice; and the improperly formatted lines are counted without
// stopping the reading, as md5sum -c counts them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "options/options.h"
#include "verify/manifest.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string lowerHex(const std::uint8_t* bytes, std::size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

struct Read {
    fscan::Manifest manifest{std::size_t{1} << 20};  // small, so that the bound is met too
    bool ok = false;
    std::string error;
};

void readText(Read& read, const std::string& text) {
    std::FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    check(stream != nullptr);
    read.ok = read.manifest.readStream(stream, "sums", read.error);
    std::fclose(stream);
}

bool sameEntry(const fscan::ManifestEntry& a, const fscan::ManifestEntry& b) {
    return a.path == b.path && a.digests == b.digests && a.crc32 == b.crc32 && a.size == b.size &&
           std::memcmp(a.md5, b.md5, 16) == 0 && std::memcmp(a.sha1, b.sha1, 20) == 0 &&
           std::memcmp(a.sha256, b.sha256, 32) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });

    Read first;
    readText(first, text);
    check(first.ok == first.error.empty());
    check(first.error.empty() || first.error.rfind("sums", 0) == 0);
    for (const fscan::ManifestEntry& entry : first.manifest.entries()) {
        check(!entry.path.empty());
        check(entry.digests != 0);
        if ((entry.digests & fscan::kDigestMd5) != 0) check(lowered.find(lowerHex(entry.md5, 16)) != std::string::npos);
        if ((entry.digests & fscan::kDigestSha1) != 0)
            check(lowered.find(lowerHex(entry.sha1, 20)) != std::string::npos);
        if ((entry.digests & fscan::kDigestSha256) != 0) {
            check(lowered.find(lowerHex(entry.sha256, 32)) != std::string::npos);
        }
    }

    Read again;
    readText(again, text);
    check(again.ok == first.ok && again.error == first.error);
    check(again.manifest.improperLines() == first.manifest.improperLines());
    check(std::equal(first.manifest.entries().begin(), first.manifest.entries().end(), again.manifest.entries().begin(),
                     again.manifest.entries().end(), sameEntry));
    return 0;
}
