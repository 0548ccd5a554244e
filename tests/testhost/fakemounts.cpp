/*
 * Turns a list of made-up mounts into mountinfo text and puts that text in a file named by an
 * environment variable. The scoped object saves FSCANNER_DRIVES, writes the file, then switches
 * the variables; its destructor undoes the switch but leaves the file.
 */
#include "fakemounts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/testsupport/testsupport.h"

namespace {

std::string escaped(const std::string& field) {
    std::string out;
    for (const char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char octal[8];
            // Three octal digits, so a space becomes \040 and a backslash \134. The cast keeps
            // bytes above 0x7F from turning negative.
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            out += octal;
        } else {
            out += c;
        }
    }
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

std::string mountInfoText(const std::vector<FakeMount>& mounts) {
    std::string text;
    int id = 20;
    for (const FakeMount& mount : mounts) {
        // Device 8:1, directory "/mnt/a b" and type ext4 give "20 1 8:1 / /mnt/a\040b rw,relatime
        // shared:1 - ext4 none rw".
        text += std::to_string(id++) + " 1 " + mount.device + " / " + escaped(mount.directory) +
                " rw,relatime shared:1 - " + mount.type + " " + escaped(mount.source) + " rw\n";
    }
    return text;
}

ScopedMountTable::ScopedMountTable(const std::string& file, const std::vector<FakeMount>& mounts) : file_(file) {
    const char* drives = std::getenv("FSCANNER_DRIVES");
    hadDrives_ = drives != nullptr;
    // Copied before the variable is unset, since the pointer from getenv may not survive that.
    if (hadDrives_) savedDrives_ = drives;
    writeFile(file_, mountInfoText(mounts));
    platform::testsupport::unsetEnvironment("FSCANNER_DRIVES");
    platform::testsupport::setEnvironment("FSCANNER_MOUNT_TABLE", file_.c_str());
}

ScopedMountTable::~ScopedMountTable() {
    platform::testsupport::unsetEnvironment("FSCANNER_MOUNT_TABLE");
    if (hadDrives_) platform::testsupport::setEnvironment("FSCANNER_DRIVES", savedDrives_.c_str());
}

void ScopedMountTable::rewrite(const std::vector<FakeMount>& mounts) const {
    const std::string aside = file_ + ".new";
    writeFile(aside, mountInfoText(mounts));
    // writeFile has closed its stream by now, so the renamed file is complete.
    std::filesystem::rename(aside, file_);
}
