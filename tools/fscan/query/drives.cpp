#include "query/drives.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/drivestrings.h"
#include "platform/hostsupport/hostsupport.h"
#include "platform/platform.h"
#include "platform/utf.h"

namespace fscan {
namespace {

std::string toUtf8(const char16_t* text) {
    std::string out;
    platform::utf::appendUtf8(text, std::char_traits<char16_t>::length(text), out, platform::utf::BadInput::replace);
    return out;
}

const char* driveTypeName(std::uint32_t type) {
    switch (type) {
        case platform::kSystemDriveTypeRemovable: return "removable";
        case platform::kSystemDriveTypeFixed: return "fixed";
        case platform::kSystemDriveTypeRemote: return "remote";
        case platform::kSystemDriveTypeCdrom: return "cdrom";
        case platform::kSystemDriveTypeRamdisk: return "ramdisk";
        default: return "unknown";
    }
}

}  // namespace

bool printDrives(std::FILE* out) {
    std::vector<char16_t> strings;
    // The callback is told the size needed and gives the buffer to fill. The vector owns it, one
    // unit longer than asked and zeroed, so the walk below finds an end.
    const std::uint32_t length = platform::readDriveStrings([&strings](std::uint32_t needed) {
        strings.assign(needed + 1, 0);
        return strings.data();
    });
    std::string text;
    // The roots follow each other, each ended by a zero, and an empty one ends the list. With
    // "C:\" and "D:\" the positions are 0 and 4, and the zero at 8 stops the loop.
    for (std::size_t position = 0; position < length && strings[position] != 0;) {
        const char16_t* root = strings.data() + position;
        position += std::char_traits<char16_t>::length(root) + 1;
        char16_t fileSystem[platform::kMaxPath] = u"Unknown";
        if (!platform::getVolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                            platform::kMaxPath)) {
            // Whatever a failed call left in the buffer is replaced; the size copied includes the
            // ending zero.
            std::memcpy(fileSystem, u"Unknown", sizeof u"Unknown");
        }
        char directory[4096];
        if (!platform::driveNativeDirectory(root, directory, sizeof directory)) directory[0] = 0;
        std::string letter = toUtf8(root);
        if (!letter.empty() && letter.back() == '\\') letter.pop_back();
        char line[4096 + 64];
        const int n = std::snprintf(line, sizeof line, "%-3s %-9s %-10s %s\n", letter.c_str(),
                                    driveTypeName(platform::getDriveType(root)), toUtf8(fileSystem).c_str(), directory);
        // snprintf returns the length the whole line would have had, so it is capped at the 4159
        // characters the buffer can hold beside its ending zero.
        if (n > 0) text.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    }
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

void reportDriveTableProblems(std::FILE* err, bool mounts) {
    for (const std::string& message : platform::hostsupport::droppedDriveEntries()) {
        std::fprintf(err, "fscan: %s\n", message.c_str());
    }
    if (!mounts) return;
    for (const std::string& message : platform::hostsupport::mountsWithoutLetter()) {
        std::fprintf(err, "fscan: %s\n", message.c_str());
    }
}

}  // namespace fscan
