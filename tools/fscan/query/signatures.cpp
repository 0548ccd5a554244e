/*
 * Turns lists of hex digests into sorted vectors and answers whether a file's computed digests are
 * among them. Each list gets its own Reader, which takes records from a RecordReader, settles on a
 * form from the opening lines and passes every value through add() into the vectors of the shared
 * SignatureSet. Once the lists are read, prepare() has to sort the vectors, because matches()
 * searches them by halving and would miss values in unsorted ones. lists() then exposes the
 * CRC-32, Q32 and MD5 vectors as pointer ranges, without copying them.
 */
#include "query/signatures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/hostsupport/hostsupport.h"
#include "query/listforms.h"
#include "query/recordreader.h"

namespace fscan {
namespace {

// Hex digit values by byte, kNotHex for anything else: lists of a million
// values are read digit by digit.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    digits.fill(kNotHex);
    for (int c = '0'; c <= '9'; ++c) digits[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) digits[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) digits[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return digits;
}();

// The cast keeps the index within 0 to 255: where char is signed, a byte such as 0xE9 would
// otherwise index in front of the table. Returns -1 for a character that is no hex digit.
int hexValue(char c) {
    const std::uint8_t value = kHexDigits[static_cast<unsigned char>(c)];
    return value == kNotHex ? -1 : value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* kindName(SignatureKind kind) {
    switch (kind) {
        case SignatureKind::crc32: return "CRC-32";
        case SignatureKind::q32: return "Q32";
        case SignatureKind::md5: return "MD5";
        case SignatureKind::sha1: return "SHA-1";
        case SignatureKind::sha256: return "SHA-256";
    }
    return "";
}

// std::unique drops only neighbours that are equal, so the sort has to come first: {7, 3, 7}
// becomes {3, 7, 7} and then {3, 7}.
template <class T>
void sortUnique(std::vector<T>& values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The list borrows the vector's storage and owns nothing: `last` is one past the final value,
// `storageEnd` one past the allocated room. Growing the vector may move its storage and leave all
// three pointers dangling.
template <class T>
void view(std::vector<T>& values, FsList<T>& list) {
    list.first = values.data();
    list.last = values.data() + values.size();
    list.storageEnd = values.data() + values.capacity();
}

// The digest's bytes from `at` as one number, the first byte highest: two of
// them order digests as memcmp does, in a fraction of its time.
inline std::uint64_t bytesAsNumber(const FsMd5Digest& digest, std::size_t at) {
    // Copied rather than read through a cast pointer, since the bytes need not be aligned for a
    // 64-bit number. `at` may be at most 8, or the copy runs past the 16 bytes.
    std::uint64_t value;
    std::memcpy(&value, digest.bytes + at, sizeof value);
    // Without the swap a little-endian machine would take the first byte as the lowest: 00 .. 01
    // would then sort after 01 .. 00, the reverse of memcmp's order.
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

// A function object, so that the sort inlines it.
struct LessDigest {
    bool operator()(const FsMd5Digest& a, const FsMd5Digest& b) const {
        const std::uint64_t highA = bytesAsNumber(a, 0), highB = bytesAsNumber(b, 0);
        // The second half is loaded only when the first eight bytes are equal, which is rare among
        // digests.
        return highA != highB ? highA < highB : bytesAsNumber(a, 8) < bytesAsNumber(b, 8);
    }
};
bool sameDigest(const FsMd5Digest& a, const FsMd5Digest& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }
bool lessSha1(const Sha1Digest& a, const Sha1Digest& b) { return std::memcmp(a.bytes, b.bytes, 20) < 0; }
bool sameSha1(const Sha1Digest& a, const Sha1Digest& b) { return std::memcmp(a.bytes, b.bytes, 20) == 0; }
bool lessSha256(const Sha256Digest& a, const Sha256Digest& b) { return std::memcmp(a.bytes, b.bytes, 32) < 0; }
bool sameSha256(const Sha256Digest& a, const Sha256Digest& b) { return std::memcmp(a.bytes, b.bytes, 32) == 0; }

}  // namespace

// Reads one list: its first block decides between lines and NUL-ended
// records, and between plain lists and hashdeep's files; then each record is
// taken as it is complete.
class SignatureSet::Reader {
public:
    // A Reader serves one list: form and counters start afresh, while the values join those of
    // earlier lists in `set`. `name` is kept by reference and must outlive the Reader.
    Reader(SignatureSet& set, SignatureKind kind, const std::string& name)
        : set_(set), kind_(kind), name_(name), digits_(digitCount(kind)), records_(name, kMaxLine, "list") {}

    // Values are added as their lines are read, so those in front of a refused line stay in the
    // set when this returns false.
    bool read(std::FILE* stream, std::string& error) {
        if (!records_.read(stream, error, [this](std::string_view line, std::string& e) { return record(line, e); })) {
            return false;
        }
        // The form moves on from hashdeepColumns when the column line is accepted, so finding it
        // here means the file ended right after its first line.
        if (form_ == Form::hashdeepColumns) {
            error = name_ + ": a hashdeep file without its column line";
            return false;
        }
        // An MD5 list made up of SHA1 lines alone ends here with an error, as it would otherwise
        // match nothing without a word. A list with neither values nor tagged lines, such as an
        // empty file, is accepted.
        if (values_ == 0 && otherTags_ != 0) {
            error =
                name_ + ": its tagged lines hold no " + kindName(kind_) + " value (they hold " + otherTagNames_ + ")";
            return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kMaxSkippedInARow = 1000000;
    // Undecided lasts until the first line that is neither blank nor a "#" comment. After that a
    // list stays plain or sfv to its end, and hashdeepColumns can only become hashdeep.
    enum class Form { undecided, plain, hashdeepColumns, hashdeep, sfv };

    // Two hex digits for each byte of the digest; CRC-32 and Q32, of four bytes, share the
    // default.
    static std::size_t digitCount(SignatureKind kind) {
        switch (kind) {
            case SignatureKind::md5: return 32;
            case SignatureKind::sha1: return 40;
            case SignatureKind::sha256: return 64;
            default: return 8;
        }
    }

    std::string where() const { return records_.where(); }

    // The order of the tests matters: the hashdeep header counts only as the very first record,
    // its column line must be taken before blanks and comments are skipped, and a form already
    // settled goes before any guess about the line.
    bool record(std::string_view line, std::string& error) {
        const bool nulEnded = records_.nulEnded();
        if (records_.lineNumber() == 1 && line == "%%%% HASHDEEP-1.0") {
            form_ = Form::hashdeepColumns;
            return true;
        }
        if (form_ == Form::hashdeepColumns) return hashdeepColumns(line, error);
        // In NUL-ended records a line feed or carriage return is an ordinary character, so leading
        // ones are skipped here like spaces.
        std::size_t i = 0;
        while (i < line.size() && (isBlank(line[i]) || (nulEnded && (line[i] == '\n' || line[i] == '\r')))) ++i;
        // rhash's SFV lists open with ";" comments.
        if (i < line.size() && line[i] == ';' && (form_ == Form::undecided || form_ == Form::sfv)) {
            // Once a list is plain, a line starting with ";" no longer gets here and is refused as
            // a bad value.
            if (!sfvForm(error)) return false;
            return true;
        }
        if (i == line.size() || line[i] == '#') {
            // An endless run of them (a stream of NULs) is no list either.
            if (++skippedInARow_ > kMaxSkippedInARow) {
                error = where() + "more than " + std::to_string(kMaxSkippedInARow) +
                        " blank or comment lines in a row (is it a list?)";
                return false;
            }
            return true;
        }
        skippedInARow_ = 0;
        // From here on the line is not empty and starts with a character that is not blank;
        // plainRecord() reads line[0] relying on this.
        line.remove_prefix(i);
        if (form_ == Form::hashdeep) return hashdeepRecord(line, error);
        if (form_ == Form::sfv) return sfvRecord(line, error);
        // Tested on each line and not just the first, so tagged and plain lines may be mixed in
        // one list.
        if (looksTagged(line)) {
            form_ = Form::plain;
            return taggedRecord(line, error);
        }
        // Has to be noted before form_ changes below. It lets one line at most pass as a csv
        // header.
        const bool firstValue = form_ == Form::undecided;
        // An SFV list without its comments: the first line has its value last.
        ListLine sfv;
        // A line that starts with a complete value stays plain even if it also ends in one:
        // "0a1b2c3d deadbeef" gives 0a1b2c3d, while "photo.jpg deadbeef" makes the list SFV and
        // gives deadbeef.
        if (firstValue && kind_ == SignatureKind::crc32 && parseSfvLine(line, sfv) &&
            !(line.size() > digits_ && allHex(line.substr(0, digits_)) &&
              (isBlank(line[digits_]) || line[digits_] == ','))) {
            form_ = Form::sfv;
            return add(sfv.hex, error);
        }
        form_ = Form::plain;
        return plainRecord(line, firstValue, error);
    }

    // SFV lists hold whole files' CRC-32 values.
    bool sfvForm(std::string& error) {
        if (kind_ != SignatureKind::crc32) {
            error = where() +
                    "an SFV list (\";\" comments, \"NAME CRC32\" lines) holds CRC-32 values: give it to "
                    "--match-crc32";
            return false;
        }
        form_ = Form::sfv;
        return true;
    }

    // There is no way back to the plain form: after the first SFV line, a line with its value in
    // front and none at its end is refused.
    bool sfvRecord(std::string_view line, std::string& error) {
        ListLine parsed;
        if (!parseSfvLine(line, parsed)) {
            error = where() + "expected an SFV line, a name and its CRC-32 in 8 hex digits";
            return false;
        }
        return add(parsed.hex, error);
    }

    // "TAG (NAME) = HEX": the value when the tag is the list's digest; the
    // lines of other digests are passed over.
    bool taggedRecord(std::string_view line, std::string& error) {
        ListLine parsed;
        if (!parseTaggedLine(line, parsed)) {
            error = where() +
                    "expected a tagged line, TAG (NAME) = HEX, with TAG one of CRC32, MD5, SHA1, SHA256 "
                    "and HEX of its length";
            return false;
        }
        if (parsed.digest == digestOfKind()) return add(parsed.hex, error);
        ++otherTags_;
        const std::string tag = tagOf(parsed.digest);
        // Each tag is named once in the message, however many lines carry it. The substring test
        // is enough because none of CRC32, MD5, SHA1 and SHA256 is contained in another.
        if (otherTagNames_.find(tag) == std::string::npos) otherTagNames_ += (otherTagNames_.empty() ? "" : ", ") + tag;
        return true;
    }

    std::uint32_t digestOfKind() const {
        switch (kind_) {
            case SignatureKind::crc32: return kDigestCrc32;
            case SignatureKind::md5: return kDigestMd5;
            case SignatureKind::sha1: return kDigestSha1;
            case SignatureKind::sha256: return kDigestSha256;
            case SignatureKind::q32: break;  // no tag holds Q32
        }
        return 0;
    }

    // "%%%% size,md5,sha256,filename": where the list's digest stands.
    bool hashdeepColumns(std::string_view line, std::string& error) {
        if (line.substr(0, 5) != "%%%% ") {
            error = where() + "expected hashdeep's column line (%%%% size,md5,sha256,filename)";
            return false;
        }
        const std::string_view columns = line.substr(5);
        // Stays null for CRC-32 and Q32, so the search below finds nothing and the list is refused
        // with its columns named.
        const char* wanted = kind_ == SignatureKind::md5      ? "md5"
                             : kind_ == SignatureKind::sha1   ? "sha1"
                             : kind_ == SignatureKind::sha256 ? "sha256"
                                                              : nullptr;
        // For SHA-256 and "size,md5,sha256,filename" the fields start at 0, 5 and 9; the third one
        // matches, so column_ becomes 2 and columnCount_ 4, three commas and one. Whole fields are
        // compared, never parts of them.
        std::size_t start = 0, index = 0;
        for (;;) {
            const std::size_t comma = std::min(columns.find(',', start), columns.size());
            if (wanted != nullptr && columns.substr(start, comma - start) == wanted) {
                column_ = index;
                columnCount_ = 0;
                for (const char c : columns) columnCount_ += c == ',' ? 1 : 0;
                ++columnCount_;
                form_ = Form::hashdeep;
                return true;
            }
            if (comma == columns.size()) break;
            start = comma + 1;
            ++index;
        }
        error = name_ + ": the hashdeep file has no " + (wanted != nullptr ? wanted : kindName(kind_)) +
                " column (its columns: " + std::string(columns) + ")";
        return false;
    }

    // Skips column_ commas to reach the value: with column_ 2, the text between the second and
    // third comma. Commas in the file name do no harm, as the columns are counted from the left.
    bool hashdeepRecord(std::string_view line, std::string& error) {
        std::size_t start = 0;
        for (std::size_t k = 0; k < column_; ++k) {
            const std::size_t comma = line.find(',', start);
            if (comma == std::string_view::npos) return badValue(error, " in column " + std::to_string(column_ + 1));
            start = comma + 1;
        }
        std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) end = line.size();
        // The file name, the last column, may hold commas; the columns before it may not.
        if (column_ + 1 < columnCount_ && end == line.size()) {
            return badValue(error, " in column " + std::to_string(column_ + 1));
        }
        const std::string_view value = line.substr(start, end - start);
        if (value.size() != digits_ || !allHex(value))
            return badValue(error, " in column " + std::to_string(column_ + 1));
        return add(value, error);
    }

    // Accepts the value bare, in quotes or after a backslash. In "0A1B2C3D",name with its quotes,
    // the digits start at 1, the closing quote is at 9 and the comma at 10, so the value is
    // separated and is added.
    bool plainRecord(std::string_view line, bool firstValue, std::string& error) {
        std::size_t i = 0;
        const bool quoted = line[0] == '"';
        if (quoted) ++i;
        if (!quoted && line[i] == '\\' && i + 1 < line.size() && hexValue(line[i + 1]) >= 0) ++i;
        // Counts the whole run of digits instead of stopping at digits_, so that a SHA-1 value of
        // 40 digits is not taken for an MD5 value by its first 32.
        std::size_t count = 0;
        while (i + count < line.size() && hexValue(line[i + count]) >= 0) ++count;
        std::size_t after = i + count;
        if (quoted) {
            // A missing closing quote sets `after` to npos, which makes `separated` false and so
            // rules the value out.
            if (after >= line.size() || line[after] != '"')
                after = std::string_view::npos;
            else
                ++after;
        }
        const bool separated =
            after != std::string_view::npos && (after == line.size() || isBlank(line[after]) || line[after] == ',');
        if (count == digits_ && separated) return add(line.substr(i, digits_), error);
        // A csv header: the first line, of text, whose first field is no value.
        if (firstValue && line.find(',') != std::string_view::npos && isText(line)) return true;
        return badValue(error, " at the start of the " + std::string(records_.nulEnded() ? "record" : "line"));
    }

    bool badValue(std::string& error, const std::string& place) const {
        error =
            where() + "expected a " + kindName(kind_) + " value of " + std::to_string(digits_) + " hex digits" + place;
        return false;
    }

    // The memory the lists' values take, and one more value of `kind`.
    std::size_t valueBytes() const {
        return (set_.crc32_.size() + set_.q32_.size()) * sizeof(std::uint32_t) +
               set_.md5_.size() * sizeof(FsMd5Digest) + set_.sha1_.size() * sizeof(Sha1Digest) +
               set_.sha256_.size() * sizeof(Sha256Digest);
    }
    static std::size_t digestBytes(SignatureKind kind) {
        switch (kind) {
            case SignatureKind::md5: return sizeof(FsMd5Digest);
            case SignatureKind::sha1: return sizeof(Sha1Digest);
            case SignatureKind::sha256: return sizeof(Sha256Digest);
            case SignatureKind::crc32:
            case SignatureKind::q32: break;
        }
        return sizeof(std::uint32_t);
    }
    // Bytes from 0x80 up pass, so a header in UTF-8 counts as text. The cast is needed for that:
    // as signed chars they would be negative and fall below 0x20.
    static bool isText(std::string_view line) {
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
        }
        return true;
    }

    // Expects `value` to be digits_ hex digits, as it converts without checking again. Both bounds
    // are tested before the value is stored and span all lists of the set, with duplicates
    // counted, since prepare() has not yet dropped them.
    bool add(std::string_view value, std::string& error) {
        if (set_.crc32_.size() + set_.q32_.size() + set_.md5_.size() + set_.sha1_.size() + set_.sha256_.size() >=
            kMaxValues) {
            error = where() + "more than " + std::to_string(kMaxValues) + " values in the lists";
            return false;
        }
        // At the default bound of 1 GiB, 33554432 SHA-256 values of 32 bytes fit and the next is
        // refused. CRC-32 values alone, at 4 bytes each, reach kMaxValues first.
        if (valueBytes() + digestBytes(kind_) > set_.maxValueBytes_) {
            error = where() + "the lists' values would take more than " + memoryAmount(set_.maxValueBytes_) +
                    " of memory, the most fscan holds";
            return false;
        }
        switch (kind_) {
            case SignatureKind::md5: {
                FsMd5Digest digest{};
                toBytes(value, digest.bytes);
                set_.md5_.push_back(digest);
                ++values_;
                break;
            }
            case SignatureKind::sha1: {
                Sha1Digest digest{};
                toBytes(value, digest.bytes);
                set_.sha1_.push_back(digest);
                ++values_;
                break;
            }
            case SignatureKind::sha256: {
                Sha256Digest digest{};
                toBytes(value, digest.bytes);
                set_.sha256_.push_back(digest);
                ++values_;
                break;
            }
            // CRC-32 and Q32 are kept as numbers, the first digit highest: "0000001F" gives 1 * 16
            // + 15 = 31. Eight digits just fill the 32 bits.
            default: {
                ++values_;
                std::uint32_t number = 0;
                for (const char c : value) number = number * 16 + static_cast<std::uint32_t>(hexValue(c));
                (kind_ == SignatureKind::crc32 ? set_.crc32_ : set_.q32_).push_back(number);
            }
        }
        return true;
    }

    // Each pair of digits makes one byte, in the order written: "1f" gives 31. `bytes` needs room
    // for half as many bytes as `value` has digits.
    static void toBytes(std::string_view value, std::uint8_t* bytes) {
        for (std::size_t k = 0; k < value.size() / 2; ++k) {
            bytes[k] = static_cast<std::uint8_t>(hexValue(value[2 * k]) * 16 + hexValue(value[2 * k + 1]));
        }
    }

    SignatureSet& set_;
    SignatureKind kind_;
    const std::string& name_;
    std::size_t digits_;
    RecordReader records_;
    Form form_ = Form::undecided;
    // Counted from 0 and, like columnCount_, meaningful only once the form is hashdeep; messages
    // add 1.
    std::size_t column_ = 0;
    std::size_t columnCount_ = 0;
    std::size_t skippedInARow_ = 0;
    // Kept apart from the sizes of the set's vectors, which may already hold values of earlier
    // lists.
    std::size_t values_ = 0;     // added from this list
    std::size_t otherTags_ = 0;  // tagged lines of other digests
    std::string otherTagNames_;
};

// The stream stays open; closing it is left to the caller.
bool SignatureSet::readStream(SignatureKind kind, std::FILE* stream, const std::string& name, std::string& error) {
    Reader reader(*this, kind, name);
    return reader.read(stream, error);
}

bool SignatureSet::readFile(SignatureKind kind, const std::string& path, std::string& error) {
    // Standard input was not opened here, so this path returns without closing it.
    if (path == "-") return readStream(kind, stdin, "standard input", error);
    std::FILE* file = platform::hostsupport::openFile(path, "rb");
    if (file == nullptr) {
        error = path + ": cannot open: " + platform::hostsupport::lastErrorText();
        return false;
    }
    const bool read = readStream(kind, file, path, error);
    std::fclose(file);
    return read;
}

// Each vector must be sorted by the same order that matches() searches it with, so a changed
// comparison has to change in both places. Values added later call for another prepare().
void SignatureSet::prepare() {
    sortUnique(crc32_);
    sortUnique(q32_);
    std::sort(md5_.begin(), md5_.end(), LessDigest{});
    md5_.erase(std::unique(md5_.begin(), md5_.end(), sameDigest), md5_.end());
    std::sort(sha1_.begin(), sha1_.end(), lessSha1);
    sha1_.erase(std::unique(sha1_.begin(), sha1_.end(), sameSha1), sha1_.end());
    std::sort(sha256_.begin(), sha256_.end(), lessSha256);
    sha256_.erase(std::unique(sha256_.begin(), sha256_.end(), sameSha256), sha256_.end());
}

// One hit on any list is enough. A digest whose bit is missing from `computed` is not looked up,
// so its field cannot cause a match; a search in an empty list finds nothing.
bool SignatureSet::matches(const FsFileDetails& details) const {
    const std::uint32_t computed = details.computed;
    if ((computed & kDigestCrc32) != 0 && std::binary_search(crc32_.begin(), crc32_.end(), details.crc32)) return true;
    if ((computed & kDigestQ32) != 0 && std::binary_search(q32_.begin(), q32_.end(), details.q32)) return true;
    if ((computed & kDigestMd5) != 0) {
        // Copied into the lists' own type so that the search can use the comparison the vector was
        // sorted with.
        FsMd5Digest digest;
        std::memcpy(digest.bytes, details.md5, sizeof digest.bytes);
        if (std::binary_search(md5_.begin(), md5_.end(), digest, LessDigest{})) return true;
    }
    if ((computed & kDigestSha1) != 0) {
        Sha1Digest digest;
        std::memcpy(digest.bytes, details.sha1, sizeof digest.bytes);
        if (std::binary_search(sha1_.begin(), sha1_.end(), digest, lessSha1)) return true;
    }
    if ((computed & kDigestSha256) != 0) {
        Sha256Digest digest;
        std::memcpy(digest.bytes, details.sha256, sizeof digest.bytes);
        if (std::binary_search(sha256_.begin(), sha256_.end(), digest, lessSha256)) return true;
    }
    return false;
}

std::uint32_t SignatureSet::digestsListed() const {
    return (crc32_.empty() ? 0 : kDigestCrc32) | (q32_.empty() ? 0 : kDigestQ32) | (md5_.empty() ? 0 : kDigestMd5) |
           (sha1_.empty() ? 0 : kDigestSha1) | (sha256_.empty() ? 0 : kDigestSha256);
}

// SHA-1 and SHA-256 are left out here, which is why needsOwnMatching() reports them. The result
// points into this object, so it must not outlive the set.
const FsSignatureLists* SignatureSet::lists() {
    view(crc32_, lists_.crc32);
    view(q32_, lists_.q32);
    view(md5_, lists_.md5);
    return &lists_;
}

}  // namespace fscan
