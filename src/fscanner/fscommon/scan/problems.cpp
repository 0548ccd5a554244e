/*
 * Turns what a walk could not do into problem records for the host's function, and remembers what
 * became of each directory the query named. Named directories are added first; afterwards the
 * walks mark them from any thread. The walk-side calls build a bounded path text on the stack,
 * mark the directory where its fate is decided, and hand the record over synchronously on the
 * calling thread. No lock is held here, so the host's function can be entered by several threads
 * at once.
 */
#include "fscommon/scan/problems.h"

#include <cstring>

#include "fscommon/text/texthelper.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

// Twice the path limit leaves room for a directory and a file name joined; longer text is cut to
// fit, not refused.
constexpr std::size_t kTextUnits = 2 * platform::kMaxPath;

// The length is tested first, so the indexing stays within a shorter text.
bool isDriveRoot(const char16_t* text, std::size_t length) {
    return length == 3 && text[1] == u':' && text[2] == u'\\';
}

// The key of a directory: its text, case folded where the file system folds it.
void keyOf(const char16_t* directory, std::size_t length, std::u16string& key) {
    key.assign(directory, length);
    if (platform::kPathsIgnoreCase) {
        for (char16_t& c : key) c = foldCase(c);
    }
}

}  // namespace

// Without a registered function this does nothing, so callers need no test of their own.
void ProblemReport::say(FsProblem& problem) const {
    if (function == nullptr) return;
    problem.size = sizeof problem;
    function(context, &problem);
}

FsProblem problemOf(std::uint32_t kind) {
    FsProblem problem{};
    problem.size = sizeof problem;
    problem.kind = kind;
    // Zero would read as the first place, so -1 stands for "not set".
    problem.list = -1;
    problem.index = -1;
    problem.entry = -1;
    return problem;
}

std::size_t directoryText(const char16_t* directory, std::size_t length, char16_t* out, std::size_t outSize) {
    // Keeps a unit for the terminator; outSize must be at least 1, or the subtraction wraps.
    if (length >= outSize) length = outSize - 1;
    std::memcpy(out, directory, length * sizeof(char16_t));
    // "C:\Temp\" goes from 8 units to 7, while "C:\" keeps its 3.
    if (length > 0 && out[length - 1] == u'\\' && !isDriveRoot(out, length)) --length;
    out[length] = 0;
    return length;
}

std::size_t WatchedDirectories::add(const char16_t* directory) {
    std::u16string key;
    // The text is keyed as given, whereas mark() drops a trailing backslash first: a directory
    // added with one, other than a drive root, would not be found again.
    keyOf(directory, textLength(directory), key);
    const auto found = places_.find(key);
    if (found != places_.end()) return found->second;
    if (count_ == capacity_) {
        const std::size_t capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        std::unique_ptr<Watched[]> grown(new Watched[capacity]);
        // The old records are not carried over, which loses nothing while no outcome has been
        // marked. Adding must therefore end before the walks start, also because growing frees the
        // array they would be marking. The 17th distinct directory grows it from 16 to 32.
        watched_.swap(grown);
        capacity_ = capacity;
    }
    places_.emplace(std::move(key), count_);
    return count_++;
}

void WatchedDirectories::mark(const char16_t* directory, std::size_t length, DirectoryOutcome outcome,
                              std::uint32_t error) {
    // Kept per thread so its buffer is reused from one directory to the next.
    thread_local std::u16string key;
    char16_t text[kTextUnits];
    keyOf(text, directoryText(directory, length, text, kTextUnits), key);
    // Looked up without a lock, which relies on the map no longer changing.
    const auto found = places_.find(key);
    if (found == places_.end()) return;
    Watched& watched = watched_[found->second];
    const auto value = static_cast<std::uint8_t>(outcome);
    const bool wins = outcome == DirectoryOutcome::opened || outcome == DirectoryOutcome::excluded;
    std::uint8_t before = watched.outcome.load();
    for (;;) {
        const auto current = static_cast<DirectoryOutcome>(before);
        const bool taken = current == DirectoryOutcome::opened || current == DirectoryOutcome::excluded;
        // "Missing" gives way to "opened" but not to "tooLong"; "opened" and "excluded" are final,
        // even against each other.
        if (taken || (current != DirectoryOutcome::none && !wins)) return;
        // A failed exchange reloads `before`, so the rule is judged again against what another
        // thread has just set.
        if (watched.outcome.compare_exchange_weak(before, value)) break;
    }
    // Stored apart from the outcome, so a reader should wait until the walks are over to get both.
    watched.error.store(error);
}

// `place` must come from add(); it is not range checked.
DirectoryOutcome WatchedDirectories::outcome(std::size_t place) const {
    return static_cast<DirectoryOutcome>(watched_[place].outcome.load());
}

