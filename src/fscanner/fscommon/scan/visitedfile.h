#pragma once
// The file the walker hands to the host's visitor, as far as FsFileInfo does
// not carry it: its digests and how reading it went, and its kind. The walker
// names it for the calling thread just before the visitor call and takes it
// back after, so a host may ask for it during that call on the thread it
// runs on, whatever other threads walk meanwhile.
#include <cstdint>

#include "fscommon/scan/filechecksums.h"
#include "platform/platform.h"

namespace fscommon {

struct VisitedFile {
    const FileChecksums* checksums;  // its request bits say what was computed
    int checksumResult;              // computeChecksums' result; 0 when nothing was requested
    platform::NodeKind kind;
};

// Names `file` as the calling thread's visited file while it lives; the one
// named before (a walk this one runs inside) comes back after.
class VisitedFileScope {
public:
    explicit VisitedFileScope(const VisitedFile& file);
    ~VisitedFileScope();
    VisitedFileScope(const VisitedFileScope&) = delete;
    VisitedFileScope& operator=(const VisitedFileScope&) = delete;

private:
    const VisitedFile* previous_;
};

// The calling thread's visited file; null outside a visitor call.
const VisitedFile* visitedFile();

// A listing's kind as the host's file kinds give it (kFsFileKind*).
std::uint32_t fileKindOf(platform::NodeKind kind);

}  // namespace fscommon
