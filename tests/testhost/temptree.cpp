/*
 * Builds a directory tree for a test under the system's temporary directory and describes it in
 * native form, in drive form and as a drive table entry. The entry from driveEntry is what
 * ScopedDrives puts into FSCANNER_DRIVES, so the tree must outlive the scan that uses it. The
 * destructors restore the setting and delete the tree.
 */
#include "temptree.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/testsupport/testsupport.h"
#include "textconv.h"

namespace fs = std::filesystem;

namespace {

fs::path freshDirectory() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path candidate =
            base / ("fscanner-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::error_code error;
        // create_directory returns false for a name that already exists, so a directory left by
        // another run is not reused. The counter separates trees within one process.
        if (fs::create_directory(candidate, error)) return candidate;
    }
}

void makeWritable(const fs::path& root) {
    std::error_code error;
    // The root comes first, or the iterator could not open it. In the loop a directory gets its
    // permissions before the next increment descends into it.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        // Changing permissions follows a link and would alter its target, which may lie outside
        // the tree.
        if (it->is_symlink(error)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

}  // namespace

TempTree::TempTree(char letter) : root_(freshDirectory()), letter_(letter) {}

TempTree::~TempTree() {
    // A test may have taken permissions away, and remove_all cannot empty a directory it may not
    // write to.
    makeWritable(root_);
    std::error_code error;
    fs::remove_all(root_, error);
}

fs::path TempTree::native(const std::string& relative) const {
    if (relative.empty()) return root_;
    // relative_path drops a leading slash: joining root_ with "/a" directly would discard root_.
    fs::path path = root_ / fs::path(relative).relative_path();
    return path.make_preferred();
}

void TempTree::makeDirectory(const std::string& relative) const { fs::create_directories(native(relative)); }

void TempTree::makeFile(const std::string& relative, const std::string& content) const {
    const fs::path path = native(relative);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::u16string TempTree::drivePath(const std::string& relative) const {
    std::u16string result;
    if (platform::testsupport::usesDriveTable()) {
        // With letter T, "a/b" becomes "T:\a\b" after the loop below, and an empty text gives
        // "T:\".
        result = std::u16string{static_cast<char16_t>(letter_), u':', u'\\'};
        result += toUtf16(relative);
    } else {
        result = native(relative).u16string();
    }
    for (auto& c : result) {
        if (c == u'/') c = u'\\';
    }
    return result;
}

std::string TempTree::driveEntry(const std::string& type, const std::string& fileSystem) const {
    std::string entry = std::string(1, letter_) + ":=" + root_.string();
    // The fields go by position, so a file system without a type needs "fixed" in front of it.
    if (!type.empty() || !fileSystem.empty()) entry += "," + (type.empty() ? std::string("fixed") : type);
    if (!fileSystem.empty()) entry += "," + fileSystem;
    return entry;
}

ScopedDrives::ScopedDrives(const std::string& value) {
    const char* old = std::getenv("FSCANNER_DRIVES");
    // Kept apart from the text so that an unset variable is not restored as an empty one.
    hadValue_ = old != nullptr;
    if (hadValue_) saved_ = old;
    platform::testsupport::setEnvironment("FSCANNER_DRIVES", value.c_str());
}

ScopedDrives::~ScopedDrives() {
    if (hadValue_) {
        platform::testsupport::setEnvironment("FSCANNER_DRIVES", saved_.c_str());
    } else {
        platform::testsupport::unsetEnvironment("FSCANNER_DRIVES");
    }
}
