#pragma once
// fscan's visitor: writes every file the provider reports in the chosen
// format, or only counts them.
//
// Fields of json and csv: path (native), drivePath (as the provider reports
// it), name (native), size, attributes, accessTime, creationTime, modifyTime
// (seconds since 1970) and device (drive index, A = 0). A number the provider
// left unset is null in json and empty in csv; device, which the provider
// fills only on demand, is then taken from the drive letter.
#include <cstdint>
#include <string>

#include "fscanner/fsfileinfo.h"
#include "fscanner/fsquery.h"
#include "options.h"
#include "outputbuffer.h"
#include "progress.h"
#include "scanproblems.h"

namespace fscan {

class Reporter : public FsFileVisitor {
public:
    // `problems` (may be null) learns the directory of each file.
    Reporter(const Options& options, OutputBuffer& output, Progress* progress, ScanProblems* problems);

    // Writes one file. When the output cannot be written fscan ends there,
    // with its message and status 74: the provider cannot be asked to stop.
    int visitFile(FsFileInfo* info) override;

    // The csv header; the count for --count.
    void begin();
    void finish();
    std::uint64_t reported() const { return reported_; }
    // Adds files that other reporters of the same run wrote (for --count).
    void countAlso(std::uint64_t files) { reported_ += files; }

private:
    void enterDirectory(const char16_t* directory);
    void writeText();
    void writeJson(const FsFileInfo& info);
    void writeCsv(const FsFileInfo& info);
    void appendPathField(bool json);
    void appendNameField(bool json);
    [[noreturn]] void endOnFailedOutput();

    OutputFormat format_;
    bool print0_;
    bool countOnly_;
    OutputBuffer& output_;
    Progress* progress_;
    ScanProblems* problems_;
    std::uint64_t reported_ = 0;
    bool warnedUnknownDrive_ = false;

    // The directory of the last file and its native form, kept while files
    // of one directory follow each other.
    std::u16string directory_;
    std::string nativeDirectory_;
    bool haveDirectory_ = false;
    bool directoryIsNative_ = false;  // false: a drive unknown here, kept in drive form

    // Per file, reused.
    const char16_t* name_ = u"";
    std::size_t nameLength_ = 0;
    std::string nativeName_;
    std::string nativePath_;
    std::u16string drivePath_;
};

}  // namespace fscan
