#include "drives.h"

#include <algorithm>
#include <string>

#include "platform/hostsupport.h"
#include "platform/platform.h"

namespace fscan {
namespace {

const char* typeName(std::uint32_t driveType) {
    switch (driveType) {
        case platform::kDriveRemovable: return "removable";
        case platform::kDriveFixed: return "fixed";
        case platform::kDriveRemote: return "remote";
        case platform::kDriveCdrom: return "cdrom";
        case platform::kDriveRamdisk: return "ramdisk";
        case platform::kDriveNoRootDir: return "no-root";
        default: return "unknown";
    }
}

}  // namespace

bool printDrives(std::FILE* out) {
    const auto drives = platform::hostsupport::describeDrives();
    std::size_t fileSystemWidth = 4;
    for (const auto& drive : drives) fileSystemWidth = std::max(fileSystemWidth, drive.fileSystem.size());
    std::string text;
    for (const auto& drive : drives) {
        std::string fileSystem = drive.fileSystem.empty() ? "-" : drive.fileSystem;
        std::string type = typeName(drive.driveType);
        text += drive.letter;
        text += ":  ";
        text += type + std::string(10 - type.size(), ' ');
        text += fileSystem + std::string(fileSystemWidth + 2 - fileSystem.size(), ' ');
        text += drive.directory;
        text += '\n';
    }
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

}  // namespace fscan
