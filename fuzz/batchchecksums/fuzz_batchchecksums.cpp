// The checksum engine of several files at once against the engine of one
// file, over a directory of files made from the input and shown as drive T:.
// The first byte chooses the MD5 lanes path (low two bits), the request (the
// next three: MD5 alone or with others), whether files are opened beneath the
// listing, as a walk opens them, or by their full names (bit 5), and whether
// the files hold more than a batch reads whole at once (bits 6 and 7 both);
// the second gives the number of files (1 to 40, so past one batch); the next
// two seed a small generator of their lengths and starts; the rest is the
// data, which the files take from cyclically, some of them past 64 KiB, so
// that files read whole, files left to streams and a full buffer are met.
//
// Checks: the batch hands every file back once, in the order added, with the
// one-file engine's result, ok flag, bytes read and values, and those values
// are the digests of the bytes written.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "digest/crc32.h"
#include "digest/md5.h"
#include "digest/md5lanes.h"
#include "digest/sha256.h"
#include "fscommon/scan/batchchecksums.h"
#include "fscommon/scan/filechecksums.h"
#include "platform/platform.h"

using namespace fscommon;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kMaxFiles = 40;
// Bytes written in one run, at most: a little, or well past the buffer of
// the files a batch reads whole.
constexpr std::size_t kFewBytes = 256 * 1024;
constexpr std::size_t kManyBytes = 3 * BatchChecksums::kWholeFilesBuffer;
constexpr char16_t kDirectory[] = u"T:\\";
constexpr std::size_t kDirectoryLength = 3;

constexpr std::uint32_t kRequests[] = {
    kChecksumMd5,
    kChecksumMd5 | kChecksumCrc32,
    kChecksumMd5 | kChecksumQ32,
    kChecksumMd5 | kChecksumSha256,
    kChecksumMd5 | kChecksumCrc32 | kChecksumQ32 | kChecksumSha256,
};

std::string gRoot;
std::size_t gFilesMade = 0;

std::string fileName(std::size_t i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%02zu", i);
    return name;
}

void removeRoot() {
    for (std::size_t i = 0; i < gFilesMade; ++i) ::unlink((gRoot + "/" + fileName(i)).c_str());
    ::rmdir(gRoot.c_str());
}

// In memory where the machine has a tmpfs at /dev/shm: the files are
// rewritten on every run.
void makeRoot() {
    char inMemory[] = "/dev/shm/fuzz_batchchecksums_XXXXXX";
    char onDisk[] = "/tmp/fuzz_batchchecksums_XXXXXX";
    const char* root = ::mkdtemp(inMemory);
    if (root == nullptr) root = ::mkdtemp(onDisk);
    check(root != nullptr);
    gRoot = root;
    std::atexit(removeRoot);
    ::unsetenv("FSCANNER_MOUNT_TABLE");
    ::setenv("FSCANNER_DRIVES", ("T:=" + gRoot).c_str(), 1);
}

