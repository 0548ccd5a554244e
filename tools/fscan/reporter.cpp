#include "reporter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/hostsupport.h"
#include "exitcodes.h"
#include "textescape.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

constexpr char kCsvHeader[] = "path,drivePath,name,size,attributes,accessTime,creationTime,modifyTime,device\n";

// Length in UTF-16 units, not characters; null counts as empty.
std::size_t lengthOf(const char16_t* text) {
    std::size_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) ++n;
    }
    return n;
}

// Called for every file: the first differing unit ends it (`kept` holds no
// terminator, so the end of `text` is one).
bool sameText(const std::u16string& kept, const char16_t* text) {
    const std::size_t n = kept.size();
    // Null equals an empty kept text, matching enterDirectory, which stores null as an empty
    // string.
    if (text == nullptr) return n == 0;
    const char16_t* k = kept.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != k[i]) return false;
    }
    // All kept units matched, so `text` is equal only if it ends here too: kept "C:\a" against
    // "C:\ab" stops at 'b' and differs.
    return text[n] == 0;
}

void appendNumber(std::int64_t value, std::string& out) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the append up to result.ptr.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// A field of the record: its value when its validity bit is set.
struct NumberField {
    const char* name;
    bool valid;
    std::int64_t value;
};

// The device: the provider's value, else the index of the drive letter.
NumberField deviceField(const FsFileInfo& info) {
    if ((info.validMask & FsFileInfo::kValidDevice) != 0) return {"device", true, info.device};
    const char16_t* path = info.path;
    if (path != nullptr && path[0] != 0 && path[1] == u':') {
        // Lower case is raised first: 'c' (0x63) less 0x20 is 'C' (0x43), which gives index 2. A
        // path that does not start with a letter and a colon has no device.
        const char16_t letter = path[0] >= u'a' && path[0] <= u'z' ? static_cast<char16_t>(path[0] - 0x20) : path[0];
        if (letter >= u'A' && letter <= u'Z') return {"device", true, letter - u'A'};
    }
    return {"device", false, 0};
}

// Fills the fields in the order of the csv header, for json and csv alike. A value is copied even
// when its bit is unset, so writers must look at `valid` before using it.
void numberFields(const FsFileInfo& info, NumberField (&fields)[6]) {
    const std::uint32_t valid = info.validMask;
    fields[0] = {"size", (valid & FsFileInfo::kValidSize) != 0, info.size};
    fields[1] = {"attributes", (valid & FsFileInfo::kValidAttributes) != 0, info.attributes};
    fields[2] = {"accessTime", (valid & FsFileInfo::kValidAccessTime) != 0, info.accessTime};
    fields[3] = {"creationTime", (valid & FsFileInfo::kValidCreationTime) != 0, info.creationTime};
    fields[4] = {"modifyTime", (valid & FsFileInfo::kValidModifyTime) != 0, info.modifyTime};
    fields[5] = deviceField(info);
}

}  // namespace

Reporter::Reporter(const Options& options, OutputBuffer& output, Progress* progress, ScanProblems* problems)
    : format_(options.format), print0_(options.print0), countOnly_(options.count), output_(output),
      progress_(progress), problems_(problems) {}

void Reporter::begin() {
    if (!countOnly_ && format_ == OutputFormat::csv) output_.text() += kCsvHeader;
}

// With --count this is where the output gets its one line. The last flush is here too, so output
// still in the buffer depends on this call.
void Reporter::finish() {
    if (countOnly_) {
        appendNumber(static_cast<std::int64_t>(reported_), output_.text());
        output_.text() += '\n';
    }
    output_.flush();
}

void Reporter::enterDirectory(const char16_t* directory) {
    if (haveDirectory_ && sameText(directory_, directory)) return;
    haveDirectory_ = true;
    directory_.assign(directory != nullptr ? directory : u"");
    directoryIsNative_ = hs::drivePathToNative(directory_.c_str(), nativeDirectory_);
    if (!directoryIsNative_) {
        // A drive this process does not know: the drive form is the best we have.
        if (!warnedUnknownDrive_) {
            warnedUnknownDrive_ = true;
            std::string shown;
            appendUtf8Lenient(directory_.data(), directory_.size(), shown);
            std::fprintf(stderr, "fscan: warning: no drive known for '%s'; writing drive-form paths\n",
                         shown.c_str());
        }
        nativeDirectory_.clear();
        appendUtf8Lenient(directory_.data(), directory_.size(), nativeDirectory_);
    }
}

void Reporter::endOnFailedOutput() {
    if (progress_ != nullptr) progress_->clear();
    std::fputs("fscan: cannot write the output\n", stderr);
    std::fflush(stderr);
    // Ends the process inside the provider's walk: nothing of it may run on.
    std::_Exit(kExitIoError);
}

