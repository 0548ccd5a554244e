#pragma once
// What the reporter hands over, instead of writing a record, to a run that
// compares the files with a manifest (--check, --audit). Called on the
// threads that walk, concurrently from several: a sink holds what it learns
// without a lock on the way of a file.
#include <cstddef>
#include <string>
#include <string_view>

#include "fscanner/fsfiledetails.h"

namespace fscan {

class FileSink {
public:
    static constexpr std::size_t kNoDirectory = static_cast<std::size_t>(-1);

    virtual ~FileSink() = default;

    // Once per directory whose files follow (drive form, ending in a
    // backslash): an index the sink gives back with each of its files.
    virtual std::size_t directoryIndex(const std::u16string& driveDirectory) const = 0;

    // One file of the directory: its name as the provider reports it, its
    // path as fscan shows it, what the provider hands over; lines for the
    // output are appended to `out` (whole records). False when the file's
    // digests could not be computed and the reporter is to say so (the sink
    // counted it).
    virtual bool fileReported(std::size_t directory, std::u16string_view name, std::string_view shownPath,
                              const FsFileDetails& details, std::string& out) = 0;
};

}  // namespace fscan