std::uint32_t WatchedDirectories::error(std::size_t place) const { return watched_[place].error.load(); }

void EntryProblems::say(std::uint32_t kind, const char16_t* path, std::uint32_t error, int readResult) const {
    FsProblem problem = problemOf(kind);
    problem.error = error;
    problem.readResult = readResult;
    problem.entry = entry_;
    // Often points into the caller's stack buffer, so the text is good only until the host's
    // function returns.
    problem.path = path;
    problem.entryPath = entryPath_;
    report_.say(problem);
}

void EntryProblems::mark(const char16_t* directory, std::size_t length, DirectoryOutcome outcome,
                         std::uint32_t error) const {
    // With nothing watched, the cost of building a key is spared.
    if (watched_ != nullptr && !watched_->empty()) watched_->mark(directory, length, outcome, error);
}

void EntryProblems::notADirectory(const char16_t* directory) const {
    const std::size_t length = textLength(directory);
    mark(directory, length, DirectoryOutcome::notDirectory, 0);
    char16_t text[kTextUnits];
    directoryText(directory, length, text, kTextUnits);
    say(kFsProblemNotADirectory, text);
}

void EntryProblems::notOpened(const char16_t* directory, std::size_t length, std::uint32_t error, bool missing) const {
    // `missing` changes the outcome alone: the host gets the same kind of problem either way and
    // tells them apart by the error.
    mark(directory, length, missing ? DirectoryOutcome::missing : DirectoryOutcome::notOpened, error);
    char16_t text[kTextUnits];
    directoryText(directory, length, text, kTextUnits);
    say(kFsProblemDirectoryNotOpened, text, error);
}

// Marks nothing, so the directory's outcome stays as it was.
void EntryProblems::listingFailed(const char16_t* directory, std::size_t length, std::uint32_t error) const {
    char16_t text[kTextUnits];
    directoryText(directory, length, text, kTextUnits);
    say(kFsProblemListingFailed, text, error);
}

void EntryProblems::tooLong(const char16_t* directory, std::size_t length) const {
    mark(directory, length, DirectoryOutcome::tooLong, 0);
    char16_t text[kTextUnits];
    directoryText(directory, length, text, kTextUnits);
    say(kFsProblemPathTooLong, text);
}

// Here the joined path is too long, not the directory, so the directory is left unmarked.
void EntryProblems::tooLong(const char16_t* directory, std::size_t directoryLength, const char16_t* name) const {
    char16_t text[kTextUnits];
    std::size_t length = directoryText(directory, directoryLength, text, kTextUnits);
    // Puts back the separator directoryText() dropped; a drive root still has its own.
    if (length > 0 && text[length - 1] != u'\\' && length + 1 < kTextUnits) text[length++] = u'\\';
    const std::size_t nameLength = textLength(name);
    // "C:\Temp" and "a.txt" give 7 + 1 + 5 = 13 units, terminator at 13. A name that does not fit
    // is cut to leave room for that terminator.
    const std::size_t taken = length + nameLength < kTextUnits ? nameLength : kTextUnits - 1 - length;
    std::memcpy(text + length, name, taken * sizeof(char16_t));
    text[length + taken] = 0;
    say(kFsProblemPathTooLong, text);
}

void EntryProblems::fileNotRead(const char16_t* directory, std::size_t directoryLength, const char16_t* name,
                                int readResult, std::uint32_t error) const {
    char16_t text[kTextUnits];
    std::size_t length = directoryLength < kTextUnits ? directoryLength : kTextUnits - 1;
    std::memcpy(text, directory, length * sizeof(char16_t));
    if (length > 0 && text[length - 1] != u'\\' && length + 1 < kTextUnits) text[length++] = u'\\';
    const std::size_t nameLength = textLength(name);
    const std::size_t taken = length + nameLength < kTextUnits ? nameLength : kTextUnits - 1 - length;
    std::memcpy(text + length, name, taken * sizeof(char16_t));
    text[length + taken] = 0;
    // A file that changed while read was read, but gives no digest of one state of it.
    constexpr int kChanged = -3;
    if (readResult == kChanged) {
        say(kFsProblemFileChanged, text, 0, readResult);
    } else {
        // The system's reason where the file could not be opened.
        say(kFsProblemFileNotRead, text, readResult == -2 ? 0 : error, readResult);
    }
}

void EntryProblems::outOfTime() const { say(kFsProblemOutOfTime, entryPath_); }

// Tells the host nothing; it just records the outcome, replacing a failure marked earlier for the
// same directory.
void EntryProblems::opened(const char16_t* directory, std::size_t length) const {
    mark(directory, length, DirectoryOutcome::opened, 0);
}

void EntryProblems::excluded(const char16_t* directory, std::size_t length) const {
    mark(directory, length, DirectoryOutcome::excluded, 0);
}

}  // namespace fscommon
