/*
 * Holds the path, exclusion and file system lists of one query and lends them to the provider
 * without copying the records. The add, keep and drop methods append to vectors; the getters then
 * describe each vector through an FsList member that viewOf refills on every call.
 */
#include "query/hostquery.h"

namespace fscan {
namespace {

// The host's list layout over a vector: begin, end, end of storage.
template <class T>
const FsList<T>* viewOf(std::vector<T>& records, FsList<T>& list) {
    // The pointers go straight into the vector, so adding a record after this call can leave them
    // dangling: fill the query before handing out its lists.
    list.first = records.data();
    list.last = records.data() + records.size();
    list.storageEnd = records.data() + records.capacity();
    return &list;
}

}  // namespace

void HostQuery::addScanPath(const std::u16string& text, bool recursive, PathOrigin origin) {
    scanPaths_.emplace_back(text.c_str(), static_cast<std::uint8_t>(recursive ? 1 : 0));
    // Pushed together with the path, so that one index serves both vectors.
    scanOrigins_.push_back(std::move(origin));
}

void HostQuery::addExclusion(const std::u16string& text, bool recursive, PathOrigin origin) {
    exclusions_.emplace_back(text.c_str(), static_cast<std::uint8_t>(recursive ? 1 : 0));
    exclusionOrigins_.push_back(std::move(origin));
}

void HostQuery::keepFileSystem(const std::u16string& name) { keep_.emplace_back(name.c_str()); }

void HostQuery::dropFileSystem(const std::u16string& name) { drop_.emplace_back(name.c_str()); }

const FsList<FsPath>* HostQuery::scanPaths() { return viewOf(scanPaths_, scanList_); }
const FsList<FsPath>* HostQuery::excludedPaths() { return viewOf(exclusions_, exclusionList_); }
const FsList<FsString>* HostQuery::fileSystemsToKeep() { return viewOf(keep_, keepList_); }
const FsList<FsString>* HostQuery::fileSystemsToDrop() { return viewOf(drop_, dropList_); }

}  // namespace fscan
