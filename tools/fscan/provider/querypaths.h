#pragma once
// Which of the user's arguments each path of the query came from. The
// provider names a query path that names nothing by its list and its index in
// that list (fscanner/fsproblems.h); fscan built the lists, so it says the
// argument as the user wrote it, native or in query syntax, and leaves out
// the exclusions it added itself for --max-depth.
#include <string>
#include <vector>

#include "options/options.h"
#include "query/hostquery.h"

namespace fscan {

// A path or file-system name of the query as the user gave it.
struct QueryArgument {
    std::string text;       // as written; "." for the current directory fscan scans by default
    bool native = false;    // a native path (querybuilder.h), not query syntax
    bool recursive = true;  // false for --top and --exclude-top
};

class QueryPaths {
public:
    // The query's lists as buildQuery made them, each path with the PATH or
    // exclusion it came from (empty text for those fscan added itself:
    // mounts below a PATH, named files' patterns, depth limits), and the
    // kept file-system names of `options`.
    QueryPaths(const HostQuery& query, const Options& options);

    // The argument of a query path or kept file-system name by the provider's
    // list (kFsList*) and index, its text empty for fscan's own exclusions;
    // null for an index the query did not have.
    const QueryArgument* argument(int list, int index) const;

private:
    std::vector<QueryArgument> scanPaths_;
    std::vector<QueryArgument> exclusions_;
    std::vector<QueryArgument> keptFileSystems_;
};

}  // namespace fscan
