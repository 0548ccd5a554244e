/*
 * Turns a list of files and digests into manifest entries and compares one entry with a scanned
 * file. A record reader splits the stream and passes each line to a callback, which uses the form
 * settled by earlier lines to pick a parser. Sum, tagged and SFV lines share one path into an
 * entry, while hashdeep records are cut by the column layout their header announced. Both paths
 * end in the same bounded append. A callback returns true to go on, even after a line it could not
 * use, and false with an error text to stop the whole reading.
 */
#include "verify/manifest.h"

#include <cstring>
#include <string_view>

#include "options/options.h"
#include "platform/hostsupport/hostsupport.h"
#include "query/listforms.h"
#include "query/recordreader.h"

namespace fscan {
namespace {

// Gives -1 for anything but a hex digit. The conversions below don't test for that, so their input
// has to be checked beforehand.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make a byte, high half first: "a3" gives 10 * 16 + 3 = 163. The caller's array must
// have room for half as many bytes as there are digits.
void toBytes(std::string_view hex, std::uint8_t* bytes) {
    for (std::size_t k = 0; k < hex.size() / 2; ++k) {
        bytes[k] = static_cast<std::uint8_t>(hexValue(hex[2 * k]) * 16 + hexValue(hex[2 * k + 1]));
    }
}

// Stores one digest's value in the entry; `hex` has the digest's length.
void setDigest(ManifestEntry& entry, std::uint32_t digest, std::string_view hex) {
    // Added to the bits already there, since a hashdeep record sets several digests in one entry.
    entry.digests |= digest;
    switch (digest) {
        case kDigestCrc32: {
            std::uint32_t value = 0;
            // The first digit is the most significant: "0000010f" becomes 1 * 256 + 0 * 16 + 15 =
            // 271.
            for (const char c : hex) value = value * 16 + static_cast<std::uint32_t>(hexValue(c));
            entry.crc32 = value;
            break;
        }
        case kDigestMd5: toBytes(hex, entry.md5); break;
        case kDigestSha1: toBytes(hex, entry.sha1); break;
        case kDigestSha256: toBytes(hex, entry.sha256); break;
        default: break;
    }
}

// hashdeep's columns that fscan knows.
std::uint32_t digestOfColumn(std::string_view column) {
    if (column == "md5") return kDigestMd5;
    if (column == "sha1") return kDigestSha1;
    if (column == "sha256") return kDigestSha256;
    return 0;
}

}  // namespace

// Splits the stream into records and takes each as its form says.
class Manifest::Reader {
public:
    // The name is held by reference, so the string must outlive the reader.
    Reader(Manifest& manifest, const std::string& name)
        : manifest_(manifest), name_(name), records_(name, kMaxLine, "manifest") {}

    bool read(std::FILE* stream, std::string& error) {
        if (!records_.read(stream, error, [this](std::string_view line, std::string& e) { return record(line, e); })) {
            return false;
        }
        // The form moves on from here as soon as a column line is accepted, so still finding it at
        // the end means the stream stopped after the first line.
        if (form_ == Form::hashdeepColumns) {
            error = name_ + ": a hashdeep file without its column line";
            return false;
        }
        return true;
    }

private:
    // The form starts undecided and is settled by the first line that fits one. After that, lines
    // and sfv never change into each other, and hashdeepColumns lasts for just the one line after
    // the header.
    enum class Form { undecided, lines, sfv, hashdeepColumns, hashdeep };

    std::string where() const { return records_.where(); }

