#include "fscommon/scan/visitedfile.h"

#include "fscanner/fsfiledetails.h"

namespace fscommon {
namespace {

// A plain pointer: a thread-local object with a destructor is not safe in a
// Windows library built by mingw-w64.
thread_local const VisitedFile* tVisitedFile = nullptr;

}  // namespace

VisitedFileScope::VisitedFileScope(const VisitedFile& file) : previous_(tVisitedFile) { tVisitedFile = &file; }

VisitedFileScope::~VisitedFileScope() { tVisitedFile = previous_; }

const VisitedFile* visitedFile() { return tVisitedFile; }

std::uint32_t fileKindOf(platform::NodeKind kind) {
    switch (kind) {
        case platform::NodeKind::regular: return kFsFileKindRegular;
        case platform::NodeKind::link: return kFsFileKindLink;
        case platform::NodeKind::fifo: return kFsFileKindFifo;
        case platform::NodeKind::socket: return kFsFileKindSocket;
        case platform::NodeKind::characterDevice: return kFsFileKindCharacterDevice;
        case platform::NodeKind::blockDevice: return kFsFileKindBlockDevice;
        case platform::NodeKind::directory:
        case platform::NodeKind::unknown: break;
    }
    return kFsFileKindUnknown;
}

}  // namespace fscommon
