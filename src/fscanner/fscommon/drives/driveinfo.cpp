/*
 * Manages the two text copies that a drive owns. The constructor and copy assignment obtain them
 * through duplicateBoth, whose HeldText guard covers the moment when only one copy exists. Moves
 * transfer the pointers without allocating, which lets them be noexcept, and release returns the
 * texts when they are replaced or the drive is destroyed.
 */
#include "fscommon/drives/driveinfo.h"

namespace fscommon {

namespace {

// A text copy that goes back unless taken.
struct HeldText {
    char16_t* text;
    ~HeldText() { fsrecords::releaseText(text); }
    char16_t* take() {
        char16_t* taken = text;
        text = nullptr;
        return taken;
    }
};

// Copies of both texts, or neither when one is missing; on an allocation
// failure nothing stays allocated.
void duplicateBoth(const char16_t* root, const char16_t* fileSystem, char16_t*& rootCopy, char16_t*& fileSystemCopy) {
    rootCopy = nullptr;
    fileSystemCopy = nullptr;
    if (root == nullptr || fileSystem == nullptr) return;
    HeldText heldRoot{fsrecords::duplicateText(root)};
    // If this throws, heldRoot returns the first copy and both outputs are still null. The guard
    // lets go only afterwards, when nothing more can fail.
    fileSystemCopy = fsrecords::duplicateText(fileSystem);
    rootCopy = heldRoot.take();
}

}  // namespace

DriveInfo::DriveInfo(const char16_t* root, const char16_t* fileSystem, std::uint32_t type) : type_(type) {
    // A constructor that throws gets no destructor call, so duplicateBoth has to do its own
    // cleanup.
    duplicateBoth(root, fileSystem, root_, fileSystem_);
}

DriveInfo::DriveInfo(const DriveInfo& other) : DriveInfo(other.root_, other.fileSystem_, other.type_) {}

DriveInfo::DriveInfo(DriveInfo&& other) noexcept
    : root_(other.root_), fileSystem_(other.fileSystem_), type_(other.type_) {
    other.root_ = nullptr;
    other.fileSystem_ = nullptr;
}

DriveInfo& DriveInfo::operator=(const DriveInfo& other) {
    if (this == &other) return *this;
    char16_t* root = nullptr;
    char16_t* fileSystem = nullptr;
    // Copying before release() means that an allocation failure leaves this drive with its old
    // texts and type.
    duplicateBoth(other.root_, other.fileSystem_, root, fileSystem);
    release();
    root_ = root;
    fileSystem_ = fileSystem;
    type_ = other.type_;
    return *this;
}

DriveInfo& DriveInfo::operator=(DriveInfo&& other) noexcept {
    if (this == &other) return *this;
    release();
    root_ = other.root_;
    fileSystem_ = other.fileSystem_;
    type_ = other.type_;
    // Without these resets both drives would release the same texts.
    other.root_ = nullptr;
    other.fileSystem_ = nullptr;
    return *this;
}

DriveInfo::~DriveInfo() { release(); }

void DriveInfo::release() {
    fsrecords::releaseText(root_);
    fsrecords::releaseText(fileSystem_);
}

}  // namespace fscommon
