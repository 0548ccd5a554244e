#pragma once
// A visitor that keeps a copy of every file it receives.
#include <cstdint>
#include <string>
#include <vector>

#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsquery.h"

struct VisitedFile {
    std::u16string path;  // the directory, as the provider gives it
    std::u16string name;
    std::uint32_t attributes;
    std::int64_t size;
    std::uint32_t device;
    std::int64_t accessTime, creationTime, modifyTime;
    std::uint32_t validMask;
    FsFileDetails details{};  // what the provider said of it during the call

    std::u16string fullName() const { return path + name; }
};

class RecordingVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override;

    const std::vector<VisitedFile>& files() const { return files_; }
    // Full names (directory and name) in the order received.
    std::vector<std::u16string> fullNames() const;
    // Names alone, sorted.
    std::vector<std::u16string> sortedNames() const;

private:
    std::vector<VisitedFile> files_;
};
