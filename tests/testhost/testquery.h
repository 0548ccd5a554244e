/*
 * Declares a query whose setters chain and whose overrides log themselves before answering from
 * members. The returned pointers refer to this object, so it must outlive their use.
 */
#pragma once
// A host query with settable lists and texts, recording the slots the
// provider asks in the order it asks them.
#include <mutex>
#include <string>
#include <vector>

#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"

class TestQuery : public FsQuery {
public:
    TestQuery();

    TestQuery& scan(const std::u16string& path, bool recursive = true);
    TestQuery& exclude(const std::u16string& path, bool recursive = true);
    TestQuery& keepFileSystem(const std::u16string& name);
    TestQuery& dropFileSystem(const std::u16string& name);
    TestQuery& filter(const std::u16string& text);
    TestQuery& nullFilter();
    TestQuery& caseSensitiveMatching(bool on);
    TestQuery& cpuSetting(const std::string& text);

    const FsList<FsPath>* scanPaths() override;
    const FsList<FsPath>* excludedPaths() override;
    const FsList<FsString>* fileSystemsToKeep() override;
    const FsList<FsString>* fileSystemsToDrop() override;
    const char16_t* filterExpression() override;
    bool caseSensitive() override;
    const char* cpuThrottleSetting() override;

    // Slot numbers in the order they were called.
    std::vector<int> calls() const;

private:
    // Points the list at the vector's storage without copying the records.
    template <class T>
    static const FsList<T>* view(std::vector<T>& records, FsList<T>& list);
    void note(int slot);

    std::vector<FsPath> scanPaths_, excludedPaths_;
    std::vector<FsString> keep_, drop_;
    // These are members because the getters return their addresses, which must stay valid after
    // the call.
    FsList<FsPath> scanList_, excludedList_;
    FsList<FsString> keepList_, dropList_;
    // A query with no filter set returns this text rather than null.
    std::u16string filter_ = u"1";
    bool nullFilter_ = false;
    bool caseSensitive_ = false;
    std::string cpu_;
    // Guards calls_ alone; mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<int> calls_;
};
