/*
 * Builds the inputs of path tests from literals and flattens result lists into strings, one per
 * element in list order, so that a whole vector can be compared at once.
 */
#include "pathtesting.h"

#include "textconv.h"

using namespace fscommon;

DriveInfo fakeDrive(const char16_t* root, const char16_t* fileSystem, std::uint32_t type) {
    return DriveInfo(root, fileSystem, type);
}

PathEntry entryOn(const char16_t* text, std::uint8_t recursive, const DriveInfo& drive) {
    return PathEntry{FsPath(text, recursive), drive};
}

namespace {

// Null turns into "-" before toUtf8 is reached, so a missing text can be printed like a present
// one.
std::string utf8(const char16_t* text) { return text != nullptr ? toUtf8(text) : "-"; }

}  // namespace

std::vector<std::string> describe(const std::vector<PathEntry>& entries) {
    std::vector<std::string> out;
    for (const PathEntry& entry : entries) {
        out.push_back(utf8(entry.path.text()) + " " + std::to_string(entry.path.recursive()) + " " +
                      utf8(entry.drive.root()));
    }
    return out;
}

std::vector<std::string> describe(const std::vector<FsPath>& paths) {
    std::vector<std::string> out;
    for (const FsPath& path : paths) out.push_back(utf8(path.text()) + " " + std::to_string(path.recursive()));
    return out;
}
