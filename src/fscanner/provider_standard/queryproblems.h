#pragma once
// The problem channel of one query (fscanner/fsproblems.h): at its start the
// file-system names of the keep list that no drive has, during its walks what
// each scan entry's walk could not do, and when they are over the query's
// paths that named nothing, each with why. Inactive (and costing nothing)
// where the host registered no function.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fscommon/scan/problems.h"
#include "provider_standard/queryplan.h"

class QueryProblems {
public:
    // `lists` and `plan` (made with notes when `report` is active) must
    // outlive it.
    QueryProblems(const fscommon::ProblemReport& report, const QueryLists& lists, const QueryPlan& plan);
    QueryProblems(const QueryProblems&) = delete;
    QueryProblems& operator=(const QueryProblems&) = delete;

    bool active() const { return report_.active(); }
    // Where the walk of the plan's entry `index` says what it could not do;
    // null when inactive.
    const fscommon::EntryProblems* entry(std::size_t index) const { return active() ? entries_[index].get() : nullptr; }

    // The names of the keep list that no drive has.
    void reportStart() const;
    // The query's paths that named nothing. `stoppedEarly`: the walks did not
    // all run to their end (the budget ran out, or a listing failed), so a
    // directory no walk met is not said to be out of reach.
    void reportEnd(bool stoppedEarly) const;

private:
    void reportPaths(const std::vector<FsPath>& paths, const fscommon::ResolutionNotes& notes, int list,
                     const std::vector<std::vector<std::size_t>>* places, bool stoppedEarly) const;
    bool leftOutOnPurpose(const fscommon::PathNote& note) const;

    fscommon::ProblemReport report_;
    const QueryLists& lists_;
    const QueryPlan& plan_;
    fscommon::WatchedDirectories watched_;
    std::vector<std::vector<std::size_t>> scanPlaces_;  // per scan path: its directories in watched_
    std::vector<std::u16string> entryPaths_;
    std::vector<std::unique_ptr<fscommon::EntryProblems>> entries_;
};
