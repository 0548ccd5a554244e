#pragma once
// The plan of one query: what its walks read, built once before the first of
// them and only read after. From the query's four lists, the machine's drives
// and the provider's settings it holds the kept drives, both resolutions, the
// scan list with each entry's drive group and the include and exclusion lists
// of its drive, the settings and the signature index. Building it calls no
// slot of the query and lists no directory, so it can be tested over fake
// drives alone; once built, the walks of one query, on one thread or
// several, can share it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fscanner/fsconfig.h"
#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"
#include "fscommon/drives/driveinfo.h"
#include "fscommon/paths/drivelists.h"
#include "fscommon/paths/pathhelper.h"
#include "fscommon/paths/resolutionnotes.h"
#include "fscommon/paths/walklists.h"
#include "fscommon/scan/signatureindex.h"

// The query's four lists (slots 7 to 10).
struct QueryLists {
    std::vector<FsPath> scanPaths;
    std::vector<FsPath> exclusionPaths;
    std::vector<FsString> fileSystemsToKeep;
    std::vector<FsString> fileSystemsToDrop;
};

// Copies of the query's four lists, asked in slot order.
QueryLists copyQueryLists(FsQuery& query);

// The provider's settings as a query reads them, once.
struct ProviderSettings {
    std::uint32_t columnMask = 0;
    const FsSignatureLists* signatureLists = nullptr;
    std::uint32_t digestRequest = 0;  // checksum request bits beside the column mask's (fsRequestDigests)
    bool keepsNotes = false;          // what each query path resolved to, for the problem channel
};

// What the walk of one scan entry takes from the query: the case flag and the
// filter text of its column set, then the case flag of the walk itself.
struct EntrySettings {
    std::uint8_t columnsCaseSensitive = 0;
    const char16_t* filterText = nullptr;
    std::uint8_t walkCaseSensitive = 0;
};

// Asks them in that order (slots 12, 11, 12).
EntrySettings askEntrySettings(FsQuery& query);

// How a scan entry is walked and traced: bit 2 of its drive's type makes it
// local; every other drive is remote or other, walked alike.
enum class DriveGroup { local, remoteAndOther };

class QueryPlan {
public:
    // The four outputs of one resolver call.
    struct Resolution {
        std::vector<fscommon::PathEntry> parents;
        std::vector<fscommon::PathEntry> patterns;
        std::vector<fscommon::PathEntry> excluded;
        std::vector<fscommon::PathEntry> unresolved;
    };

    // One scan entry: its path on its drive, its group, and the place of its
    // drive's include and exclusion lists in driveLists().
    struct Entry {
        fscommon::PathEntry entry;
        DriveGroup group;
        std::size_t lists;
    };

    // `allDrives`: every drive of the machine (buildDriveList with every type).
    QueryPlan(const QueryLists& lists, std::vector<fscommon::DriveInfo> allDrives, const ProviderSettings& settings);
    QueryPlan(const QueryPlan&) = delete;
    QueryPlan& operator=(const QueryPlan&) = delete;

    const std::vector<fscommon::DriveInfo>& allDrives() const { return allDrives_; }
    // The drives whose file system passes the keep and drop lists.
    const std::vector<fscommon::DriveInfo>& keptDrives() const { return keptDrives_; }
    const Resolution& scanResolution() const { return scan_; }
    const Resolution& exclusionResolution() const { return exclusion_; }
    // What each scan path and exclusion resolved to, by index, where the
    // settings asked for notes; else empty.
    const fscommon::ResolutionNotes& scanNotes() const { return scanNotes_; }
    const fscommon::ResolutionNotes& exclusionNotes() const { return exclusionNotes_; }
    // The roots of the drives the file-system lists left out.
    const std::vector<FsPath>& droppedRoots() const { return droppedRoots_; }

    // The scan entries, in the order they are walked.
    const std::vector<Entry>& entries() const { return entries_; }
    // One place per drive and group that an entry lies on.
    const std::vector<fscommon::DriveGroupLists::Lists>& driveLists() const { return driveLists_.drives(); }
    const fscommon::DriveGroupLists::Lists& listsOf(const Entry& entry) const {
        return driveLists_.drives()[entry.lists];
    }

    std::uint32_t columnMask() const { return settings_.columnMask; }
    const FsSignatureLists* signatureLists() const { return settings_.signatureLists; }
    // The digests every candidate file is read for beside the column mask's.
    std::uint32_t digestRequest() const { return settings_.digestRequest; }
    // The signature lists indexed, so that a file's test costs the same
    // whatever their length; null without signature lists.
    const fscommon::SignatureIndex* signatures() const { return signatures_.get(); }

private:
    ProviderSettings settings_;
    std::vector<fscommon::DriveInfo> allDrives_;
    std::vector<fscommon::DriveInfo> keptDrives_;
    Resolution scan_;
    Resolution exclusion_;
    fscommon::ResolutionNotes scanNotes_;
    fscommon::ResolutionNotes exclusionNotes_;
    std::vector<FsPath> droppedRoots_;
    std::vector<Entry> entries_;
    fscommon::DriveGroupLists driveLists_;
    std::unique_ptr<const fscommon::SignatureIndex> signatures_;
};

// The plan's drive lists in the form a walk tests them, compiled for one case
// rule of directories (directoryCaseSensitive of the query's flag): once per
// drive, shared by the walks of its entries, and only read once built. They
// borrow the plan's lists: the plan must outlive them. executeQuery compiles
// them for a rule at the first walk that asks for it; walks that share one
// case flag share one set.
class PlannedWalkLists {
public:
    PlannedWalkLists(const QueryPlan& plan, bool directoriesCaseSensitive);
    PlannedWalkLists(const PlannedWalkLists&) = delete;
    PlannedWalkLists& operator=(const PlannedWalkLists&) = delete;

    bool directoriesCaseSensitive() const { return directoriesCaseSensitive_; }
    // The lists of one of the plan's entries.
    const fscommon::WalkLists& of(const QueryPlan::Entry& entry) const { return *byDrive_[entry.lists]; }

private:
    bool directoriesCaseSensitive_;
    std::vector<std::unique_ptr<const fscommon::WalkLists>> byDrive_;
};

// The plan's lists compiled for the case rule a walk asks for, each rule once
// at its first need.
class WalkListsByRule {
public:
    explicit WalkListsByRule(const QueryPlan& plan) : plan_(plan) {}
    const PlannedWalkLists& forRule(bool directoriesCaseSensitive) {
        std::unique_ptr<PlannedWalkLists>& lists = byRule_[directoriesCaseSensitive ? 1 : 0];
        if (lists == nullptr) lists = std::make_unique<PlannedWalkLists>(plan_, directoriesCaseSensitive);
        return *lists;
    }

private:
    const QueryPlan& plan_;
    std::unique_ptr<PlannedWalkLists> byRule_[2];
};
