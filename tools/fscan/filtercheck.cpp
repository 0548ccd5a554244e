// The check builds the provider's column set over the filter, evaluates it
// once with every column at its initial value (which parses the text) and
// takes the parser's trace message on failure. Until the filter language is
// linked in, every filter is accepted here and the provider is the judge.
#include "filtercheck.h"

namespace fscan {

bool checkFilter(const std::u16string&, bool, std::string&) { return true; }

}  // namespace fscan
