/*
 * Runs the fscan executable as a child process in a controlled environment and turns the text it
 * leaves behind into values that tests can compare. The harness keeps two temporary trees: the
 * scanned one, and one for the script given to the fake provider and the record it writes, whose
 * paths reach the child as environment variables. A test writes a script, runs fscan, then reads
 * the record, clearing it between runs so that old lines are not taken for new ones. The parsers
 * for JSON Lines and CSV return an empty list and set an error on malformed text; the converters
 * move between UTF-16 units, UTF-8 and byte escapes.
 */
#include "fscanrun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/testsupport/process.h"

namespace fs = std::filesystem;

namespace fscantest {
namespace {

// Resolved against the test process's own directory, because the child starts in another working
// directory, where a relative build path would point elsewhere.
std::string absoluteBuildPath(const char* path) { return fs::absolute(fs::path(path)).string(); }

// A file that cannot be opened gives an empty string, so a missing record reads as one without
// lines. Binary mode keeps line ends as they were written.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives -1 for anything but a hex digit, which callers test for before they use the value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code points above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600 after the subtraction:
// its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
void appendCodePoint(char32_t c, std::u16string& out) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Raw UTF-8 of a JSON document into units (fscan writes only valid UTF-8 raw).
bool decodeUtf8Run(const std::string& text, std::size_t& i, std::u16string& out) {
    // Decodes one code point per call. The index moves only on success, so after a failure it
    // still names the lead byte.
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone fixes the length. Continuation bytes (0x80 to 0xBF) and bytes from 0xF8
    // up get size 0 and are refused as a start.
    std::size_t size = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (size == 0 || i + size > text.size()) return false;
    char32_t c = size == 1 ? b : size == 2 ? b & 0x1F : size == 3 ? b & 0x0F : b & 0x07;
    // Each further byte adds its low six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    for (std::size_t k = 1; k < size; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    appendCodePoint(c, out);
    i += size;
    return true;
}

// A cursor over a text it holds by reference, so the text must outlive the reader. It takes flat
// objects whose values are strings, integers or null; arrays, nested objects and booleans end in
// "expected a value". Callers repeat atEnd(), object() and endOfLine() for each line.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    // Reads one object from the cursor up to and including its closing brace. After a failure the
    // members read so far are still in the map, so the caller must drop them.
    bool object(JsonObject& members, std::string& error) {
        skipSpace();
        if (!take('{')) return fail("expected {", error);
        skipSpace();
        if (take('}')) return true;
        for (;;) {
            skipSpace();
            std::u16string key;
            if (!string(key, error)) return false;
            skipSpace();
            if (!take(':')) return fail("expected :", error);
            skipSpace();
            std::optional<std::u16string> value;
            if (peek() == '"') {
                std::u16string text;
                if (!string(text, error)) return false;
                value = text;
            } else if (text_.compare(i_, 4, "null") == 0) {
                // The value stays nullopt, which keeps null apart from an empty string.
                i_ += 4;
            } else {
                std::u16string number;
                // Only minus signs and digits are taken. In 1.5 the number ends at the point, and
                // the check for a comma or brace below then fails.
                while (i_ < text_.size() && (text_[i_] == '-' || (text_[i_] >= '0' && text_[i_] <= '9'))) {
                    number += static_cast<char16_t>(text_[i_++]);
                }
                if (number.empty()) return fail("expected a value", error);
                value = u"#" + number;  // numbers are marked to tell them from strings
            }
            std::string name;
            for (char16_t c : key) name += static_cast<char>(c);
            // A key that occurs twice keeps its later value.
            members[name] = value;
            skipSpace();
            if (take('}')) return true;
            if (!take(',')) return fail("expected , or }", error);
        }
    }

