/*
 * Turns each file the provider visits into a record of the chosen format, a count, or a call to a
 * sink. visitFile() is the entry: enterDirectory() refreshes what is kept per directory,
 * selected() applies the tests left to fscan and fetches the file's details, and a writer appends
 * the record to the output buffer. The members that describe the file in hand are refilled at each
 * visit, so the helpers depend on the order of these steps. begin() is called before the walk and
 * finish() after it. Files that could not be judged or written in full are counted in incomplete_.
 */
#include "output/reporter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "options/exitcodes.h"
#include "output/digestformats.h"
#include "output/textescape.h"
#include "platform/hostsupport/hostsupport.h"
#include "provider/scanproblems.h"
#include "query/listforms.h"
#include "verify/filesink.h"

namespace fscan {
namespace hs = platform::hostsupport;
namespace {

// The order writeCsv() follows: the two paths, the name, the six fields of numberFields() and the
// kind. begin() adds the digest names, so a column added here needs its value at the same place
// there.
constexpr char kCsvHeader[] = "path,drivePath,name,size,attributes,accessTime,creationTime,modifyTime,device,kind";

// A kind as -t names it.
const char* kindName(std::uint32_t kind) {
    switch (kind) {
        case kFsFileKindRegular: return "file";
        case kFsFileKindLink: return "symlink";
        case kFsFileKindFifo: return "pipe";
        case kFsFileKindSocket: return "socket";
        case kFsFileKindCharacterDevice: return "char-device";
        case kFsFileKindBlockDevice: return "block-device";
        default: return "unknown";
    }
}

}  // namespace

std::string unreadableReason(const FsFileDetails& details, const std::string& nativePath, std::uint32_t error) {
    // The most telling cause wins: a change during the read, then the result of the read, then the
    // kind of file, and last the error code. With an empty nativePath a link's target is not
    // looked at, and the answer is the general one.
    if ((details.flags & kFsFileChangedWhileRead) != 0 || details.readResult == -3) {
        return "it changed while being read";
    }
    switch (details.readResult) {
        case 2:
            return details.kind == kFsFileKindLink ? "a symbolic link to nothing"
                                                   : "it is gone (it was there when its directory was listed)";
        case 13: return "permission denied";
        case -2: return "reading it failed midway";
        default: break;
    }
    switch (details.kind) {
        case kFsFileKindFifo: return "a FIFO, which is never read";
        case kFsFileKindSocket: return "a socket, which is never read";
        case kFsFileKindCharacterDevice:
        case kFsFileKindBlockDevice: return "a device, which is never read";
        case kFsFileKindLink:
            // What it leads to, where that says why it was not read.
            if (!nativePath.empty()) {
                switch (hs::pathKind(nativePath)) {
                    case hs::PathKind::other: return "a symbolic link to a FIFO, socket or device, which is never read";
                    case hs::PathKind::directory: return "a symbolic link to a directory";
                    case hs::PathKind::missing: return "a symbolic link to nothing";
                    default: break;
                }
            }
            break;
        default: break;
    }
    // An error of 0 means that no code is known.
    return error != 0 ? "it cannot be opened: " + ScanProblems::errorText(error) : "it cannot be opened";
}

namespace {

// A null pointer counts as an empty text.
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
    // With "X:\a" kept, the text "X:\ab" passes the loop and fails at the end, where 'b' stands
    // instead of the terminator. The shorter "X:\" fails at its own terminator, so nothing beyond
    // it is read.
    const std::size_t n = kept.size();
    if (text == nullptr) return n == 0;
    const char16_t* k = kept.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != k[i]) return false;
    }
    return text[n] == 0;
}

void appendNumber(std::int64_t value, std::string& out) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. to_chars writes no terminator, which is why the end pointer is used.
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
    // Without a provider's value "x:\data" gives 23: 'x' is made 'X', and 'A' counts as 0. The
    // second unit is read only after the first is known not to be the terminator.
    if ((info.validMask & FsFileInfo::kValidDevice) != 0) return {"device", true, info.device};
    const char16_t* path = info.path;
    if (path != nullptr && path[0] != 0 && path[1] == u':') {
        const char16_t letter = path[0] >= u'a' && path[0] <= u'z' ? static_cast<char16_t>(path[0] - 0x20) : path[0];
        if (letter >= u'A' && letter <= u'Z') return {"device", true, letter - u'A'};
    }
    return {"device", false, 0};
}

// Both writers loop over this array, so its order is the order of the json fields and must stay
// that of the columns in kCsvHeader. A field whose bit is not set keeps its place with valid
// false.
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

