#pragma once
// Checks a filter before the walk: the provider parses the filter only when
// it looks at the first file, and reports a parse error only in its trace,
// so a filter that does not parse would give a silent empty result. fscan
// parses it first with the provider's own parser and says what it makes of
// it, in words, pointing at the place (caretline.h).
#include <string>
#include <vector>

namespace fscan {

struct FilterCheck {
    bool parses = true;
    // When it does not parse: why, the filter, and a caret under the first
    // character that could not be used (lines without "fscan: ").
    std::string error;
    // When it parses but reads oddly: one such text for each odd reading.
    std::vector<std::string> warnings;
};

FilterCheck checkFilter(const std::u16string& filter, bool caseSensitive);

}  // namespace fscan
