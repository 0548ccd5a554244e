// fscan: the command-line host of the provider (its scanning options come with
// the walker). `fscan --drives` shows the machine as the provider sees it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string toUtf8(const char16_t* text) {
    std::string out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate: a byte that is not UTF-8
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const char* driveTypeName(std::uint32_t type) {
    switch (type) {
        case platform::kDriveRemovable: return "removable";
        case platform::kDriveFixed: return "fixed";
        case platform::kDriveRemote: return "remote";
        case platform::kDriveCdrom: return "cdrom";
        case platform::kDriveRamdisk: return "ramdisk";
        default: return "unknown";
    }
}

// The drive strings, read again while drives appear between the two calls.
std::vector<char16_t> driveStrings() {
    std::uint32_t needed = platform::getLogicalDriveStrings(0, nullptr);
    for (int attempt = 0; attempt < 3 && needed > 0; ++attempt) {
        std::vector<char16_t> buffer(needed + 1, 0);
        const std::uint32_t written = platform::getLogicalDriveStrings(needed, buffer.data());
        if (written < needed) {
            buffer.resize(written + 1);
            buffer[written] = 0;
            return buffer;
        }
        needed = written;
    }
    return {0};
}

// One line per drive: letter, type, file system, native directory.
int printDrives() {
    const std::vector<char16_t> strings = driveStrings();
    for (std::size_t position = 0; position < strings.size() && strings[position] != 0;) {
        const char16_t* root = strings.data() + position;
        position += std::char_traits<char16_t>::length(root) + 1;
        char16_t fileSystem[platform::kMaxPath] = u"Unknown";
        if (!platform::getVolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                            platform::kMaxPath)) {
            std::memcpy(fileSystem, u"Unknown", sizeof u"Unknown");
        }
        char directory[4096];
        if (!platform::driveNativeDirectory(root, directory, sizeof directory)) directory[0] = 0;
        std::string letter = toUtf8(root);
        if (!letter.empty() && letter.back() == '\\') letter.pop_back();
        std::printf("%-3s %-9s %-10s %s\n", letter.c_str(), driveTypeName(platform::getDriveType(root)),
                    toUtf8(fileSystem).c_str(), directory);
    }
    return 0;
}

void printUsage() {
    std::printf(
        "usage: fscan [--version] [--drives]\n"
        "  --drives   list the drives: letter, type, file system, native directory\n"
        "  --version  print the version\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        printUsage();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--drives") == 0) return printDrives();
    std::printf("fscan %s\n", FSCAN_VERSION);
    return 0;
}