int Reporter::visitFile(FsFileInfo* info) {
    if (info == nullptr) return 0;
    ++reported_;
    if (problems_ != nullptr) problems_->fileReported(info->path);
    enterDirectory(info->path);
    if (progress_ != nullptr) {
        progress_->fileReported(nativeDirectory_);  // may flush the output
        if (output_.failed()) endOnFailedOutput();
    }
    if (countOnly_) return 0;

    name_ = info->name != nullptr ? info->name : u"";
    nameLength_ = lengthOf(name_);
    if (format_ == OutputFormat::text) {
        writeText();
        output_.flushIfFull();
        if (output_.failed()) endOnFailedOutput();
        return 0;
    }
    nativeName_.clear();
    nativePath_ = nativeDirectory_;
    if (directoryIsNative_) {
        hs::appendNativeName(name_, nameLength_, nativeName_);
        if (!nativePath_.empty() && nativePath_.back() != hs::kNativeSeparator) nativePath_ += hs::kNativeSeparator;
    } else {
        appendUtf8Lenient(name_, nameLength_, nativeName_);
        if (!nativePath_.empty() && nativePath_.back() != '\\') nativePath_ += '\\';
    }
    nativePath_ += nativeName_;

    if (format_ == OutputFormat::json) {
        writeJson(*info);
    } else {
        writeCsv(*info);
    }
    output_.flushIfFull();
    if (output_.failed()) endOnFailedOutput();
    return 0;
}

// The path straight into the output: the directory's native form, then the name.
void Reporter::writeText() {
    // Follows the same separator rules as buildNativePath but leaves nativePath_ empty, saving a
    // copy per file in the plain listing. A change to one must be made in the other.
    std::string& out = output_.text();
    out += nativeDirectory_;
    if (directoryIsNative_) {
        if (!nativeDirectory_.empty() && nativeDirectory_.back() != hs::kNativeSeparator) out += hs::kNativeSeparator;
        hs::appendNativeName(name_, nameLength_, out);
    } else {
        if (!nativeDirectory_.empty() && nativeDirectory_.back() != '\\') out += '\\';
        appendUtf8Lenient(name_, nameLength_, out);
    }
    out += print0_ ? '\0' : '\n';
}

void Reporter::appendPathField(bool json) {
    // Built in a reused string. A drive root keeps its own backslash: "C:\" and "a" give "C:\a",
    // "C:\d" and "a" give "C:\d\a".
    drivePath_ = directory_;
    if (!drivePath_.empty() && drivePath_.back() != u'\\') drivePath_ += u'\\';
    drivePath_.append(name_, nameLength_);
    std::string& out = output_.text();
    if (json) {
        // Where native paths are drive paths, both fields take the UTF-16 text directly, so the
        // path does not pass through nativePath_ first.
        if (hs::kNativeIsDriveForm) {
            appendJsonString(drivePath_.data(), drivePath_.size(), out);
        } else {
            appendJsonString(nativePath_, out);
        }
        out += ",\"drivePath\":";
        appendJsonString(drivePath_.data(), drivePath_.size(), out);
    } else {
        if (hs::kNativeIsDriveForm) {
            appendCsvField(drivePath_.data(), drivePath_.size(), out);
        } else {
            appendCsvField(nativePath_, out);
        }
        out += ',';
        appendCsvField(drivePath_.data(), drivePath_.size(), out);
    }
}

void Reporter::appendNameField(bool json) {
    std::string& out = output_.text();
    if (hs::kNativeIsDriveForm) {
        json ? appendJsonString(name_, nameLength_, out) : appendCsvField(name_, nameLength_, out);
    } else {
        json ? appendJsonString(nativeName_, out) : appendCsvField(nativeName_, out);
    }
}

void Reporter::writeJson(const FsFileInfo& info) {
    std::string& out = output_.text();
    out += "{\"path\":";
    appendPathField(true);
    out += ",\"name\":";
    appendNameField(true);
    NumberField fields[6];
    numberFields(info, fields);
    for (const NumberField& field : fields) {
        out += ",\"";
        out += field.name;
        out += "\":";
        if (field.valid) {
            appendNumber(field.value, out);
        } else {
            out += "null";
        }
    }
    out += "}\n";
}

void Reporter::writeCsv(const FsFileInfo& info) {
    std::string& out = output_.text();
    appendPathField(false);
    out += ',';
    appendNameField(false);
    NumberField fields[6];
    numberFields(info, fields);
    for (const NumberField& field : fields) {
        out += ',';
        if (field.valid) appendNumber(field.value, out);
    }
    out += '\n';
}

}  // namespace fscan
