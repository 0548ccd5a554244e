#pragma once
// Checks a filter before the walk: the provider parses the filter only when
// it looks at the first file, and reports a parse error only in its trace,
// so a filter that does not parse would give a silent empty result. fscan
// asks the provider library it loads (fsCheckFilter) whether the filter
// parses, and where and why not, and says so in words, pointing at the place
// (caretline.h); the odd readings of a filter that parses come from the
// provider's parser that fscan links, which also decides where the library
// has no filter check.
#include <string>
#include <vector>

#include "fscanner/fsfiltercheck.h"

namespace fscan {

struct FilterCheck {
    bool parses = true;
    // When it does not parse: why, the filter, and a caret under the first
    // character that could not be used (lines without "fscan: ").
    std::string error;
    // When it parses but reads oddly: one such text for each odd reading.
    std::vector<std::string> warnings;
};

// `providerCheck` is the library's fsCheckFilter, or null.
FilterCheck checkFilter(const std::u16string& filter, bool caseSensitive, FsCheckFilterFunction providerCheck);

}  // namespace fscan