// The output and the selection are held by reference and must outlive the reporter. A count writes
// no digests, so digestsWritten_ is 0 then. ownMatching may be null, which means that selected()
// makes no signature test.
Reporter::Reporter(const Options& options, OutputBuffer& output, Progress* progress, const FileSelection& selection,
                   FsVisitedFileDetailsFunction visitedFileDetails, const SignatureSet* ownMatching,
                   std::string hashdeepHeader)
    : format_(options.format),
      print0_(options.print0),
      countOnly_(options.count),
      digestsWritten_(options.count ? 0 : digestsWritten(options)),
      hashFields_(options.hashBits),
      output_(output),
      progress_(progress),
      selection_(selection),
      visitedFileDetails_(visitedFileDetails),
      needsDetails_(needsDetails(options, selection, ownMatching != nullptr)),
      wantsKind_(!options.count && (options.format == OutputFormat::json || options.format == OutputFormat::csv) &&
                 visitedFileDetails != nullptr),
      ownMatching_(ownMatching),
      unmatched_(options.unmatched),
      hashdeepHeader_(std::move(hashdeepHeader)) {}

bool Reporter::needsDetails(const Options& options, const FileSelection& selection, bool ownMatching) {
    // Where none of these holds, and no kind is to be written, selected() saves a provider call
    // for each file.
    return (!options.count && digestsWritten(options) != 0) || selection.testsKind() || ownMatching ||
           verifying(options);
}

// The header goes into the buffer before the first record, so it is there even when no file is
// selected. The digest columns follow kDigestNames, as appendDigestFields() does.
void Reporter::begin() {
    if (countOnly_) return;
    if (format_ == OutputFormat::csv) {
        std::string& out = output_.text();
        out += kCsvHeader;
        for (const NamedBit& field : kDigestNames) {
            if ((hashFields_ & field.bit) != 0) {
                out += ',';
                out += field.name;
            }
        }
        out += '\n';
    } else if (format_ == OutputFormat::hashdeep) {
        output_.text() += hashdeepHeader_;
    }
}

// The count is the only output of a counting run. A failure of this last flush does not end the
// process here; it stays in output_.failed().
void Reporter::finish() {
    if (countOnly_) {
        appendNumber(static_cast<std::int64_t>(reported_), output_.text());
        output_.text() += '\n';
    }
    output_.flush();
}

void Reporter::enterDirectory(const char16_t* directory) {
    // The work below is done once for each run of files from one directory; a directory that comes
    // back later is just worked out again. haveDirectory_ is needed because the first directory
    // may be empty, and so equal to the initial directory_.
    if (haveDirectory_ && sameText(directory_, directory)) return;
    haveDirectory_ = true;
    // Copied, because the comparison at the next visit needs the text after this call has
    // returned.
    directory_.assign(directory != nullptr ? directory : u"");
    directoryTaken_ =
        selection_.testsDirectories() ? selection_.directoryAccepted(directory_) : FileSelection::Directory{};
    directoryIsNative_ = hs::drivePathToNative(directory_.c_str(), nativeDirectory_);
    // The conversion failed, so this directory's paths are written with backslashes.
    // directoryIsNative_ tells the functions that join the name which separator to use. The
    // warning is given once for the whole walk, not per directory.
    if (!directoryIsNative_) {
        // A drive this process does not know: the drive form is the best we have.
        if (!warnedUnknownDrive_) {
            warnedUnknownDrive_ = true;
            std::string shown;
            appendUtf8Lenient(directory_.data(), directory_.size(), shown);
            say("fscan: warning: no drive known for '" + shown + "'; writing drive-form paths\n");
        }
        nativeDirectory_.clear();
        appendUtf8Lenient(directory_.data(), directory_.size(), nativeDirectory_);
    } else if (display_ != nullptr) {
        // Only nativeDirectory_ is rewritten. directory_ stays as the walk gave it, for the
        // selection, the sink and the drivePath field.
        display_->show(nativeDirectory_);
    }
    if (progress_ != nullptr) progress_->directoryReported(nativeDirectory_);
    if (sink_ != nullptr) sinkDirectory_ = sink_->directoryIndex(directory_);
}

