// Services of the command-line host on Windows. Native paths are the drive
// form; as bytes they are UTF-8, an unpaired UTF-16 unit in its three-byte form.
#include "platform/hostsupport/hostsupport.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/utf.h"

namespace platform::hostsupport {

const bool kNativeIsDriveForm = true;
const char kNativeSeparator = '\\';
const char kProviderBesideExecutable[] = "provider_standard.dll";

namespace {

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Native text's rule: an unpaired surrogate in its three-byte form and back.
constexpr utf::BadInput kNativeText = utf::BadInput::keepSurrogates;

void appendBytes(const char16_t* units, std::size_t count, std::string& out) {
    utf::appendUtf8(units, count, out, kNativeText);
}

std::string bytesOf(const wchar_t* text) {
    std::string out;
    appendBytes(reinterpret_cast<const char16_t*>(text), std::wcslen(text), out);
    return out;
}

std::u16string fullPathOf(const std::u16string& path) {
    const DWORD needed = GetFullPathNameW(wide(path), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::u16string full(needed, u'\0');
    const DWORD n = GetFullPathNameW(wide(path), needed, reinterpret_cast<wchar_t*>(full.data()), nullptr);
    if (n == 0 || n >= needed) return {};
    full.resize(n);
    return full;
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n != 0 && text != nullptr ? bytesOf(text) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(bytesOf(list[i]));
    LocalFree(list);
    return arguments;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    utf::appendUtf16(text.data(), text.size(), out, kNativeText);
    return out;
}

void appendNativeName(const char16_t* units, std::size_t count, std::string& out) { appendBytes(units, count, out); }

// Windows names its drives itself: nothing is left out.
std::vector<std::string> droppedDriveEntries() { return {}; }
std::vector<std::string> mountsWithoutLetter() { return {}; }

bool drivePathToNative(const char16_t* drivePath, std::string& out) {
    out.clear();
    if (drivePath == nullptr) return false;
    std::size_t n = 0;
    while (drivePath[n] != 0) ++n;
    appendBytes(drivePath, n, out);
    return true;
}

PathKind pathKind(const std::string& nativePath) {
    const DWORD attributes = GetFileAttributesW(wide(toUtf16(nativePath)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::other;
    return PathKind::file;
}

PathKind entryKind(const std::string& nativePath) {
    const DWORD attributes = GetFileAttributesW(wide(toUtf16(nativePath)));
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::other;
    return PathKind::file;
}

bool directoryNames(const std::string& nativeDirectory, std::vector<std::string>& names) {
    names.clear();
    std::u16string pattern = toUtf16(nativeDirectory);
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data;
    const HANDLE found = FindFirstFileW(wide(pattern), &data);
    if (found == INVALID_HANDLE_VALUE) return false;
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        names.push_back(bytesOf(name));
    } while (FindNextFileW(found, &data) != 0);
    FindClose(found);
    return true;
}

std::vector<MountBelow> mountsBelow(const std::string&) { return {}; }

bool modificationTime(const std::string& nativePath, std::int64_t& seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(toUtf16(nativePath)), GetFileExInfoStandard, &data)) return false;
    const std::uint64_t units =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // 100-nanosecond units since 1601 to seconds since 1970.
    seconds = (static_cast<std::int64_t>(units) - 116444736000000000LL) / 10000000;
    return true;
}

bool currentDirectory(std::string& out, std::string& error) {
    const std::u16string full = fullPathOf(u".");
    if (full.empty()) {
        error = "cannot tell the current directory: " + systemMessage(GetLastError());
        return false;
    }
    out.clear();
    appendBytes(full.data(), full.size(), out);
    return true;
}

bool absolutePath(const std::string& nativePath, std::string& out, std::string& error) {
    const std::u16string full = fullPathOf(toUtf16(nativePath));
    if (full.empty()) {
        error = "cannot tell the absolute path: " + systemMessage(GetLastError());
        return false;
    }
    out.clear();
    appendBytes(full.data(), full.size(), out);
    return true;
}

bool nativeToDrivePath(const std::string& nativePath, DriveFormPath& out, std::string& error, bool) {
    const std::u16string full = fullPathOf(toUtf16(nativePath));
    if (full.empty()) {
        error = systemMessage(GetLastError());
        return false;
    }
    out.text = full;
    // A directory is named without its trailing separator, a root keeps it.
    while (out.text.size() > 3 && (out.text.back() == u'\\' || out.text.back() == u'/')) out.text.pop_back();
    std::string absolute;
    appendBytes(full.data(), full.size(), absolute);
    out.kind = full.find_first_of(u"*?") != std::u16string::npos ? PathKind::missing : pathKind(absolute);
    return true;
}

std::string executablePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            std::string out;
            appendBytes(path.data(), n, out);
            return out;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

void useCharacterTypesOfEnvironment() {
    // The user's locale; the C locale folds A to Z only.
    std::setlocale(LC_CTYPE, "");
}

bool isTerminal(Stream stream) {
    const HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

std::size_t terminalColumns(Stream stream) {
    const HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

unsigned processorsAvailable() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;
}

void useBinaryOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool writeOutput(const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
}

// The console's Ctrl-C and closing end the process as they always have.
void deferKillsDuringOutput() {}

// The Windows heap reserves no address space per thread.
void shareOneHeapArena() {}

namespace {

struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

unsigned __stdcall runThread(void* start) {
    const ThreadStart call = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    call.body(call.argument);
    return 0;
}

}  // namespace

bool startThread(std::size_t stackBytes, void (*body)(void*), void* argument, ThreadHandle& thread) {
    thread = ThreadHandle{};
    auto* start = new ThreadStart{body, argument};
    // The C runtime's own start, so that the thread may use it; the size is
    // what the stack reserves.
    const std::uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stackBytes), &runThread, start,
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        delete start;
        return false;
    }
    thread.system = handle;
    thread.started = true;
    return true;
}

void joinThread(ThreadHandle& thread) {
    if (!thread.started) return;
    const HANDLE handle = reinterpret_cast<HANDLE>(thread.system);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    thread = ThreadHandle{};
}

LibraryHandle loadLibrary(const std::string& nativePath, std::string& error) {
    // The library's own directory is searched for the libraries it needs.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExW(wide(toUtf16(nativePath)), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD lastError = GetLastError();
    SetErrorMode(previousMode);
    if (library == nullptr) error = systemMessage(lastError);
    return reinterpret_cast<LibraryHandle>(library);
}

void* librarySymbol(LibraryHandle library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool setEnvironment(const char* name, const std::string& value) {
    return _wputenv_s(wide(toUtf16(name)), wide(toUtf16(value))) == 0;
}

bool environment(const char* name, std::string& value) {
    const wchar_t* text = _wgetenv(wide(toUtf16(name)));
    if (text == nullptr) return false;
    value = bytesOf(text);
    return true;
}

std::FILE* openFile(const std::string& nativePath, const char* mode) {
    return _wfopen(wide(toUtf16(nativePath)), wide(toUtf16(mode)));
}

bool makePrivateDirectory(std::string& path, std::string& error) {
    wchar_t base[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) {
        error = systemMessage(GetLastError());
        return false;
    }
    const std::string directory = bytesOf(base);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = directory + "fscan-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(GetTickCount()) + "-" + std::to_string(attempt);
        if (CreateDirectoryW(wide(toUtf16(candidate)), nullptr) != 0) {
            path = candidate;
            return true;
        }
        const DWORD lastError = GetLastError();
        if (lastError != ERROR_ALREADY_EXISTS) {
            error = systemMessage(lastError);
            return false;
        }
    }
    error = "no free name";
    return false;
}

bool removeFile(const std::string& nativePath) { return DeleteFileW(wide(toUtf16(nativePath))) != 0; }

bool removeDirectory(const std::string& nativePath) { return RemoveDirectoryW(wide(toUtf16(nativePath))) != 0; }

std::string lastErrorText() { return std::strerror(errno); }

SettingsFile readSettingsFile(const std::string& nativePath, std::size_t limit, std::string& contents,
                              std::string& error) {
    contents.clear();
    const HANDLE file =
        CreateFileW(wide(toUtf16(nativePath)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD lastError = GetLastError();
        if (lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND) return SettingsFile::missing;
        error = systemMessage(lastError);
        return SettingsFile::refused;
    }
    SettingsFile result = SettingsFile::read;
    BY_HANDLE_FILE_INFORMATION information;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        error = "a pipe or a device, not a regular file";
        result = SettingsFile::refused;
    } else if (GetFileInformationByHandle(file, &information) == 0 || GetFileSizeEx(file, &size) == 0) {
        error = systemMessage(GetLastError());
        result = SettingsFile::refused;
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "a directory, not a regular file";
        result = SettingsFile::refused;
    } else if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
        error = "larger than " + std::to_string(limit) + " bytes";
        result = SettingsFile::refused;
    } else {
        char block[4096];
        for (;;) {
            DWORD n = 0;
            if (ReadFile(file, block, sizeof block, &n, nullptr) == 0) {
                error = systemMessage(GetLastError());
                result = SettingsFile::refused;
                break;
            }
            if (n == 0) break;
            contents.append(block, n);
            if (contents.size() > limit) {
                error = "larger than " + std::to_string(limit) + " bytes";
                result = SettingsFile::refused;
                break;
            }
        }
    }
    CloseHandle(file);
    if (result != SettingsFile::read) contents.clear();
    return result;
}

}  // namespace platform::hostsupport
