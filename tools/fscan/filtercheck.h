#pragma once
// Checks a filter before the walk: the provider parses the filter only when
// it looks at the first file, and reports a parse error only in its trace,
// so a filter that does not parse would give a silent empty result.
#include <string>

namespace fscan {

// True when the filter parses; otherwise false with the parser's message.
bool checkFilter(const std::u16string& filter, bool caseSensitive, std::string& message);

}  // namespace fscan