    bool record(std::string_view line, std::string& error) {
        if (records_.lineNumber() == 1 && line == "%%%% HASHDEEP-1.0") {
            form_ = Form::hashdeepColumns;
            return true;
        }
        // Tested before blank and "#" lines are skipped: the column line has to follow the header
        // directly, and a blank line in its place is an error.
        if (form_ == Form::hashdeepColumns) return hashdeepColumns(line, error);
        if (line.empty() || line[0] == '#') return true;
        if (form_ == Form::hashdeep) return hashdeepRecord(line, error);
        if (line[0] == ';' && form_ != Form::lines) {
            form_ = Form::sfv;  // rhash's comments
            return true;
        }
        ListLine parsed;
        bool known = false;
        if (form_ != Form::sfv) {
            known = looksTagged(line) ? parseTaggedLine(line, parsed) : parseSumLine(line, parsed);
            if (known) form_ = Form::lines;
        }
        // SFV is tried last, and not at all once a sum or tagged line was seen. A line that fits
        // nothing leaves the form as it was, so an undecided manifest may still become either.
        if (!known && form_ != Form::lines && parseSfvLine(line, parsed)) {
            known = true;
            form_ = Form::sfv;
        }
        if (!known) return improper();
        return add(parsed, error);
    }

    // Counts the line and returns true, so that the reading goes on with the next one.
    bool improper() {
        ++manifest_.improper_;
        return true;
    }

    bool add(const ListLine& parsed, std::string& error) {
        ManifestEntry entry;
        // In NUL-ended records a name can hold a line feed as it is, so md5sum -z writes no
        // escapes and a backslash there belongs to the name.
        if (parsed.escaped && !records_.nulEnded()) {
            if (!unescapeName(parsed.name, entry.path)) return improper();
        } else {
            entry.path.assign(parsed.name);
        }
        if (entry.path.empty()) return improper();
        setDigest(entry, parsed.digest, parsed.hex);
        return push(std::move(entry), error);
    }

    bool push(ManifestEntry&& entry, std::string& error) {
        if (manifest_.entries_.size() >= kMaxEntries) {
            error = where() + "more than " + std::to_string(kMaxEntries) + " files in the manifest";
            return false;
        }
        // A name longer than the string's own room takes a block of its own.
        const std::size_t bytes = sizeof(ManifestEntry) + (entry.path.size() > 15 ? entry.path.size() + 1 : 0);
        // Checked before the entry is stored, so the running total never passes the bound.
        if (manifest_.entryBytes_ + bytes > manifest_.maxEntryBytes_) {
            error = where() + "its files would take more than " + memoryAmount(manifest_.maxEntryBytes_) +
                    " of memory, the most fscan holds for a manifest";
            return false;
        }
        manifest_.entryBytes_ += bytes;
        manifest_.entries_.push_back(std::move(entry));
        return true;
    }

    // "%%%% size,md5,sha256,filename": where each column stands.
    bool hashdeepColumns(std::string_view line, std::string& error) {
        if (line.substr(0, 5) != "%%%% ") {
            error = where() + "expected hashdeep's column line (%%%% size,md5,sha256,filename)";
            return false;
        }
        const std::string_view columns = line.substr(5);
        std::size_t start = 0;
        std::uint32_t known = 0;
        columns_.clear();
        for (;;) {
            std::size_t comma = columns.find(',', start);
            if (comma == std::string_view::npos) comma = columns.size();
            const std::string_view column = columns.substr(start, comma - start);
            const std::uint32_t digest = digestOfColumn(column);
            known |= digest;
            // "size,md5,whirlpool,filename" gives kSizeColumn, kDigestMd5, 0, 0. The last 0 stands
            // for the name and is dropped below once the line is accepted.
            columns_.push_back(column == "size" ? kSizeColumn : digest);
            if (comma == columns.size()) break;
            start = comma + 1;
        }
        if (known == 0 || columns.substr(columns.rfind(',') + 1) != "filename") {
            error = name_ +
                    ": the hashdeep file has no md5, sha1 or sha256 column, or no filename column last (its "
                    "columns: " +
                    std::string(columns) + ")";
            return false;
        }
        columns_.pop_back();  // the file name, the rest of each record
        form_ = Form::hashdeep;
        return true;
    }

