/*
 * Owns two heap texts, a root and a file-system name, beside a plain type number. Copying
 * duplicates both texts, moving hands the pointers over, and release gives them back before an
 * assignment replaces them and at destruction.
 */
#include "fscommon/driveinfo.h"

DriveInfo::DriveInfo(const char16_t* root, const char16_t* fileSystem, std::uint32_t type) : type_(type) {
    // One null text is enough for neither to be copied, while the type is stored regardless.
    if (root != nullptr && fileSystem != nullptr) {
        root_ = fsrecords::duplicateText(root);
        fileSystem_ = fsrecords::duplicateText(fileSystem);
    }
}

DriveInfo::DriveInfo(const DriveInfo& other) : DriveInfo(other.root_, other.fileSystem_, other.type_) {}

DriveInfo::DriveInfo(DriveInfo&& other) noexcept
    : root_(other.root_), fileSystem_(other.fileSystem_), type_(other.type_) {
    // The source's destructor still runs, so it must stop pointing at texts that now belong here.
    other.root_ = nullptr;
    other.fileSystem_ = nullptr;
}

DriveInfo& DriveInfo::operator=(const DriveInfo& other) {
    if (this == &other) return *this;
    release();
    if (other.root_ != nullptr && other.fileSystem_ != nullptr) {
        root_ = fsrecords::duplicateText(other.root_);
        fileSystem_ = fsrecords::duplicateText(other.fileSystem_);
    }
    type_ = other.type_;
    return *this;
}

DriveInfo& DriveInfo::operator=(DriveInfo&& other) noexcept {
    if (this == &other) return *this;
    release();
    root_ = other.root_;
    fileSystem_ = other.fileSystem_;
    type_ = other.type_;
    other.root_ = nullptr;
    other.fileSystem_ = nullptr;
    return *this;
}

DriveInfo::~DriveInfo() { release(); }

void DriveInfo::release() {
    fsrecords::releaseText(root_);
    fsrecords::releaseText(fileSystem_);
}
