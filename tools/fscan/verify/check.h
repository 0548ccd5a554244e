#pragma once
// --check: each file a manifest names, read through the provider and its
// digests compared with the manifest's, said as md5sum -c says it:
// "NAME: OK", "NAME: FAILED", "NAME: FAILED open or read" (why on stderr
// before it), then md5sum's warnings on stderr, in its order: lines
// improperly formatted, files that could not be read, checksums that did
// not match. --quiet leaves out the OK lines.
//
// The files are found by their directories: each directory the manifest
// names is scanned without its subdirectories, and its files are matched
// with the manifest's names (on Windows in any case). A name is read as the
// native path it is, relative to the current directory; a directory on the
// way that is a link is followed, a file that is a link is read through.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "query/hostquery.h"
#include "verify/filesink.h"
#include "verify/manifest.h"

namespace fscan {

class ManifestCheck : public FileSink {
public:
    // Takes the manifests read; adds to `query` a scan path for each
    // directory they name that exists. The digests to request come from
    // digests().
    void prepare(std::vector<Manifest> manifests, HostQuery& query);
    std::uint32_t digests() const { return digests_; }
    // Whether any manifest had a line of its form.
    bool anyEntries() const;

    std::size_t directoryIndex(const std::u16string& driveDirectory) const override;
    // Says nothing of a file that could not be read: report() does, in its place.
    bool fileReported(std::size_t directory, std::u16string_view name, std::string_view shownPath,
                      const FsFileDetails& details, std::string& out) override;

    // After the query: a line for each entry in the manifests' order into
    // `out` (flushed before each message on `messages`), then the warnings.
    // Whether every entry was OK and every line well formed.
    bool report(std::string& out, void (*flush)(void*), void* context, std::FILE* messages, bool quiet) const;

private:
    enum : std::uint8_t { kUnseen = 0, kTaken, kOk, kMismatch, kUnreadable };
    struct Result {
        std::atomic<std::uint8_t> state{kUnseen};
        std::uint8_t kind = 0;
        std::int32_t readResult = 0;
        std::uint32_t flags = 0;
    };
    struct Target {
        std::size_t manifest;
        std::size_t entry;
        std::u16string name;    // drive form; folded where names are one in any case
        std::size_t directory;  // index in directoryTargets_, kNoDirectory: none known
        std::string reason;     // why it cannot be found, when no directory holds it
        std::string native;     // its absolute native path
    };

    std::vector<Manifest> manifests_;
    std::vector<Target> targets_;  // manifest order
    std::unique_ptr<Result[]> results_;
    std::unordered_map<std::u16string, std::size_t> directoryIndex_;  // drive form, folded where case is one
    std::vector<std::vector<std::size_t>> directoryTargets_;          // per directory, targets sorted by name
    std::uint32_t digests_ = 0;
};

}  // namespace fscan