    // Skips spaces and tabs but not line ends, so a blank line is not the end: object() meets it
    // and fails with "expected {".
    bool atEnd() {
        skipSpace();
        return i_ >= text_.size();
    }
    // The line feed is required after the last object too. A carriage return before it counts as
    // an error.
    bool endOfLine() {
        while (i_ < text_.size() && text_[i_] == ' ') ++i_;
        return take('\n');
    }

private:
    // Appends the decoded units to out, with the cursor on the opening quote at the start and
    // behind the closing one on success.
    bool string(std::u16string& out, std::string& error) {
        if (!take('"')) return fail("expected a string", error);
        while (i_ < text_.size() && text_[i_] != '"') {
            const auto c = static_cast<unsigned char>(text_[i_]);
            if (c < 0x20) return fail("raw control character in a string", error);
            if (c != '\\') {
                if (!decodeUtf8Run(text_, i_, out)) return fail("invalid UTF-8 in a string", error);
                continue;
            }
            // Steps over the backslash first; a text that ends there has no escape letter to read.
            if (++i_ >= text_.size()) return fail("unfinished escape", error);
            const char e = text_[i_++];
            switch (e) {
                case '"': out += u'"'; break;
                case '\\': out += u'\\'; break;
                case '/': out += u'/'; break;
                case 'b': out += u'\b'; break;
                case 'f': out += u'\f'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                case 'u': {
                    if (i_ + 4 > text_.size()) return fail("short \\u escape", error);
                    unsigned unit = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int digit = hexDigit(text_[i_++]);
                        if (digit < 0) return fail("bad \\u escape", error);
                        // Builds the unit digit by digit: dc80 goes through 13, 220 and 3528 to
                        // 56448, which is 0xDC80.
                        unit = unit * 16 + static_cast<unsigned>(digit);
                    }
                    // The unit is kept even when it is half of a surrogate pair without its
                    // partner, since bytesOfJsonText() needs lone units from 0xDC80 to 0xDCFF to
                    // arrive unchanged.
                    out += static_cast<char16_t>(unit);
                    break;
                }
                default: return fail("unknown escape", error);
            }
        }
        if (!take('"')) return fail("unterminated string", error);
        return true;
    }

    // The end of the text reads as NUL, which matches none of the characters the reader asks for,
    // so take() needs no bounds check of its own.
    char peek() const { return i_ < text_.size() ? text_[i_] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    void skipSpace() {
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t')) ++i_;
    }
    // Returns false so that a caller can report and leave in one statement. The offset is where
    // the cursor stands, which after a consumed character is one past it.
    bool fail(const std::string& what, std::string& error) {
        error = what + " at byte " + std::to_string(i_);
        return false;
    }

    const std::string& text_;
    std::size_t i_ = 0;
};

}  // namespace

// Both paths are built from files_, which the class declares before them, so it exists by the time
// they are initialised. That order of the members must stay.
FscanHarness::FscanHarness()
    : recordPath_((files_.root() / "record.txt").string()), scriptPath_((files_.root() / "script.txt").string()) {}

FscanRun FscanHarness::run(const std::vector<std::string>& arguments, const std::string& cwd, Provider provider,
                           std::vector<std::pair<std::string, std::optional<std::string>>> environment,
                           const std::string& outputFile) const {
    platform::testsupport::ProcessOptions options;
    options.workingDirectory = cwd.empty() ? tree_.root().string() : cwd;
    // Compared by content, so the marker text cannot serve as the name of an output file.
    if (outputFile == kClosedPipe) {
        options.outputToClosedPipe = true;
    } else {
        options.outputFile = outputFile;
    }
    return start(arguments, std::move(options), provider, environment);
}

FscanRun FscanHarness::runInRemovedDirectory(const std::vector<std::string>& arguments, const std::string& cwd,
                                             Provider provider) const {
    platform::testsupport::ProcessOptions options;
    options.workingDirectory = cwd;
    // The directory is gone after the run, so a test must pass one that it does not need again.
    options.removeWorkingDirectory = true;
    return start(arguments, std::move(options), provider, {});
}

