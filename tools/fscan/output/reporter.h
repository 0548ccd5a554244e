#pragma once
// fscan's visitor: tests what fscan itself selects by (kind, time, depth
// where the query could not limit it, SHA-1 and SHA-256 lists, the files on
// no list for --unmatched), then writes every file
// the provider reports in the chosen format, or only counts them.
//
// Fields of json and csv: path (native), drivePath (as the provider reports
// it), name (native), size, attributes, accessTime, creationTime, modifyTime
// (seconds since 1970), device (drive index, A = 0) and kind (file, symlink,
// pipe, socket, char-device, block-device, as -t names them; unknown where
// the listing could not tell), then the digests --hash names: crc32, q32,
// md5, sha1, sha256 (lower-case hex). A number the provider left unset is
// null in json and empty in csv; device, which the provider fills only on
// demand, is then taken from the drive letter; kind is null (empty) from a
// provider without fsVisitedFileDetails. A digest of a file that could not be
// read is null (empty), and said on stderr; md5sum, sha1sum, sha256sum and
// hashdeep lines leave such a file out.
#include <cstdint>
#include <string>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsquery.h"
#include "options/options.h"
#include "output/displaypaths.h"
#include "output/outputbuffer.h"
#include "output/progress.h"
#include "query/fileselection.h"
#include "query/signatures.h"

namespace fscan {

class FileSink;

// Why a file's digests could not be computed, in words, from what the
// provider handed over (its kind, read result and flags).
// `nativePath`, where given, tells what a link that was not read leads to;
// `error` is the system's reason the provider gave (Win32's codes), 0 for none.
std::string unreadableReason(const FsFileDetails& details, const std::string& nativePath = {}, std::uint32_t error = 0);

class Reporter : public FsFileVisitor {
public:
    // `visitedFileDetails` is the provider's, or null when it has none (then
    // nothing may need it). `ownMatching`, when not null, is the signature
    // test fscan makes itself. `hashdeepHeader` heads the hashdeep format.
    Reporter(const Options& options, OutputBuffer& output, Progress* progress, const FileSelection& selection,
             FsVisitedFileDetailsFunction visitedFileDetails, const SignatureSet* ownMatching,
             std::string hashdeepHeader);

    // How paths are shown (under the PATHs given, or relative to them); null
    // or not called: as the drive table gives them.
    void showPathsAs(const DisplayPaths* display) {
        display_ = display != nullptr && display->active() ? display : nullptr;
    }

    // Hands each file selected to `sink` instead of writing its record
    // (--check, --audit); null: records as the format says.
    void handTo(FileSink* sink) { sink_ = sink; }

    // Whether the files need what the provider hands over beside FsFileInfo.
    static bool needsDetails(const Options& options, const FileSelection& selection, bool ownMatching);

    // Writes one file. When the output cannot be written fscan ends there,
    // with its message and status 74: the provider cannot be asked to stop.
    int visitFile(FsFileInfo* info) override;

    // The csv or hashdeep header; the count for --count.
    void begin();
    void finish();
    std::uint64_t reported() const { return reported_; }
    // Files reported without all their digests, or left out for want of a
    // time or a size: the scan is incomplete.
    std::uint64_t incomplete() const { return incomplete_; }
    // Adds what another reporter of the same run counted (fscan -j: one a thread).
    void addCounts(const Reporter& other) {
        reported_ += other.reported_;
        incomplete_ += other.incomplete_;
    }

private:
    void enterDirectory(const char16_t* directory);
    bool selected(const FsFileInfo& info);
    void buildNativePath();
    void say(const std::string& line);
    std::string reasonUnread() const;
    void sayUnreadable();
    void writeText();
    void writeChecksumLine();
    void writeTaggedLines();
    void writeHashdeep();
    void writeJson(const FsFileInfo& info);
    void writeCsv(const FsFileInfo& info);
    void appendPathField(bool json);
    void appendNameField(bool json);
    void appendKindField(bool json);
    void appendDigestFields(bool json);
    [[noreturn]] void endOnFailedOutput();

    OutputFormat format_;
    bool print0_;
    bool countOnly_;
    std::uint32_t digestsWritten_;  // kDigest* bits each file's output needs
    std::uint32_t hashFields_;      // the digests of json and csv
    OutputBuffer& output_;
    Progress* progress_;
    const FileSelection& selection_;
    FsVisitedFileDetailsFunction visitedFileDetails_;
    bool needsDetails_;
    bool wantsKind_;  // json and csv write the kind, when the provider tells it
    const SignatureSet* ownMatching_;
    const DisplayPaths* display_ = nullptr;
    FileSink* sink_ = nullptr;
    std::size_t sinkDirectory_ = 0;  // the sink's index of the directory in hand
    bool unmatched_;                 // report the files on no list of ownMatching_
    std::string hashdeepHeader_;
    std::uint64_t reported_ = 0;
    std::uint64_t incomplete_ = 0;
    bool warnedUnknownDrive_ = false;

    // The directory of the last file and its native form, kept while files
    // of one directory follow each other.
    std::u16string directory_;
    std::string nativeDirectory_;
    bool haveDirectory_ = false;
    bool directoryIsNative_ = false;  // false: a drive unknown here, kept in drive form
    FileSelection::Directory directoryTaken_;

    // Per file, reused.
    const char16_t* name_ = u"";
    std::size_t nameLength_ = 0;
    FsFileDetails details_{};
    bool detailsKnown_ = false;
    std::string nativeName_;
    std::string nativePath_;
    std::u16string drivePath_;
    std::string hex_, hexOther_;
};

}  // namespace fscan
