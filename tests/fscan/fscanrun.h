#pragma once
// Runs the built fscan on a temporary tree, with the fake provider (which
// records the query it receives and reports scripted files) or the real one,
// and reads back what fscan printed.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testsupport/process.h"
#include "temptree.h"

namespace fscantest {

struct FscanRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

enum class Provider { fake, real, none };

// One line of the fake provider's record: its key and fields.
struct RecordLine {
    std::string key;
    std::vector<std::string> fields;
};

class FscanHarness {
public:
    FscanHarness();

    TempTree& tree() { return tree_; }
    const TempTree& tree() const { return tree_; }
    // The tree as drive T: where drives come from a table (Linux).
    std::string drives() const { return tree_.driveEntry(); }

    // Output nobody reads: a pipe whose reading end is closed (SIGPIPE ignored).
    static constexpr const char* kClosedPipe = "<closed pipe>";

    // Runs fscan with `arguments`. `cwd` empty: the tree's root. `outputFile`
    // empty: the output is captured; else the file it goes to, or kClosedPipe.
    FscanRun run(const std::vector<std::string>& arguments, const std::string& cwd = "",
                 Provider provider = Provider::fake,
                 std::vector<std::pair<std::string, std::optional<std::string>>> environment = {},
                 const std::string& outputFile = "") const;

    // Runs fscan in `cwd`, which is removed before fscan starts (Linux).
    FscanRun runInRemovedDirectory(const std::vector<std::string>& arguments, const std::string& cwd,
                                   Provider provider = Provider::fake) const;

    // The fake provider's script, one line a string.
    void script(const std::vector<std::string>& lines) const;
    // A scripted file line: directory and name in drive form.
    static std::string fileLine(const std::u16string& directory, const std::u16string& name, unsigned validMask = 0x1C3,
                                long long size = 0, unsigned attributes = 0, long long accessTime = 0,
                                long long creationTime = 0, long long modifyTime = 0, unsigned device = 0);

    bool recorded() const;
    void clearRecord() const;
    std::vector<RecordLine> record() const;
    // The fields of the record lines with `key`, in order.
    std::vector<std::vector<std::string>> recorded(const std::string& key) const;

private:
    FscanRun start(const std::vector<std::string>& arguments, platform::testsupport::ProcessOptions options,
                   Provider provider,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& environment) const;

    TempTree tree_;
    TempTree files_;  // record and script, outside the scanned tree
    std::string recordPath_;
    std::string scriptPath_;
};

// The fake provider's text escape and its reverse.
std::string escapeUnits(const std::u16string& text);
std::u16string unescapeUnits(const std::string& text);

// A path of the tree as fscan's native text (UTF-8 of the native path).
std::string nativeText(const std::filesystem::path& path);

// The bytes of drive-form text: UTF-8, an unpaired unit in its three-byte form.
std::string lenientUtf8(const std::u16string& units);

// A test of fscan over the harness's tree, with the tree's paths in the forms
// the tests compare.
class FscanFixture : public ::testing::Test {
protected:
    std::u16string drive(const std::string& relative = "") const { return h.tree().drivePath(relative); }
    // A directory of the tree in drive form, ending in a backslash.
    std::u16string directory(const std::string& relative = "") const {
        std::u16string text = drive(relative);
        if (text.empty() || text.back() != u'\\') text += u'\\';
        return text;
    }
    std::string native(const std::string& relative = "") const { return nativeText(h.tree().native(relative)); }

    FscanHarness h;
};

// JSON Lines: each object's members; strings as UTF-16 units, numbers as
// text, null as nullopt.
using JsonObject = std::map<std::string, std::optional<std::u16string>>;
std::vector<JsonObject> parseJsonLines(const std::string& text, std::string& error);
// fscan's json byte scheme: \udc80..\udcff stand for bytes, the rest is UTF-8.
std::string bytesOfJsonText(const std::u16string& units);

// csv: records of raw fields (quotes removed, doubled quotes undone).
std::vector<std::vector<std::string>> parseCsv(const std::string& text, std::string& error);
// fscan's csv byte scheme: %XX stands for the byte XX.
std::string bytesOfCsvText(const std::string& field);

// Lines of a text split at `separator`, the last one ended by it.
std::vector<std::string> splitRecords(const std::string& text, char separator);

}  // namespace fscantest
