/*
 * Copies each file a query hands over, with the details the provider gives for it at that moment,
 * into a list that tests read afterwards.
 */
#include "recordingvisitor.h"

#include <algorithm>

int RecordingVisitor::visitFile(FsFileInfo* info) {
    VisitedFile file;
    file.path = info->path != nullptr ? info->path : u"";
    file.name = info->name != nullptr ? info->name : u"";
    file.attributes = info->attributes;
    file.size = info->size;
    file.device = info->device;
    file.accessTime = info->accessTime;
    file.creationTime = info->creationTime;
    file.modifyTime = info->modifyTime;
    file.validMask = info->validMask;
    // The size is filled in before the call that takes the struct. If that call fails, the details
    // go back to all zeros, so no half-filled record is kept.
    file.details.size = sizeof file.details;
    if (fsVisitedFileDetails(&file.details) != 0) file.details = FsFileDetails{};
    files_.push_back(std::move(file));
    return 0;
}

std::vector<std::u16string> RecordingVisitor::fullNames() const {
    std::vector<std::u16string> names;
    for (const auto& file : files_) names.push_back(file.fullName());
    return names;
}

std::vector<std::u16string> RecordingVisitor::sortedNames() const {
    std::vector<std::u16string> names;
    for (const auto& file : files_) names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}
