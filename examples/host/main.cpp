// A host of the file-system scanning provider: loads the provider library,
// runs one query over the path given (a drive-form query path such as
// C:\Users or $local::?:\*.log, with its subdirectories) and prints the path
// of each file the provider reports, one a line, as UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "fscanner/fsfileinfo.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fsproviderinfo.h"
#include "fscanner/fsquery.h"
#include "fscanner/fsrecords.h"

#ifdef _WIN32
#include <windows.h>
static void* openLibrary(const char* path) { return LoadLibraryA(path); }
static void* symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
#include <dlfcn.h>
static void* openLibrary(const char* path) { return dlopen(path, RTLD_NOW); }
static void* symbol(void* library, const char* name) { return dlsym(library, name); }
#endif

namespace {

// UTF-8 to the provider's UTF-16 and back (an unpaired surrogate is written as U+FFFD).
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) code = (code << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        if (code >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

void appendUtf8(const char16_t* text, std::string& out) {
    for (std::size_t i = 0; text != nullptr && text[i] != 0; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}

// The host's query: one scan path with its subdirectories, nothing left out,
// every file system, the filter that takes every file, no throttling.
class Query : public FsQuery {
public:
    explicit Query(const std::u16string& path) : paths_{FsPath(path.c_str(), 1)} {}

    const FsList<FsPath>* scanPaths() override { return listOf(paths_, scanList_); }
    const FsList<FsPath>* excludedPaths() override { return &noPaths_; }
    const FsList<FsString>* fileSystemsToKeep() override { return &noNames_; }
    const FsList<FsString>* fileSystemsToDrop() override { return &noNames_; }
    const char16_t* filterExpression() override { return u"1"; }
    bool caseSensitive() override { return false; }
    const char* cpuThrottleSetting() override { return ""; }

private:
    template <class T>
    static const FsList<T>* listOf(std::vector<T>& records, FsList<T>& list) {
        list.first = records.data();
        list.last = records.data() + records.size();
        list.storageEnd = list.last;
        return &list;
    }
    std::vector<FsPath> paths_;
    FsList<FsPath> scanList_, noPaths_;
    FsList<FsString> noNames_;
};

// Prints each reported file: its directory (ending in a backslash) and name.
class Printer : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override {
        line_.clear();
        appendUtf8(info->path, line_);
        appendUtf8(info->name, line_);
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stdout);
        return 0;
    }

private:
    std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fscanner_host PATH (a drive-form query path, such as C:\\Users)\n");
        return 64;
    }
    void* library = openLibrary(PROVIDER_LIBRARY);
    auto create = library ? reinterpret_cast<FsCreateProviderFunction>(symbol(library, "createProvider")) : nullptr;
    if (create == nullptr) {
        std::fprintf(stderr, "fscanner_host: cannot load the provider %s\n", PROVIDER_LIBRARY);
        return 70;
    }
    // Older libraries lack it: an extension beside the interface.
    auto version = reinterpret_cast<FsProviderInfoFunction>(symbol(library, "fsProviderVersion"));
    std::fprintf(stderr, "provider %s\n", version ? version() : "(version unknown)");

    FsProvider* provider = create(nullptr);
    if (provider == nullptr) return 70;
    Query query(toUtf16(argv[1]));
    Printer printer;
    const int result = provider->executeQuery(&printer, &query, nullptr, 60000);
    delete provider;
    return result;  // 0 done, 1 a listing failed, 2 out of time
}
