/*
 * Holds the answers a test sets and hands them out through the query interface. The setters fill
 * vectors and texts and return the object for chaining; each getter records its slot number, then
 * returns a pointer into the object. Only the record of calls is locked, so set everything before
 * the query is in use.
 */
#include "testquery.h"

TestQuery::TestQuery() = default;

TestQuery& TestQuery::scan(const std::u16string& path, bool recursive) {
    scanPaths_.emplace_back(path.c_str(), recursive ? 1 : 0);
    return *this;
}
TestQuery& TestQuery::exclude(const std::u16string& path, bool recursive) {
    excludedPaths_.emplace_back(path.c_str(), recursive ? 1 : 0);
    return *this;
}
TestQuery& TestQuery::keepFileSystem(const std::u16string& name) {
    keep_.emplace_back(name.c_str());
    return *this;
}
TestQuery& TestQuery::dropFileSystem(const std::u16string& name) {
    drop_.emplace_back(name.c_str());
    return *this;
}
TestQuery& TestQuery::filter(const std::u16string& text) {
    filter_ = text;
    // The last call wins: setting a text cancels an earlier nullFilter().
    nullFilter_ = false;
    return *this;
}
TestQuery& TestQuery::nullFilter() {
    nullFilter_ = true;
    return *this;
}
TestQuery& TestQuery::caseSensitiveMatching(bool on) {
    caseSensitive_ = on;
    return *this;
}
TestQuery& TestQuery::cpuSetting(const std::string& text) {
    cpu_ = text;
    return *this;
}

template <class T>
const FsList<T>* TestQuery::view(std::vector<T>& records, FsList<T>& list) {
    // The pointers are taken afresh on each request, because adding a record may move the vector's
    // storage. They hold until the next addition. An empty vector gives first equal to last.
    list.first = records.data();
    list.last = records.data() + records.size();
    list.storageEnd = records.data() + records.capacity();
    return &list;
}

void TestQuery::note(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(slot);
}

const FsList<FsPath>* TestQuery::scanPaths() {
    note(7);
    return view(scanPaths_, scanList_);
}
const FsList<FsPath>* TestQuery::excludedPaths() {
    note(8);
    return view(excludedPaths_, excludedList_);
}
const FsList<FsString>* TestQuery::fileSystemsToKeep() {
    note(9);
    return view(keep_, keepList_);
}
const FsList<FsString>* TestQuery::fileSystemsToDrop() {
    note(10);
    return view(drop_, dropList_);
}
const char16_t* TestQuery::filterExpression() {
    note(11);
    // An empty filter still gives a valid pointer to an empty text; null comes only from
    // nullFilter().
    return nullFilter_ ? nullptr : filter_.c_str();
}
bool TestQuery::caseSensitive() {
    note(12);
    return caseSensitive_;
}
const char* TestQuery::cpuThrottleSetting() {
    note(21);
    return cpu_.c_str();
}

std::vector<int> TestQuery::calls() const {
    // Returns a copy made under the lock, so the caller can read it while further calls are
    // recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}