FscanRun FscanHarness::start(const std::vector<std::string>& arguments, platform::testsupport::ProcessOptions options,
                             Provider provider,
                             const std::vector<std::pair<std::string, std::optional<std::string>>>& environment) const {
    // Replaces whatever environment the options held. These defaults come first, the provider's
    // entry next and the test's own changes last, so that a test can override each of them.
    options.environment = {
        {"FSCANNER_DRIVES", drives()},
        {"FSCANNER_CONFIG_DIR", std::nullopt},
        {"FSCAN_FAKE_RECORD", recordPath_},
        {"FSCAN_FAKE_SCRIPT", scriptPath_},
    };
    switch (provider) {
        case Provider::fake:
            options.environment.emplace_back("FSCANNER_PROVIDER", absoluteBuildPath(FSCAN_FAKE_PROVIDER));
            break;
        case Provider::real: options.environment.emplace_back("FSCANNER_PROVIDER", std::nullopt); break;
        case Provider::none:
            // Names a file in the harness's private tree that the harness does not create, so the
            // run has a provider path with nothing behind it.
            options.environment.emplace_back("FSCANNER_PROVIDER", (files_.root() / "none.so").string());
            break;
    }
    // A change replaces the entry of the same name or is appended, as TZ would be. When a test
    // lists one name twice, the later value wins, because the first has become an existing entry
    // by then.
    for (const auto& change : environment) {
        bool replaced = false;
        for (auto& existing : options.environment) {
            if (existing.first == change.first) {
                existing.second = change.second;
                replaced = true;
            }
        }
        if (!replaced) options.environment.push_back(change);
    }
    platform::testsupport::ProcessResult result;
    const bool started =
        platform::testsupport::runProcess(absoluteBuildPath(FSCAN_EXECUTABLE), arguments, options, result);
    // EXPECT and not ASSERT, as ASSERT can only be used in functions that return void. A failed
    // start marks the test as failed and the result is still returned.
    EXPECT_TRUE(started) << "cannot start " << FSCAN_EXECUTABLE;
    return {result.exitCode, result.output, result.errorOutput};
}

// Opening the file truncates it, so each call replaces the whole earlier script. Binary mode keeps
// the line end a single line feed on Windows.
void FscanHarness::script(const std::vector<std::string>& lines) const {
    std::ofstream out(scriptPath_, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
}

// Ten fields separated by tabs, the mask in hex and the other numbers in decimal. Escaping both
// texts turns a tab inside a name into %0009, so it cannot split a field.
std::string FscanHarness::fileLine(const std::u16string& directory, const std::u16string& name, unsigned validMask,
                                   long long size, unsigned attributes, long long accessTime, long long creationTime,
                                   long long modifyTime, unsigned device) {
    char mask[16];
    std::snprintf(mask, sizeof mask, "%x", validMask);
    return "file\t" + escapeUnits(directory) + "\t" + escapeUnits(name) + "\t" + mask + "\t" + std::to_string(size) +
           "\t" + std::to_string(attributes) + "\t" + std::to_string(accessTime) + "\t" + std::to_string(creationTime) +
           "\t" + std::to_string(modifyTime) + "\t" + std::to_string(device);
}

bool FscanHarness::recorded() const { return fs::exists(recordPath_); }

// The error code overload keeps an absent record from throwing, so this may be called before the
// first run.
void FscanHarness::clearRecord() const {
    std::error_code error;
    fs::remove(recordPath_, error);
}

std::vector<RecordLine> FscanHarness::record() const {
    std::vector<RecordLine> lines;
    // A last line without its line feed arrives with the marker of splitRecords() in its final
    // field, so a comparison shows the cut.
    for (const std::string& line : splitRecords(readFile(recordPath_), '\n')) {
        RecordLine entry;
        std::size_t start = 0;
        bool first = true;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            // Empty fields are kept, so positions stay fixed: a key, two tabs and x give the
            // fields "" and "x".
            const std::string field = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (first) {
                entry.key = field;
                first = false;
            } else {
                entry.fields.push_back(field);
            }
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        lines.push_back(std::move(entry));
    }
    return lines;
}

// Reads the file again on each call. No record and no line with the key both give an empty list.
std::vector<std::vector<std::string>> FscanHarness::recorded(const std::string& key) const {
    std::vector<std::vector<std::string>> fields;
    for (const RecordLine& line : record()) {
        if (line.key == key) fields.push_back(line.fields);
    }
    return fields;
}

// Works on single units, so unpaired surrogates survive the round trip. The percent sign is itself
// escaped, as %0025, which leaves a bare one free to mean the start of an escape.
std::string escapeUnits(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F && unit != u'%') {
            out += static_cast<char>(unit);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%%%04X", static_cast<unsigned>(unit));
            out += hex;
        }
    }
    return out;
}

