/*
 * Turns the system's block of drive strings into DriveInfo records, filtered by a mask of type
 * bits. buildDriveList obtains the block in a self-freeing buffer and appendDrives walks it,
 * querying the volume only for drives that the mask admits. Pruning by file-system name and lookup
 * by drive text then work on such a list without asking the system again. The output lists are
 * appended to, so whatever the caller had in them stays.
 */
#include "fscommon/drives/drivehelper.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "host/cclogwrapper.h"
#include "platform/drivestrings.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr const char* kUnit = "src/fscanner/fscommon/drivehelper";
constexpr std::uint32_t kNameBufferLength = platform::kMaxPath;

// A buffer of wide characters on the text heap, given back on every way out.
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer() { zelm_free(units_); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Replaces the buffer with one of `length` characters. A text heap that
    // has run out is the standard allocation failure.
    char16_t* replace(std::uint32_t length) {
        zelm_free(units_);
        units_ = static_cast<char16_t*>(zelm_malloc(static_cast<std::size_t>(length) * sizeof(char16_t)));
        // The old block is already freed and units_ is null at this point, so the destructor that
        // runs after the throw cannot free the old block twice.
        if (units_ == nullptr) throw std::bad_alloc();
        return units_;
    }
    const char16_t* units() const { return units_; }

private:
    char16_t* units_ = nullptr;
};

}  // namespace

std::uint32_t driveTypeBit(std::uint32_t systemDriveType) {
    switch (systemDriveType) {
        case platform::kSystemDriveTypeRemovable: return kDriveBitRemovable;
        case platform::kSystemDriveTypeFixed: return kDriveBitFixed;
        case platform::kSystemDriveTypeRemote: return kDriveBitNetwork;
        case platform::kSystemDriveTypeCdrom: return kDriveBitCdrom;
        case platform::kSystemDriveTypeRamdisk: return kDriveBitRamdisk;
        // Zero shares no bit with any mask, so appendDrives skips such a drive even when asked for
        // kAllDrives.
        default: return 0;
    }
}

DriveHelper::DriveHelper() : log_(getCcLogFs()) {}

bool DriveHelper::buildDriveList(std::vector<DriveInfo>& drives, std::uint32_t typeMask) {
    TextBuffer buffer;
    const std::uint32_t length = platform::readDriveStrings([&](std::uint32_t needed) -> char16_t* {
        log_->traceMAX(__LINE__, kUnit, "buildDriveList",
                       "DriveHelper::buildDriveList - drivesBufferLen = %d (characters)\n", static_cast<int>(needed));
        if (needed == 0) return nullptr;  // the system reports no drive strings
        // The standard allocation failure, as everywhere in a query: an empty
        // drive list would pass for success.
        return buffer.replace(needed + 1);
    });
    // A length of zero leaves `drives` as it came, and the result is still true.
    if (length > 0) appendDrives(buffer.units(), length, drives, typeMask);
    return true;
}

void DriveHelper::appendDrives(const char16_t* strings, std::uint32_t length, std::vector<DriveInfo>& drives,
                               std::uint32_t typeMask) {
    std::uint32_t position = 0;
    // The block holds zero-terminated roots and ends at an empty one or at `length`, whichever
    // comes first. With `C:\`, 0, `D:\`, 0, 0 and length 8, position goes from 0 to 4 to 8, and
    // the loop stops after two drives.
    while (position < length && strings[position] != 0) {
        const char16_t* root = strings + position;
        std::uint32_t rootLength = 0;
        while (position + rootLength < length && root[rootLength] != 0) ++rootLength;
        // The step past the terminator must come before the type test: the `continue` below would
        // otherwise meet the same root again without end.
        position += rootLength + 1;

        log_->traceMAX(__LINE__, kUnit, "buildDriveList", "DriveHelper::buildDriveList - check for drive '%S'...\n",
                       root);
        const std::uint32_t bit = driveTypeBit(platform::getDriveType(root));
        // A mask of 6 admits fixed (2) and network (4) drives; for a CD-ROM, 8 & 6 is 0, and it is
        // passed over before its volume is queried.
        if ((bit & typeMask) == 0) continue;

        char16_t fileSystem[kNameBufferLength] = u"Unknown";
        char16_t volumeName[kNameBufferLength] = {};
        std::uint32_t serialNumber = 0, maxComponentLength = 0, flags = 0;
        if (!platform::getVolumeInformation(root, volumeName, kNameBufferLength, &serialNumber, &maxComponentLength,
                                            &flags, fileSystem, kNameBufferLength)) {
            log_->traceMAX(__LINE__, kUnit, "buildDriveList",
                           "DriveHelper::buildDriveList - GetVolumeInformation(...) failed!\n");
            // A failed call may have left something in the buffer, so it is wiped before the
            // default goes back in. The count of 8 is the seven letters and the terminator.
            std::fill(std::begin(fileSystem), std::end(fileSystem), char16_t{0});
            std::copy_n(u"Unknown", 8, fileSystem);
        }
        // The name is read below as zero-terminated text, so the last place is forced to zero even
        // if the name filled the buffer.
        fileSystem[kNameBufferLength - 1] = 0;
        log_->traceMAX(__LINE__, kUnit, "buildDriveList", "DriveHelper::buildDriveList - drive: %S (%S), %d\n", root,
                       fileSystem, static_cast<int>(bit));

        char16_t rootText[kNameBufferLength];
        // An overlong root is cut to one unit less than the buffer, which leaves room for the
        // terminator.
        const std::uint32_t copied = rootLength < kNameBufferLength ? rootLength : kNameBufferLength - 1;
        std::copy_n(root, copied, rootText);
        rootText[copied] = 0;
        // `C:\` is copied as 3 units and shortened to `C:`. The cut is made in the local copy, so
        // the system's block stays unchanged.
        if (copied > 0 && rootText[copied - 1] == u'\\') rootText[copied - 1] = 0;
        drives.emplace_back(rootText, fileSystem, bit);
    }
}

void DriveHelper::fileSystemDriveListPruning(const std::vector<DriveInfo>& drives, std::vector<DriveInfo>& kept,
                                             const std::vector<FsString>& keep, const std::vector<FsString>& drop) {
    for (const DriveInfo& drive : drives) {
        CpuThreshold::doIteration();
        // An empty keep list admits every file system and an empty drop list removes none. A name
        // found in both lists is dropped, since either condition alone excludes the drive.
        const bool notKept = !keep.empty() && !isInList(drive.fileSystem(), keep, false);
        const bool dropped = !drop.empty() && isInList(drive.fileSystem(), drop, false);
        if (notKept || dropped) {
            log_->traceMAX(__LINE__, kUnit, "fileSystemDriveListPruning",
                           "DriveHelper::fileSystemDriveListPruning - drive '%S' with '%S' fileSystem excluded!\n",
                           drive.root(), drive.fileSystem());
            continue;
        }
        kept.push_back(drive);
    }
}

int DriveHelper::findDrive(const std::vector<DriveInfo>& drives, const char16_t* text, bool caseSensitive) {
    if (text == nullptr || text[0] == 0) return -1;
    const std::size_t length = textLength(text);
    // Both `C` and `C:\` give -1 here. The empty text was turned away above, so length - 1 cannot
    // wrap around.
    if (text[length - 1] != u':') return -1;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const char16_t* root = drives[i].root();
        // An empty DriveInfo has a null root, and a root shorter than `text` cannot begin with it;
        // both are ruled out before the comparison of `length` units.
        if (root != nullptr && textLength(root) >= length && compareN(root, text, length, caseSensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace fscommon
