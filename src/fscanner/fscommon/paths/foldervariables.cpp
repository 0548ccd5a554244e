// Folder variables: %CSIDL_...% names in query paths replaced by the special
// folders' current paths.
#include "fscommon/paths/pathhelper.h"
#include "fscommon/text/texthelper.h"
#include "host/base.h"
#include "platform/platform.h"

namespace fscommon {

namespace {

constexpr std::int32_t kShellFolder = 1;

struct FolderVariable {
    const char16_t* name;
    std::int32_t kind;
    std::uint32_t folderId;
};

// Searched in order; the search ends at the marker entry.
constexpr FolderVariable kFolderVariables[] = {
    {u"CSIDL_WINDOWS", kShellFolder, platform::kFolderWindows},
    {u"CSIDL_PROGRAM_FILES", kShellFolder, platform::kFolderProgramFiles},
    {u"CSIDL_SYSTEM", kShellFolder, platform::kFolderSystem},
    {u"CSIDL_COMMON_DESKTOPDIRECTORY", kShellFolder, platform::kFolderCommonDesktopDirectory},
    {u"CSIDL_COMMON_STARTMENU", kShellFolder, platform::kFolderCommonStartMenu},
    {u"CSIDL_COMMON_STARTUP", kShellFolder, platform::kFolderCommonStartup},
    {u"CSIDL_COMMON_PROGRAMS", kShellFolder, platform::kFolderCommonPrograms},
    {u"__LAST_ENTRY__", 0, 0},
};

bool isLastEntry(const FolderVariable& variable) {
    static constexpr char16_t kMarker[] = u"__LAST_ENTRY__";
    return fsrecords::sameText(variable.name, kMarker);
}

// The first variable whose name begins with name[0, length), case-sensitive.
const FolderVariable* findVariable(const char16_t* name, std::size_t length) {
    // A shortened name takes the first entry it fits: CSIDL_COMMON_START gives the start menu,
    // which stands before the startup folder. An empty name, from %%, fits the first entry.
    // Reordering the table can therefore change results.
    for (const FolderVariable& variable : kFolderVariables) {
        if (isLastEntry(variable)) return nullptr;
        std::size_t i = 0;
        while (i < length && variable.name[i] != 0 && variable.name[i] == name[i]) ++i;
        // A name longer than the variable's stops at the variable's terminator with i below
        // length, so it does not match.
        if (i == length) return &variable;
    }
    return nullptr;
}

// The position of the next % after `from`, or null.
const char16_t* nextPercent(const char16_t* from) {
    for (const char16_t* p = from; *p != 0; ++p) {
        if (*p == u'%') return p;
    }
    return nullptr;
}

// Appends text[0, count) to the destination while the result still fits.
class Output {
public:
    Output(char16_t* destination, std::size_t size) : destination_(destination), size_(size) {}

    // False once the result no longer fits `size` characters with the terminator.
    bool append(const char16_t* text, std::size_t count) {
        // The length grows even when the piece is refused, so fits() stays false afterwards. With
        // size 4, three single characters are stored; the fourth makes the length 4 and is
        // refused, leaving index 3 for the terminator.
        length_ += count;
        if (length_ >= size_) return false;
        for (std::size_t i = 0; i < count; ++i) destination_[written_++] = text[i];
        return true;
    }
    bool fits() const { return length_ + 1 <= size_; }
    // written_ stays below size_ as long as size_ is not zero, which the caller checks first.
    void terminate() { destination_[written_] = 0; }

private:
    char16_t* destination_;
    std::size_t size_;
    std::size_t length_ = 0;
    std::size_t written_ = 0;
};

}  // namespace

// The buffer must hold kPathBufferLength units, because its last one is set to zero whether or not
// the call succeeded.
std::int32_t getFolderPath(std::uint32_t folderId, char16_t* buffer) {
    if (buffer == nullptr) return platform::kResultFail;
    const std::int32_t status = platform::getFolderPath(folderId, buffer);
    buffer[kPathBufferLength - 1] = 0;
    return status;
}

// Returns 0 on success, -1 for bad arguments, an overlong name or a folder that cannot be had, and
// -2 when the result does not fit. Except for bad arguments, the destination then holds the
// terminated text built so far.
int PathHelper::expandFolderVariables(const char16_t* source, char16_t* destination, std::size_t size) {
    if (source == nullptr || destination == nullptr || size == 0) return -1;
    Output out(destination, size);
    int result = 0;
    for (std::size_t position = 0; source[position] != 0; ++position) {
        if (position % static_cast<std::size_t>(CPU_THROTTLE_ITERATION_FACTOR_SMALL) == 0) {
            CpuThreshold::doIteration();
        }
        const char16_t* here = source + position;
        // A % with no partner after it is copied like any other character.
        const char16_t* closing = *here == u'%' ? nextPercent(here + 1) : nullptr;
        if (closing == nullptr) {
            if (!out.append(here, 1)) break;
            continue;
        }
        const char16_t* name = here + 1;
        const std::size_t nameLength = static_cast<std::size_t>(closing - name);
        // Moves to the closing %, which the loop's increment then steps over, so it cannot open
        // another name. In %x%CSIDL_WINDOWS% the first pair is %x%, and the rest is copied as
        // plain text.
        position = static_cast<std::size_t>(closing - source);
        if (nameLength >= kPathBufferLength) {
            result = -1;
            break;
        }
        const FolderVariable* variable = findVariable(name, nameLength);
        if (variable == nullptr) {
            // The 2 counts both percent signs, so an unknown name is copied unchanged with them.
            if (!out.append(here, nameLength + 2)) break;
            continue;
        }
        char16_t folder[kPathBufferLength] = {};
        if (variable->kind != kShellFolder || getFolderPath(variable->folderId, folder) < 0) {
            result = -1;
            break;
        }
        // The folder text goes straight to the output and is not searched for further variables.
        if (!out.append(folder, textLength(folder))) break;
    }
    out.terminate();
    // A -1 is not hidden by -2, since the loop ends at the first piece that does not fit.
    return out.fits() ? result : -2;
}

}  // namespace fscommon