std::u16string unescapeUnits(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs four characters after the percent sign; with fewer it is copied as plain text.
        // std::stoul throws when no hex digit follows.
        if (text[i] == '%' && i + 4 < text.size()) {
            out += static_cast<char16_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            i += 4;
        } else {
            out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}

std::string nativeText(const fs::path& path) {
    // Copied through iterators because u8string() returns std::string in C++17 but std::u8string
    // in C++20.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string lenientUtf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Only a high unit followed by a low one is joined: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. A lone unit falls through to the three-byte branch, where DC80 becomes
        // ED B2 80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// All or nothing: one bad line discards the objects before it. Empty text also gives an empty list
// but leaves the error untouched, so callers should pass an empty error and check it.
std::vector<JsonObject> parseJsonLines(const std::string& text, std::string& error) {
    std::vector<JsonObject> objects;
    JsonReader reader(text);
    while (!reader.atEnd()) {
        JsonObject object;
        if (!reader.object(object, error)) return {};
        if (!reader.endOfLine()) {
            error = "an object does not end its line";
            return {};
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

std::string bytesOfJsonText(const std::u16string& units) {
    std::string out;
    std::u16string run;
    for (const char16_t unit : units) {
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // The text gathered so far goes out before the byte, to keep the order. The unit
            // 0xDCE9 then adds the byte E9.
            out += lenientUtf8(run);
            run.clear();
            out += static_cast<char>(unit - 0xDC00);
        } else {
            run += unit;
        }
    }
    return out + lenientUtf8(run);
}

// A record ends at a line feed alone, so a carriage return stays in its field. Empty text gives no
// records, and a blank line gives one record with a single empty field.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, std::string& error) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    bool fieldStarted = false;
    while (i < text.size()) {
        const char c = text[i];
        // A quote opens a quoted field only as its first character; later in the field it is
        // ordinary data.
        if (c == '"' && !fieldStarted) {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    error = "unterminated quoted field";
                    return {};
                }
                if (text[i] == '"') {
                    // Two quotes stand for one and the field goes on; a single quote closes it.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            // Set even when the quotes held nothing, so that a final "" without a line end is
            // still noticed below.
            fieldStarted = true;
            continue;
        }
        if (c == ',') {
            record.push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\n') {
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
        ++i;
    }
    // A started field or a non-empty record means that the text stopped in mid-line. After "a," no
    // field has started, but the record already holds a.
    if (fieldStarted || !record.empty()) {
        error = "the last record has no line end";
        return {};
    }
    return records;
}

std::string bytesOfCsvText(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Both digits must be there and be hex, otherwise the percent sign stands for itself. %E9
        // gives 14 * 16 + 9 = 233.
        if (field[i] == '%' && i + 2 < field.size() && hexDigit(field[i + 1]) >= 0 && hexDigit(field[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(field[i + 1]) * 16 + hexDigit(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string> splitRecords(const std::string& text, char separator) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            // The marker makes a missing final separator fail a comparison of records instead of
            // going unseen. Empty records between separators are kept, and a text that ends
            // properly gets no extra empty one.
            records.push_back(text.substr(start) + "<missing separator>");
            break;
        }
        records.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

}  // namespace fscantest
