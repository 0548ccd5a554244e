/*
 * Runs a program with CreateProcessW and waits for it, its standard handles directed to NUL,
 * temporary files, a named file or a pipe without a reader. The helpers turn UTF-8 into wide
 * strings and build the two things Windows wants as single strings: the quoted command line and
 * the environment block. runProcess opens the handles first, starts the program only if all are
 * valid, reads the temporary files after it has ended and closes everything on one path.
 * PipedProcess does nothing here, and its start reports failure.
 */
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/testsupport/process.h"

namespace platform::testsupport {
namespace {

// The first call only measures and the second converts. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument quoted as the C runtime splits command lines.
void appendQuoted(const std::wstring& argument, std::wstring& line) {
    if (!line.empty()) line += L' ';
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are counted, not written, until the next character shows whether they need
    // doubling: they are special only in front of a quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote each backslash is doubled and one more escapes the quote, so one
        // backslash and a quote become three backslashes and a quote. Before other characters the
        // count stays as it is.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Windows ignores case in variable names, so a change to "path" must replace an inherited "PATH".
bool sameName(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

std::wstring environmentBlock(const ProcessOptions& options) {
    std::vector<std::wstring> entries;
    wchar_t* current = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings, ended by an empty one.
    for (const wchar_t* entry = current; *entry != 0; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        // The search starts at 1 because Windows keeps entries whose name begins with an equals
        // sign, such as =C:=C:\dir; from 0 their name would come out empty.
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& change : options.environment) replaced = replaced || sameName(wide(change.first), name);
        if (!replaced) entries.push_back(text);
    }
    FreeEnvironmentStringsW(current);
    for (const auto& change : options.environment) {
        if (change.second) entries.push_back(wide(change.first) + L"=" + wide(*change.second));
    }
    // Windows expects the block sorted by name without regard to case.
    std::sort(entries.begin(), entries.end(),
              [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    // A second null after the last entry's own marks the end of the block.
    block += L'\0';
    return block;
}

// GetTempFileNameW creates the file to reserve its name, and CREATE_ALWAYS then opens it over
// that. The handle is inheritable, so the child can write to it, and the file is deleted when its
// last handle closes.
HANDLE temporaryFile() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 || GetTempFileNameW(directory, L"fst", 0, name) == 0) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string readAll(HANDLE file) {
    std::string text;
    // The child wrote through an inherited handle that shares this file position, so it must go
    // back to the start first.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char block[65536];
    DWORD n = 0;
    while (ReadFile(file, block, sizeof block, &n, nullptr) && n > 0) text.append(block, n);
    return text;
}

}  // namespace

bool runProcess(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                ProcessResult& result) {
    result = ProcessResult{};
    if (options.removeWorkingDirectory) return false;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    const bool captureOutput = options.outputFile.empty() && !options.outputToClosedPipe;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (captureOutput) {
        output = temporaryFile();
    } else if (!options.outputToClosedPipe) {
        output = CreateFileW(wide(options.outputFile).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             0, nullptr);
    } else {
        HANDLE reading = INVALID_HANDLE_VALUE;
        if (CreatePipe(&reading, &output, &inherit, 0)) {
            // Closed before the program starts: the handle is inheritable, and a copy in the child
            // would count as a reader.
            CloseHandle(reading);
        } else {
            output = INVALID_HANDLE_VALUE;
        }
    }
    HANDLE errors = temporaryFile();
    bool started = false;
    if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE) {
        std::wstring line;
        appendQuoted(wide(program), line);
        for (const std::string& argument : arguments) appendQuoted(wide(argument), line);
        std::wstring environment = environmentBlock(options);
        const std::wstring directory = wide(options.workingDirectory);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        PROCESS_INFORMATION process{};
        // The command line is passed as a writable buffer because CreateProcessW may modify it.
        // Inheriting handles must be on for the three standard ones to reach the child, and the
        // flag tells Windows that the environment is wide.
        started = CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup,
                                 &process) != 0;
        if (started) {
            // Waiting without reading cannot block the program, since its captured output goes to
            // files.
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            // The unsigned code is stored as an int, so a crash status such as 0xC0000005 shows up
            // as -1073741819.
            if (GetExitCodeProcess(process.hProcess, &code)) result.exitCode = static_cast<int>(code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            if (captureOutput) result.output = readAll(output);
            result.errorOutput = readAll(errors);
        }
    }
    // Closing comes after the reading above, because it deletes the temporary files.
    for (HANDLE handle : {input, output, errors}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    return started;
}

// No signals to stop a program with here: nothing is started.
PipedProcess::~PipedProcess() = default;
bool PipedProcess::start(const std::string&, const std::vector<std::string>&, const ProcessOptions&, std::size_t) {
    return false;
}
bool PipedProcess::waitUntilPipeFull() { return false; }
bool PipedProcess::read(std::size_t, std::string&) { return false; }
void PipedProcess::readToEnd(std::string&) {}
bool PipedProcess::send(Signal) { return false; }
// The default End: exitCode -1 and no signal.
PipedProcess::End PipedProcess::wait() { return {}; }

}  // namespace platform::testsupport