void Reporter::say(const std::string& line) {
    // Through the progress line where there is one, which erases itself first; a direct write to
    // stderr would land in the middle of it. The text must end with its own line feed.
    if (progress_ != nullptr) {
        progress_->say(line);
    } else {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

void Reporter::endOnFailedOutput() {
    // _Exit runs no destructors and flushes no streams, so the message has to be out before it;
    // say() flushes it on both of its ways.
    say("fscan: " + output_.failureMessage() + "\n");
    // Ends the process inside the provider's walk: nothing of it may run on.
    std::_Exit(kExitIoError);
}

// The native path of the file in hand: the directory's, a separator, the name.
void Reporter::buildNativePath() {
    // Leaves the name alone in nativeName_ too, which appendNameField() reads. Where '/'
    // separates, "/data" and "a.txt" give "/data/a.txt", the root "/" gives "/a.txt" without a
    // second separator, and an empty directory gives just "a.txt".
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
}

// What fscan selects by itself: directory (depth, named files), kind, its
// own signature test, size where unknown, time.
bool Reporter::selected(const FsFileInfo& info) {
    // The test that needs no details comes first. A file passes when its whole directory is taken,
    // or when the directory holds named files and this is one of them.
    if (!directoryTaken_.all &&
        (!directoryTaken_.named || !selection_.namedFileAccepted(directory_, name_, nameLength_))) {
        return false;
    }
    if (needsDetails_ || wantsKind_) {
        // Reset for each file, or a digest of the previous one could be written for this one. The
        // size tells the library how much of the structure it may fill.
        details_ = FsFileDetails{};
        details_.size = sizeof details_;
        if (visitedFileDetails_ == nullptr || visitedFileDetails_(&details_) != 0) {
            details_ = FsFileDetails{};  // nothing known: no kind, no digest
            // A value unreadableReason() has no case for, so the message falls back on the kind or
            // the error code.
            details_.readResult = -1;
            detailsKnown_ = false;
        } else {
            detailsKnown_ = true;
            if (details_.size < sizeof details_) details_.computed &= ~kDigestSha1;  // a library from before SHA-1
        }
    }
    if (selection_.testsKind() && !selection_.kindAccepted(details_.kind)) return false;
    if (ownMatching_ != nullptr) {
        // On a list: reported, unless --unmatched asks for the others.
        if (ownMatching_->matches(details_) == unmatched_) return false;
        // On no list only when each listed digest was computed.
        const std::uint32_t listed = ownMatching_->digestsListed();
        // With MD5 and SHA-1 listed and only MD5 computed, the SHA-1 list could still name the
        // file, so its absence is not proved. It is left out with a message rather than reported
        // as unmatched.
        if (unmatched_ && (details_.computed & listed) != listed) {
            buildNativePath();
            ++incomplete_;
            say("fscan: " + quotedForMessage(nativePath_) + ": no digest: " + reasonUnread() + "; left out\n");
            return false;
        }
    }
    if (selection_.testsSize()) {
        // The provider's filter let a size of 0 pass: it may be unknown.
        switch (selection_.sizeAccepted((info.validMask & FsFileInfo::kValidSize) != 0, info.size)) {
            case FileSelection::Size::accepted: break;
            case FileSelection::Size::rejected: return false;
            case FileSelection::Size::unknown:
                buildNativePath();
                ++incomplete_;
                say("fscan: " + quotedForMessage(nativePath_) + ": its size cannot be read; left out\n");
                return false;
        }
    }
    if (selection_.testsTime()) {
        // This value counts only when its validity bit is set; otherwise it is replaced below
        // before the comparison, or the file is left out.
        std::int64_t modified = info.modifyTime;
        if ((info.validMask & FsFileInfo::kValidModifyTime) == 0) {
            // The provider leaves times to be fetched later on some drives (FAT).
            buildNativePath();
            if (!hs::modificationTime(nativePath_, modified)) {
                ++incomplete_;
                say("fscan: " + quotedForMessage(nativePath_) + ": its modification time cannot be read; left out\n");
                return false;
            }
        }
        if (!selection_.timeAccepted(modified)) return false;
    }
    return true;
}

std::string Reporter::reasonUnread() const {
    // The error is looked up for the calling thread, so this must run on the thread that made the
    // visit. nativePath_ has to be built before, or a link's target cannot be named as the reason.
    return unreadableReason(details_, nativePath_, ScanProblems::fileErrorOnThisThread(directory_, name_));
}

void Reporter::sayUnreadable() {
    // Counts and tells, but drops nothing: the caller decides whether a record is still written.
    ++incomplete_;
    say("fscan: " + quotedForMessage(nativePath_) + ": no digest: " + reasonUnread() + "\n");
}

// Called by the provider for each file. The result is 0 on every path; a failed output leaves
// through endOnFailedOutput() instead.
int Reporter::visitFile(FsFileInfo* info) {
    if (info == nullptr) return 0;
    enterDirectory(info->path);
    // Not copied: name_ points into the provider's record, or at an empty literal, and is good for
    // this visit only.
    name_ = info->name != nullptr ? info->name : u"";
    nameLength_ = lengthOf(name_);
    // Emptied so that a message about this file cannot carry the path of the one before.
    nativePath_.clear();
    if (!selected(*info)) return 0;

    // Counted before the record is made, so a file whose line is then left out is in reported_ as
    // well as in incomplete_.
    ++reported_;
    if (progress_ != nullptr) {
        progress_->fileReported();
        if (progress_->flushDue()) output_.flush();
        if (output_.failed()) endOnFailedOutput();
    }
    if (countOnly_) return 0;
    // A sink takes the place of the format: it gets the details and the output text to append to,
    // and its false answer is told as a file without a digest.
    if (sink_ != nullptr) {
        buildNativePath();
        if (!sink_->fileReported(sinkDirectory_, std::u16string_view(name_, nameLength_), nativePath_, details_,
                                 output_.text())) {
            sayUnreadable();
        }
        output_.flushIfFull();
        if (output_.failed()) endOnFailedOutput();
        return 0;
    }

    // With MD5 and SHA-256 to be written and only MD5 computed, this is true. Where no digest is
    // written the mask is 0 and it is false.
    const bool digestsMissing = (details_.computed & digestsWritten_) != digestsWritten_;
    if (format_ == OutputFormat::text) {
        writeText();
    } else {
        buildNativePath();
        // json and csv still write the record, with null or an empty field for the digest. The
        // checksum formats skip the file, as a line without its digest would be of no use.
        if (digestsMissing) sayUnreadable();
        switch (format_) {
            case OutputFormat::json: writeJson(*info); break;
            case OutputFormat::csv: writeCsv(*info); break;
            case OutputFormat::md5sum:
            case OutputFormat::sha1sum:
            case OutputFormat::sha256sum:
                if (!digestsMissing) writeChecksumLine();
                break;
            case OutputFormat::bsd:
                if (!digestsMissing) writeTaggedLines();
                break;
            case OutputFormat::sfv:
                if (digestsMissing) break;
                // Asked before anything is appended, because the buffer must not be left with part
                // of a line.
                if (!sfvCanWrite(nativePath_)) {
                    ++incomplete_;
                    say("fscan: " + quotedForMessage(nativePath_) +
                        ": left out: an SFV line cannot hold a name with a line feed or a carriage return, ending in "
                        "a space or a tab, or starting with ';'\n");
                    break;
                }
                appendSfvLine(nativePath_, details_.crc32, output_.text());
                break;
            case OutputFormat::hashdeep:
                if (digestsMissing) break;
                if (!hashdeepCanWrite(nativePath_)) {
                    ++incomplete_;
                    say("fscan: " + quotedForMessage(nativePath_) +
                        ": left out: hashdeep's format cannot hold a name with a line feed or ending in a carriage "
                        "return\n");
                    break;
                }
                writeHashdeep();
                break;
            case OutputFormat::text: break;
        }
    }
    // Only here, after the whole record: a flush in the middle of one would let a reader, or
    // another thread's output, cut it in two.
    output_.flushIfFull();
    if (output_.failed()) endOnFailedOutput();
    return 0;
}

// The path straight into the output: the directory's native form, then the name.
void Reporter::writeText() {
    std::string& out = output_.text();
    // Joins the parts as buildNativePath() does, but without the copy in nativePath_, which this
    // format does not need.
    out += nativeDirectory_;
    if (directoryIsNative_) {
        if (!nativeDirectory_.empty() && nativeDirectory_.back() != hs::kNativeSeparator) out += hs::kNativeSeparator;
        hs::appendNativeName(name_, nameLength_, out);
    } else {
        if (!nativeDirectory_.empty() && nativeDirectory_.back() != '\\') out += '\\';
        appendUtf8Lenient(name_, nameLength_, out);
    }
    // A native path can hold a line feed but no zero byte, so --print0 keeps the ends of the
    // records clear.
    out += print0_ ? '\0' : '\n';
}

void Reporter::writeChecksumLine() {
    // hex_ is a member so that its storage can serve again for the next file; it must be emptied
    // before each use.
    hex_.clear();
    if (format_ == OutputFormat::md5sum) {
        appendHex(details_.md5, sizeof details_.md5, hex_);
    } else if (format_ == OutputFormat::sha1sum) {
        appendHex(details_.sha1, sizeof details_.sha1, hex_);
    } else {
        // Stands for sha256sum, as visitFile() comes here for these three formats only. Another
        // checksum format needs its own branch.
        appendHex(details_.sha256, sizeof details_.sha256, hex_);
    }
    appendChecksumLine(hex_, nativePath_, print0_, output_.text());
}

// A line per digest, in the order json's fields take.
void Reporter::writeTaggedLines() {
    for (const NamedBit& field : kDigestNames) {
        if ((digestsWritten_ & field.bit) == 0) continue;
        hex_.clear();
        switch (field.bit) {
            case kDigestCrc32: appendHex32(details_.crc32, hex_); break;
            case kDigestMd5: appendHex(details_.md5, sizeof details_.md5, hex_); break;
            case kDigestSha1: appendHex(details_.sha1, sizeof details_.sha1, hex_); break;
            case kDigestSha256: appendHex(details_.sha256, sizeof details_.sha256, hex_); break;
            // A digest without a case gets no line. The continue belongs to the loop, so the
            // append below is skipped.
            default: continue;
        }
        appendTaggedLine(tagOf(field.bit), hex_, nativePath_, print0_, output_.text());
    }
}

void Reporter::writeHashdeep() {
    // Both digests are present here, since visitFile() leaves the file out when one that is to be
    // written is missing. The MD5 goes before the SHA-256.
    hex_.clear();
    hexOther_.clear();
    appendHex(details_.md5, sizeof details_.md5, hex_);
    appendHex(details_.sha256, sizeof details_.sha256, hexOther_);
    // What was read: for a link, its target's length, as hashdeep gives it.
    appendHashdeepRecord(static_cast<std::int64_t>(details_.bytesRead), hex_, hexOther_, nativePath_, output_.text());
}

void Reporter::appendPathField(bool json) {
    // Built from the walk's own directory: "X:\data" and "a.txt" give "X:\data\a.txt", while "X:\"
    // already ends in its separator. buildNativePath() must have run, as nativePath_ is read
    // below.
    drivePath_ = directory_;
    if (!drivePath_.empty() && drivePath_.back() != u'\\') drivePath_ += u'\\';
    drivePath_.append(name_, nameLength_);
    std::string& out = output_.text();
    if (json) {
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
        // nativeName_ was filled by buildNativePath() for this same file.
        json ? appendJsonString(nativeName_, out) : appendCsvField(nativeName_, out);
    }
}

// The --hash digests, each in hex when computed, else null (json) or empty (csv).
void Reporter::appendDigestFields(bool json) {
    std::string& out = output_.text();
    for (const NamedBit& field : kDigestNames) {
        if ((hashFields_ & field.bit) == 0) continue;
        if (json) {
            out += ",\"";
            out += field.name;
            out += "\":";
        } else {
            out += ',';
        }
        // The csv comma is already written, so a missing digest leaves an empty field and the
        // later columns stay in line with the header.
        if ((details_.computed & field.bit) == 0) {
            if (json) out += "null";
            continue;
        }
        if (json) out += '"';
        switch (field.bit) {
            case kDigestCrc32: appendHex32(details_.crc32, out); break;
            case kDigestQ32: appendHex32(details_.q32, out); break;
            case kDigestMd5: appendHex(details_.md5, sizeof details_.md5, out); break;
            case kDigestSha1: appendHex(details_.sha1, sizeof details_.sha1, out); break;
            // Whatever has no case above is written as SHA-256, so a digest added to kDigestNames
            // needs a case here.
            default: appendHex(details_.sha256, sizeof details_.sha256, out); break;
        }
        if (json) out += '"';
    }
}

void Reporter::appendKindField(bool json) {
    std::string& out = output_.text();
    out += json ? ",\"kind\":" : ",";
    // Unknown details say nothing of the kind, so no name is written; in csv the comma keeps the
    // column.
    if (!detailsKnown_) {
        if (json) out += "null";
        return;
    }
    if (json) out += '"';
    out += kindName(details_.kind);
    if (json) out += '"';
}

void Reporter::writeJson(const FsFileInfo& info) {
    std::string& out = output_.text();
    // One object on one line. Each field after the first starts with its own comma, so the parts
    // must be called in this order and the closing brace needs no check. A number that is not
    // valid keeps its key, with null as the value.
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
    appendKindField(true);
    appendDigestFields(true);
    out += "}\n";
}

void Reporter::writeCsv(const FsFileInfo& info) {
    // No field may be skipped: an invalid number still gets its comma. Two files that differ in
    // what is known therefore have the same number of columns.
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
    appendKindField(false);
    appendDigestFields(false);
    out += '\n';
}

}  // namespace fscan