void writeFile(std::size_t i, const std::vector<std::uint8_t>& content) {
    const int fd = ::open((gRoot + "/" + fileName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        check(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// What an engine gave for one file; its values only where it was opened.
struct Outcome {
    std::u16string name;
    int result = 0;
    std::uint8_t ok = 0;
    bool opened = false;
    std::uint64_t bytesRead = 0;
    std::uint32_t crc32 = 0, q32 = 0;
    std::uint8_t md5[16] = {}, sha256[32] = {};

    bool operator==(const Outcome& o) const {
        return name == o.name && result == o.result && ok == o.ok && opened == o.opened && bytesRead == o.bytesRead &&
               crc32 == o.crc32 && q32 == o.q32 && std::memcmp(md5, o.md5, 16) == 0 &&
               std::memcmp(sha256, o.sha256, 32) == 0;
    }
};

Outcome outcomeOf(const char16_t* name, const FileChecksums& sums, int result, bool opened) {
    Outcome o;
    o.name = name;
    o.result = result;
    o.ok = sums.ok;
    o.opened = opened;
    o.bytesRead = sums.bytesRead;
    if (opened) {
        o.crc32 = sums.crc32;
        o.q32 = sums.q32;
        std::memcpy(o.md5, sums.md5, 16);
        std::memcpy(o.sha256, sums.sha256, 32);
    }
    return o;
}

// The values of the bytes written, as a file read well gives them.
void checkValues(const Outcome& o, const std::vector<std::uint8_t>& content, std::uint32_t request) {
    check(o.result == kChecksumsDone && o.ok == 1 && o.opened && o.bytesRead == content.size());
    std::uint8_t md5[16];
    digest::Md5 m;
    m.update(content.data(), content.size());
    m.finish(md5);
    check(std::memcmp(o.md5, md5, 16) == 0);
    if ((request & kChecksumCrc32) != 0) {
        digest::Crc32 crc;
        crc.update(content.data(), content.size());
        check(o.crc32 == crc.value());
    }
    if ((request & kChecksumQ32) != 0) {
        digest::Crc32 q32;
        q32.update(content.data(), std::min(content.size(), kQ32Length));
        check(o.q32 == q32.value());
    }
    if ((request & kChecksumSha256) != 0) {
        std::uint8_t sha[32];
        digest::Sha256 s;
        s.update(content.data(), content.size());
        s.finish(sha);
        check(std::memcmp(o.sha256, sha, 32) == 0);
    }
}

struct Reported {
    std::vector<Outcome>* outcomes;
};

void report(void* context, BatchChecksums::File& file) {
    static_cast<Reported*>(context)->outcomes->push_back(
        outcomeOf(file.entry.fileName, file.checksums, file.result, file.opened));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 4) return 0;
    if (gRoot.empty()) makeRoot();
    const auto path = static_cast<digest::Md5LanesPath>(input[0] & 3);
    const std::uint32_t request = kRequests[((input[0] >> 2) & 7) % std::size(kRequests)];
    const bool beneath = (input[0] >> 5) & 1;
    const bool many = (input[0] >> 6) == 3;
    const std::size_t maxBytes = many ? kManyBytes : kFewBytes;
    const std::size_t count = 1 + input[1] % kMaxFiles;
    std::uint32_t random = (std::uint32_t{input[2]} << 8) | input[3];
    const std::uint8_t* data = input + 4;
    const std::size_t length = size - 4;
    if (!digest::setActiveMd5LanesPath(path)) return 0;

    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return random >> 8;
    };
    std::vector<std::vector<std::uint8_t>> contents(count);
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t r = next();
        // Many: each file about the largest read whole, so that they pass
        // the buffer; else mostly within the data, one in 16 past 64 KiB.
        std::size_t bytes = length == 0     ? 0
                            : many          ? 50000 + r % 20000
                            : (r & 15) == 0 ? 60000 + (r >> 4) % 100000
                                            : r % (length + 1);
        bytes = std::min(bytes, maxBytes - written);
        const std::size_t start = length == 0 ? 0 : next() % length;
        contents[i].resize(bytes);
        for (std::size_t k = 0; k < bytes;) {
            const std::size_t at = (start + k) % length, piece = std::min(bytes - k, length - at);
            std::memcpy(contents[i].data() + k, data + at, piece);
            k += piece;
        }
        written += bytes;
        writeFile(i, contents[i]);
    }
    for (std::size_t i = count; i < gFilesMade; ++i) ::unlink((gRoot + "/" + fileName(i)).c_str());
    gFilesMade = count;

    platform::FindData entry;
    const platform::FindHandle listing = platform::findFirstFile(u"T:\\*", &entry);
    check(listing != nullptr);
    std::vector<platform::FindData> entries;
    std::vector<Outcome> batched;
    {
        BatchChecksums batch;
        Reported reported{&batched};
        const auto run = [&] {
            batch.run(request, kDirectory, kDirectoryLength, beneath ? listing : nullptr,
                      beneath ? kDirectoryLength : 0, nullptr, &report, &reported);
        };
        do {
            if ((entry.fileAttributes & platform::kAttributeDirectory) != 0) continue;
            entries.push_back(entry);
            batch.add() = entry;
            if (batch.full()) run();
        } while (platform::findNextFile(listing, &entry));
        if (!batch.empty()) run();
        check(batch.empty());
    }

    check(entries.size() == count && batched.size() == count);
    for (std::size_t i = 0; i < count; ++i) {
        const platform::FindData& file = entries[i];
        char16_t fullName[kFullNameUnits];
        joinFileName(fullName, kDirectory, kDirectoryLength, file.fileName);
        FileChecksums sums;
        sums.request = request;
        const int result =
            beneath ? computeListedChecksums(sums, platform::ListedEntry{listing, fullName, kDirectoryLength, &file})
                    : computeChecksums(sums, fullName);
        const bool opened = result != kChecksumsNoFile && result != kChecksumsDenied && result != kChecksumsOpenFailed;
        const Outcome single = outcomeOf(file.fileName, sums, result, opened);
        check(batched[i] == single);
        const std::size_t index = static_cast<std::size_t>((file.fileName[1] - u'0') * 10 + (file.fileName[2] - u'0'));
        check(index < count);
        checkValues(single, contents[index], request);
    }
    platform::findClose(listing);
    digest::setActiveMd5LanesPath(digest::fastestMd5LanesPath());
    return 0;
}
