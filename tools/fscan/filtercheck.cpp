// The check builds the provider's column set over the filter and evaluates it
// once with every column at its initial value, which parses the text; on
// failure the parser's first trace message is the answer.
#include "filtercheck.h"

#include "cclogwrapper/trace_capture.h"
#include "fscanner/fsconfig.h"
#include "fscommon/filter/columnset.h"
#include "fscommon/filter/filterexpression.h"

using fscommon::ColumnSet;

namespace fscan {

bool checkFilter(const std::u16string& filter, bool caseSensitive, std::string& message) {
    tracecapture::start(4);
    bool parsed;
    {
        ColumnSet columns(filter.c_str(), caseSensitive ? 1 : 0, FsConfig::kPlainColumns, nullptr);
        columns.verdict();
        parsed = columns.filter() != nullptr && !columns.filter()->parseFailed();
    }
    const std::vector<TraceRecord> records = tracecapture::stop();
    if (parsed) return true;
    message = "the filter does not parse";
    for (const TraceRecord& record : records) {
        if (record.source == "src/fscanner/fscommon/syntaxanalyzer") {
            message = record.message;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            break;
        }
    }
    return false;
}

}  // namespace fscan