    bool hashdeepRecord(std::string_view line, std::string& error) {
        ManifestEntry entry;
        std::size_t start = 0;
        // Only the columns before the name are cut at commas. What remains is the name, so in
        // "12,<md5>,a,b.txt" it is "a,b.txt", its own comma kept.
        for (const std::uint32_t column : columns_) {
            const std::size_t comma = line.find(',', start);
            if (comma == std::string_view::npos) return improper();
            const std::string_view value = line.substr(start, comma - start);
            start = comma + 1;
            if (column == kSizeColumn) {
                std::int64_t size = 0;
                // Eighteen digits stay below the largest 64-bit signed value, about 9.2e18, so the
                // sum below can't overflow. A longer number makes the line improper.
                if (value.empty() || value.size() > 18) return improper();
                for (const char c : value) {
                    if (c < '0' || c > '9') return improper();
                    size = size * 10 + (c - '0');
                }
                entry.size = size;
            } else if (column != 0) {
                // The conversion relies on this check: the length decides how many bytes are
                // written into the entry's array.
                if (value.size() != hexDigitsOf(column) || !allHex(value)) return improper();
                setDigest(entry, column, value);
            }
        }
        // Taken as it stands: no escapes are undone in hashdeep names.
        entry.path.assign(line.substr(start));
        if (entry.path.empty()) return improper();
        return push(std::move(entry), error);
    }

    // Shares columns_ with the digest bits, so it must differ from each of them and from 0.
    static constexpr std::uint32_t kSizeColumn = 0x80000000u;

    Manifest& manifest_;
    const std::string& name_;
    RecordReader records_;
    Form form_ = Form::undecided;
    std::vector<std::uint32_t> columns_;  // hashdeep's: a digest bit, kSizeColumn, or 0 for one passed over
};

// Entries are appended and the counters are not reset, so a second call adds to what the first one
// read. After a failure the entries taken up to then remain.
bool Manifest::readStream(std::FILE* stream, const std::string& name, std::string& error) {
    name_ = name;
    Reader reader(*this, name);
    return reader.read(stream, error);
}

bool Manifest::readFile(const std::string& path, std::string& error) {
    if (path == "-") return readStream(stdin, "standard input", error);
    // Binary mode keeps Windows from translating line ends or stopping at a Ctrl-Z byte.
    std::FILE* file = platform::hostsupport::openFile(path, "rb");
    if (file == nullptr) {
        error = path + ": cannot open: " + platform::hostsupport::lastErrorText();
        return false;
    }
    // The result is kept so that the file is closed whether or not the reading succeeded. Standard
    // input, above, is left open.
    const bool read = readStream(file, path, error);
    std::fclose(file);
    return read;
}

// A union: with one MD5 entry and one SHA-1 entry both bits are set, though neither entry gives
// both.
std::uint32_t Manifest::digests() const {
    std::uint32_t digests = 0;
    for (const ManifestEntry& entry : entries_) digests |= entry.digests;
    return digests;
}

bool digestsMatch(const ManifestEntry& entry, const FsFileDetails& file) {
    // An entry with MD5 and SHA-256 fails here if just MD5 was computed, even if that one agrees.
    // An entry without digests matches nothing, instead of passing every test below. The size is
    // not compared.
    if ((file.computed & entry.digests) != entry.digests || entry.digests == 0) return false;
    if ((entry.digests & kDigestCrc32) != 0 && entry.crc32 != file.crc32) return false;
    if ((entry.digests & kDigestMd5) != 0 && std::memcmp(entry.md5, file.md5, sizeof entry.md5) != 0) return false;
    if ((entry.digests & kDigestSha1) != 0 && std::memcmp(entry.sha1, file.sha1, sizeof entry.sha1) != 0) return false;
    if ((entry.digests & kDigestSha256) != 0 && std::memcmp(entry.sha256, file.sha256, sizeof entry.sha256) != 0) {
        return false;
    }
    return true;
}

}  // namespace fscan
