/*
 * Prints a table of the drives and passes on the host's complaints about them. The roots arrive as
 * one buffer of NUL-terminated strings closed by an empty one; each is looked up for its type,
 * file system and native directory. A lookup that fails leaves a placeholder or an empty column,
 * so the drive is still listed. The whole table is gathered first and written at once.
 */
#include "drives.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostsupport.h"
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

// The drive strings, read again while drives appear between the two calls.
std::vector<char16_t> driveStrings() {
    // With no buffer, the call only tells the size needed.
    std::uint32_t needed = platform::getLogicalDriveStrings(0, nullptr);
    for (int attempt = 0; attempt < 3 && needed > 0; ++attempt) {
        std::vector<char16_t> buffer(needed + 1, 0);
        const std::uint32_t written = platform::getLogicalDriveStrings(needed, buffer.data());
        // Less than the size offered means the list fitted. Otherwise the result is taken as the
        // new size and the call repeated, three times at most.
        if (written < needed) {
            buffer.resize(written + 1);
            // Closes the list for the loop in printDrives; if nothing was written, this alone
            // makes an empty list.
            buffer[written] = 0;
            return buffer;
        }
        needed = written;
    }
    return {0};
}

}  // namespace

bool printDrives(std::FILE* out) {
    const std::vector<char16_t> strings = driveStrings();
    std::string text;
    for (std::size_t position = 0; position < strings.size() && strings[position] != 0;) {
        const char16_t* root = strings.data() + position;
        // Steps over the string and its NUL: "C:\" at 0 puts the next root at 4.
        position += std::char_traits<char16_t>::length(root) + 1;
        char16_t fileSystem[platform::kMaxPath] = u"Unknown";
        if (!platform::getVolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                            platform::kMaxPath)) {
            // Written again because the failed call may have changed the buffer.
            std::memcpy(fileSystem, u"Unknown", sizeof u"Unknown");
        }
        char directory[4096];
        if (!platform::driveNativeDirectory(root, directory, sizeof directory)) directory[0] = 0;
        std::string letter = toUtf8(root);
        if (!letter.empty() && letter.back() == '\\') letter.pop_back();
        char line[4096 + 64];
        const int n = std::snprintf(line, sizeof line, "%-3s %-9s %-10s %s\n", letter.c_str(),
                                    driveTypeName(platform::getDriveType(root)), toUtf8(fileSystem).c_str(), directory);
        // snprintf returns the full length even when it cut the line, so the count is capped at
        // the 4159 characters the buffer can hold.
        if (n > 0) text.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
    }
    // Flushing here makes a late write error part of the result.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

void reportDriveTableProblems(std::FILE* err, bool mounts) {
    for (const std::string& message : platform::hostsupport::droppedDriveEntries()) {
        std::fprintf(err, "fscan: %s\n", message.c_str());
    }
    // Dropped entries are reported on every run, mounts without a letter only on request; main
    // asks for them with --drives.
    if (!mounts) return;
    for (const std::string& message : platform::hostsupport::mountsWithoutLetter()) {
        std::fprintf(err, "fscan: %s\n", message.c_str());
    }
}

}  // namespace fscan
