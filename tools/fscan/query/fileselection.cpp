#include "query/fileselection.h"

#include <cwctype>

#include "fscanner/fsfiledetails.h"

namespace fscan {
namespace {

std::uint32_t kindBit(std::uint32_t kind) {
    switch (kind) {
        case kFsFileKindRegular: return kKindRegular;
        case kFsFileKindLink: return kKindLink;
        case kFsFileKindFifo: return kKindFifo;
        case kFsFileKindSocket: return kKindSocket;
        case kFsFileKindCharacterDevice: return kKindCharDevice;
        case kFsFileKindBlockDevice: return kKindBlockDevice;
        default: return 0;  // unknown: no -t names it
    }
}

char16_t fold(char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); }

}  // namespace

FileSelection::FileSelection(const Options& options, std::vector<std::u16string> depthRoots, bool caseSensitive)
    : kinds_(options.kinds), since_(options.changedSince), before_(options.changedBefore),
      depthRoots_(std::move(depthRoots)), maxDepth_(options.maxDepth), caseSensitive_(caseSensitive) {
    for (std::u16string& root : depthRoots_) {
        if (root.empty() || root.back() != u'\\') root += u'\\';
    }
}

bool FileSelection::kindAccepted(std::uint32_t kind) const { return (kinds_ & kindBit(kind)) != 0; }

bool FileSelection::timeAccepted(std::int64_t modifyTime) const {
    if (since_ && modifyTime < *since_) return false;
    if (before_ && modifyTime >= *before_) return false;
    return true;
}

bool FileSelection::depthAccepted(const char16_t* directory) const {
    if (directory == nullptr) return false;
    for (const std::u16string& root : depthRoots_) {
        std::size_t i = 0;
        for (; i < root.size(); ++i) {
            const char16_t c = directory[i];
            if (c == 0) break;
            if (caseSensitive_ ? c != root[i] : fold(c) != fold(root[i])) break;
        }
        if (i < root.size()) continue;
        int depth = 1;
        for (const char16_t* p = directory + root.size(); *p != 0; ++p) depth += *p == u'\\' ? 1 : 0;
        if (depth <= maxDepth_) return true;
    }
    return false;
}

}  // namespace fscan
