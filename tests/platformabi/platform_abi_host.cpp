// A host of the Windows platform's C++ ABI, built as such a host is (clang for
// *-pc-windows-msvc, no exceptions, no run-time type information, no C
// runtime: only kernel32 and the provider's import library). It loads
// provider_standard.dll and checks, on x64 or x86 as built:
// - createProvider by its undecorated name;
// - each FsProvider slot by its effect, called by number through the table;
// - a query through an FsQuery and an FsFileVisitor laid out by hand with the
//   slot numbers of the contract, and again through classes derived from the
//   public headers: the files of a small tree and their FsFileInfo fields,
//   read at their offsets;
// - signature lists through configure;
// - destruction through slot 0, with and without freeing;
// - FsProvider's exports under the platform's decorated names, linked through
//   an import library: a host class derived from FsProvider, made, copied,
//   assigned and destroyed, and the dispatch table the constructor installs;
// - the extensions of fscanner/fsfiledetails.h by their undecorated names: a
//   SHA-256 request, the visited file's digests and kind during the visitor
//   call, and the walks' totals.
// - the library's version and digest kernels, by their undecorated names and
//   through the import library;
// - the shared query, by its undecorated names and through the import
//   library, run on this thread;
// - the filter check, by its undecorated name and through the import library;
// - every slot and extension again with the stack at each alignment a caller
//   may give (on x86: 0, 4, 8 and 12 modulo 16 at the call; x64 has one),
//   every digest requested and each digest kernel selected in turn, the SSE2
//   MD5 lanes among them, including the calls the host makes into the
//   library from inside its visitor; the digests must be the same in every
//   round.
// It links through the import library the build ships for the platform's
// linker. It prints one line per check and exits with the number that failed.
#include <stddef.h>
#include <stdint.h>

#include "fscanner/fsconfig.h"
#include "fscanner/fsfiledetails.h"
#include "fscanner/fsfileinfo.h"
#include "fscanner/fsfiltercheck.h"
#include "fscanner/fsproblems.h"
#include "fscanner/fsprovider.h"
#include "fscanner/fsproviderinfo.h"
#include "fscanner/fsquery.h"
#include "fscanner/fsselection.h"
#include "fscanner/fssharedquery.h"

// ---- The few system calls the host makes (kernel32), declared here: no SDK.

extern "C" {
using Handle = void*;
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, uint32_t size, uint32_t* written,
                                              void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);
__declspec(dllimport) Handle __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall GetProcAddress(Handle module, const char* name);
__declspec(dllimport) uint32_t __stdcall GetTempPathW(uint32_t size, wchar_t* buffer);
__declspec(dllimport) uint32_t __stdcall GetCurrentProcessId();
__declspec(dllimport) int __stdcall CreateDirectoryW(const wchar_t* path, void* security);
__declspec(dllimport) int __stdcall RemoveDirectoryW(const wchar_t* path);
__declspec(dllimport) Handle __stdcall CreateFileW(const wchar_t* path, uint32_t access, uint32_t share, void* security,
                                                   uint32_t disposition, uint32_t flags, Handle templateFile);
__declspec(dllimport) int __stdcall CloseHandle(Handle handle);
__declspec(dllimport) int __stdcall DeleteFileW(const wchar_t* path);
__declspec(dllimport) Handle __stdcall GetProcessHeap();
__declspec(dllimport) void* __stdcall HeapAlloc(Handle heap, uint32_t flags, size_t size);
__declspec(dllimport) int __stdcall HeapFree(Handle heap, uint32_t flags, void* block);
}

// ---- What the compiler may call in a program without a C runtime.

extern "C" {
int _fltused = 0;
int __cdecl _purecall() { ExitProcess(99); }
void* __cdecl memset(void* target, int value, size_t size) {
    auto* p = static_cast<volatile unsigned char*>(target);
    while (size-- > 0) *p++ = static_cast<unsigned char>(value);
    return target;
}
void* __cdecl memcpy(void* target, const void* source, size_t size) {
    auto* p = static_cast<volatile unsigned char*>(target);
    auto* q = static_cast<const volatile unsigned char*>(source);
    while (size-- > 0) *p++ = *q++;
    return target;
}
}
void* operator new(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void operator delete(void* block) noexcept { HeapFree(GetProcessHeap(), 0, block); }
void operator delete(void* block, size_t) noexcept { HeapFree(GetProcessHeap(), 0, block); }

namespace {

// ---- Output and checks.

int gFailures = 0;

// Counts the length by hand, as there is no strlen here. The result of WriteFile is ignored, so a
// failed print does not change the number of failed checks.
void write(const char* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    uint32_t written = 0;
    // -11 is the system's number for standard output.
    WriteFile(GetStdHandle(static_cast<uint32_t>(-11)), text, length, &written, nullptr);
}

// The remainders come out lowest digit first and are reversed into text: 305 gives '5', '0', '3'
// and then "305". The do loop runs once for 0, which prints "0". A 32-bit value has at most ten
// digits, so twelve places hold it and the terminator.
void writeNumber(uint32_t value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    write(text);
}

// A failure is counted and the run goes on, so one run shows as many results as possible. A caller
// that cannot continue without the checked value has to test it again and leave by itself.
void check(bool ok, const char* what) {
    write(ok ? "ok   " : "FAIL ");
    write(what);
    write("\n");
    if (!ok) ++gFailures;
}

// ---- Texts.

bool same(const char* a, const char* b) {
    // Null equals null and nothing else; deciding this first keeps the loop from reading through a
    // null pointer.
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of a. For "ab" and "abc" it stops at 0
    // against 'c', so a mere prefix is not equal.
    return *a == *b;
}

bool startsWith(const char* text, const char* prefix) {
    if (text == nullptr) return false;
    while (*prefix != 0 && *text == *prefix) ++text, ++prefix;
    // True when the loop used up the whole prefix. A text shorter than the prefix stops it at its
    // own terminator, so nothing beyond the text is read.
    return *prefix == 0;
}

bool same(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) return a == b;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// A fixed-capacity wide text.
struct Text {
    // A local Text has no terminator until the first <<, so append something before reading units
    // or calling wide().
    char16_t units[300];
    size_t size = 0;
    Text& operator<<(const char16_t* text) {
        // The last of the 300 places is kept for the terminator. At most 299 units are stored, and
        // what does not fit is dropped without notice.
        for (size_t i = 0; text[i] != 0 && size + 1 < sizeof units / sizeof units[0]; ++i) units[size++] = text[i];
        units[size] = 0;
        return *this;
    }
    // wchar_t has 16 bits on this platform, so the same units serve the system calls unchanged.
    const wchar_t* wide() const { return reinterpret_cast<const wchar_t*>(units); }
};

// ---- The member-call convention of the platform, for calls by slot number.

#if defined(_M_IX86)
#define MEMBER_CALL __thiscall
#else
#define MEMBER_CALL
#endif

using Table = void* const*;
// In this ABI an object with virtual functions begins with the address of its table, so the table
// can be read without knowing the class.
Table tableOf(const void* object) { return *static_cast<const Table*>(object); }

// ---- Calls into the library with the stack at a chosen alignment.
//
// The x86 platform ABI promises a callee only 4-byte alignment: ESP may stand
// at 0, 4, 8 or 12 modulo 16 at a call. callAtOffset makes such a call with
// ESP at exactly gStackOffset modulo 16 at the call instruction, the
// arguments (32-bit words) on the stack and `self` in ECX, so that it serves
// cdecl functions and thiscall members alike (it restores ESP itself,
// whoever pops the arguments). On x64 the ABI fixes the alignment, and the
// calls are made directly.

uint32_t gStackOffset = 0;

#if defined(_M_IX86)
template <class T>
struct IsVoid {
    static constexpr bool value = false;
};
template <>
struct IsVoid<void> {
    static constexpr bool value = true;
};

extern "C" uint64_t __cdecl callAtOffset(const void* function, void* self, const uint32_t* words, uint32_t count,
                                         uint32_t offset);
asm(".text\n"
    ".globl _callAtOffset\n"
    "_callAtOffset:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 20(%ebp), %ecx\n"     // the count of words
    "    leal 32(,%ecx,4), %eax\n"  // their room, and some below the saved registers
    "    movl %esp, %edx\n"
    "    subl %eax, %edx\n"
    "    andl $-16, %edx\n"
    "    addl 24(%ebp), %edx\n"  // at the offset asked for
    "    movl %edx, %esp\n"
    "    movl 16(%ebp), %esi\n"
    "    movl %esp, %edi\n"
    "    cld\n"
    "    rep movsl\n"
    "    movl 12(%ebp), %ecx\n"  // self, for thiscall
    "    calll *8(%ebp)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    retl\n");

template <class T>
uint32_t asWord(T value) {
    static_assert(sizeof(T) <= 4, "one word each");
    uint32_t word = 0;
    memcpy(&word, &value, sizeof value);
    return word;
}

template <class Result, class... Arguments>
Result callWords(const void* function, void* self, Arguments... arguments) {
    const uint32_t words[] = {asWord(arguments)..., 0};
    const uint64_t value = callAtOffset(function, self, words, sizeof...(Arguments), gStackOffset);
    if constexpr (!IsVoid<Result>::value) {
        const uint32_t low = static_cast<uint32_t>(value);
        Result result;
        memcpy(&result, &low, sizeof result);
        return result;
    }
}
#endif

// A cdecl function of the library (createProvider, the extensions).
template <class Result, class... Arguments>
Result callFunction(const void* function, Arguments... arguments) {
#if defined(_M_IX86)
    return callWords<Result>(function, nullptr, arguments...);
#else
    return reinterpret_cast<Result (*)(Arguments...)>(const_cast<void*>(function))(arguments...);
#endif
}

// A member function of the library (a slot, FsProvider's exported members).
template <class Result, class... Arguments>
Result callMember(const void* function, void* self, Arguments... arguments) {
#if defined(_M_IX86)
    return callWords<Result>(function, self, arguments...);
#else
    using Function = Result (*)(void*, Arguments...);
    return reinterpret_cast<Function>(const_cast<void*>(function))(self, arguments...);
#endif
}

template <class Result, class... Arguments>
Result callSlot(void* object, int slot, Arguments... arguments) {
    return callMember<Result>(tableOf(object)[slot], object, arguments...);
}

template <class Function>
const void* address(Function* function) {
    return reinterpret_cast<const void*>(function);
}

// The offset counts bytes from the start of the object. Copying the bytes avoids reading them
// through a pointer of an unrelated type.
template <class T>
T fieldAt(const void* object, size_t offset) {
    T value;
    memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

constexpr bool k64 = sizeof(void*) == 8;

// ---- The records of the query's lists, as the contract lays them out.

struct PathRecord {
    const char16_t* text;
    // This byte is followed by padding up to pointer alignment: 8 + 1 becomes 16 on x64, 4 + 1
    // becomes 8 on x86. The assertion below holds the record to that.
    uint8_t recursive;
};
struct StringRecord {
    const char16_t* text;
};
// A list is a half-open range: last points one past the final element, so first == last means
// empty, and three null pointers are an empty list too. storageEnd is the end of the allocated
// room and equals last when nothing is spare.
template <class T>
struct ListRecord {
    const T* first;
    const T* last;
    const T* storageEnd;
};
static_assert(sizeof(PathRecord) == (k64 ? 16 : 8), "FsPath's layout");
static_assert(sizeof(ListRecord<PathRecord>) == 3 * sizeof(void*), "a list's layout");

// ---- What the visitor saw.

struct Seen {
    int files = 0;
    bool names[4] = {};  // a.txt, b.bin, c.exe, anything else
    // Both flags start true and are only ever cleared, so one bad file spoils the whole query.
    // With no file reported they stay true, which is why they are checked together with the file
    // count.
    bool fieldsAsLaidOut = true;
    bool fieldsAsDeclared = true;
};

// The index joins this array with kSizes and with Seen::names, so the order must stay the same in
// all three. Index 0 lies in the tree itself, 1 and 2 in "sub".
const char16_t* const kNames[3] = {u"a.txt", u"b.bin", u"c.exe"};
// Size 5 also makes makeFile write "hello", the content whose digests are expected later. 5000 is
// larger than makeFile's block, so that file takes several writes.
const uint32_t kSizes[3] = {5, 5000, 3};

Text gTree;     // the tree's directory, ending in a backslash
Text gSubTree;  // its subdirectory "sub", ending in a backslash

// Checks one reported file by the offsets of the contract.
void noteFile(Seen& seen, const FsFileInfo* info) {
    ++seen.files;
    const auto* path = fieldAt<const char16_t*>(info, 8);
    const auto* name = fieldAt<const char16_t*>(info, k64 ? 16 : 12);
    const auto* aux1 = fieldAt<const char16_t*>(info, k64 ? 24 : 16);
    const auto attributes = fieldAt<uint32_t>(info, k64 ? 40 : 24);
    const auto size = fieldAt<int64_t>(info, k64 ? 48 : 32);
    const auto modifyTime = fieldAt<int64_t>(info, k64 ? 88 : 72);
    const auto validMask = fieldAt<uint32_t>(info, k64 ? 100 : 84);
    const auto reserved2 = fieldAt<uint32_t>(info, k64 ? 112 : 96);
    int which = 3;
    for (int i = 0; i < 3; ++i) {
        if (same(name, kNames[i])) which = i;
    }
    seen.names[which] = true;
    const bool inSub = which != 0;
    bool ok = which != 3 && same(path, inSub ? gSubTree.units : gTree.units) && same(aux1, u"0");
    ok = ok && size == kSizes[which < 3 ? which : 0];
    ok = ok && (attributes & 0x2000u) != 0 && (attributes & 0x0092u) == 0x0092u && (attributes & 0x0001u) == 0;
    ok = ok && ((attributes & 0x0248u) == 0x0248u) == (which == 2);  // *.exe is executable
    ok = ok && (validMask & 0x1C3u) == 0x1C3u;                       // attributes, size, three times
    ok = ok && modifyTime > 1500000000 && modifyTime < 4000000000;   // written a moment ago
    ok = ok && reserved2 == 0;
    if (!ok) seen.fieldsAsLaidOut = false;
    if (info->path != path || info->name != name || info->size != size || info->attributes != attributes ||
        info->modifyTime != modifyTime || info->validMask != validMask || info->getName() != name) {
        seen.fieldsAsDeclared = false;
    }
}

// ---- A query and a visitor laid out by hand, slot by slot as the contract numbers them.

struct HandQuery {
    // Must stay the first member: callers find the table at offset 0, as tableOf does.
    Table table;
    ListRecord<PathRecord> scan;
    ListRecord<PathRecord> exclude;
    ListRecord<StringRecord> keep;
    ListRecord<StringRecord> drop;
    const char16_t* filter;
    // Bits gather over all queries run with this record. Slots go up to 21, so bit 31 is free to
    // mark a call to any slot that holds handUnused.
    uint32_t asked;  // bit n: slot n was called
};

HandQuery* handQuery(void* self) { return static_cast<HandQuery*>(self); }
const void* MEMBER_CALL handScan(void* self) {
    handQuery(self)->asked |= 1u << 7;
    return &handQuery(self)->scan;
}
const void* MEMBER_CALL handExclude(void* self) {
    handQuery(self)->asked |= 1u << 8;
    return &handQuery(self)->exclude;
}
const void* MEMBER_CALL handKeep(void* self) {
    handQuery(self)->asked |= 1u << 9;
    return &handQuery(self)->keep;
}
const void* MEMBER_CALL handDrop(void* self) {
    handQuery(self)->asked |= 1u << 10;
    return &handQuery(self)->drop;
}
const char16_t* MEMBER_CALL handFilter(void* self) {
    handQuery(self)->asked |= 1u << 11;
    return handQuery(self)->filter;
}
bool MEMBER_CALL handCase(void* self) {
    handQuery(self)->asked |= 1u << 12;
    return false;
}
const char* MEMBER_CALL handCpu(void* self) {
    handQuery(self)->asked |= 1u << 21;
    return "";
}
void MEMBER_CALL handUnused(void* self) { handQuery(self)->asked |= 1u << 31; }

void* const kHandQueryTable[22] = {
    reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused),
    reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused),
    reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handScan),   reinterpret_cast<void*>(&handExclude),
    reinterpret_cast<void*>(&handKeep),   reinterpret_cast<void*>(&handDrop),   reinterpret_cast<void*>(&handFilter),
    reinterpret_cast<void*>(&handCase),   reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused),
    reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused),
    reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused), reinterpret_cast<void*>(&handUnused),
    reinterpret_cast<void*>(&handCpu),
};

struct HandVisitor {
    Table table;
    Seen seen;
};
// Takes the place of the destructor. It returns the object as a destructor slot does and frees
// nothing, since the visitor lives on the caller's stack.
void* MEMBER_CALL handVisitorSlot0(void* self, unsigned int) { return self; }
int MEMBER_CALL handVisit(void* self, const FsFileInfo* info) {
    noteFile(static_cast<HandVisitor*>(self)->seen, info);
    return 0;
}
void* const kHandVisitorTable[2] = {reinterpret_cast<void*>(&handVisitorSlot0), reinterpret_cast<void*>(&handVisit)};

// ---- The same through the public headers.

class HeaderQuery : public FsQuery {
public:
    explicit HeaderQuery(const HandQuery& lists) : lists_(lists) {}
    const FsList<FsPath>* scanPaths() override { return reinterpret_cast<const FsList<FsPath>*>(&lists_.scan); }
    const FsList<FsPath>* excludedPaths() override { return reinterpret_cast<const FsList<FsPath>*>(&lists_.exclude); }
    const FsList<FsString>* fileSystemsToKeep() override {
        return reinterpret_cast<const FsList<FsString>*>(&lists_.keep);
    }
    const FsList<FsString>* fileSystemsToDrop() override {
        return reinterpret_cast<const FsList<FsString>*>(&lists_.drop);
    }
    const char16_t* filterExpression() override { return lists_.filter; }
    bool caseSensitive() override { return false; }
    const char* cpuThrottleSetting() override { return ""; }

private:
    const HandQuery& lists_;
};

class HeaderVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override {
        // Both visitors judge files with noteFile, so their results can be compared directly.
        noteFile(seen, info);
        return 0;
    }
    Seen seen;
};

// Three calls together with three different known names leave no room for a duplicate or a
// stranger.
bool sawAll(const Seen& seen) {
    return seen.files == 3 && seen.names[0] && seen.names[1] && seen.names[2] && !seen.names[3];
}
bool sawOnly(const Seen& seen, int which) { return seen.files == 1 && seen.names[which]; }

// ---- A host class derived from FsProvider, linked through the import library.

int gHostDestroyed = 0;

// Overrides three functions with the distinct results 7, 8 and 9, so a call that lands in the
// wrong slot shows by its number. reset and shutdown are left to the base class, and the
// constructors, assignment and destructor each go through the base's counterpart.
class HostProvider : public FsProvider {
public:
    HostProvider() = default;
    HostProvider(const HostProvider& other) : FsProvider(other), value(other.value) {}
    HostProvider& operator=(const HostProvider& other) {
        // A hand-written assignment does not assign the base part by itself; this call does, and
        // it uses the exported operator.
        FsProvider::operator=(other);
        value = other.value;
        return *this;
    }
    ~HostProvider() override { ++gHostDestroyed; }
    int init(void*) override { return 7; }
    int configure(const FsConfig*) override { return 8; }
    int executeQuery(FsFileVisitor*, FsQuery*, void*, int) override { return 9; }
    int value = 1;
};

// ---- The tree.

// A file of `size` bytes: "hello" for 5, else letters, which `seed` shifts.
bool makeFile(const Text& directory, const char16_t* name, uint32_t size, uint32_t seed = 0) {
    Text path;
    path << directory.units << name;
    Handle file = CreateFileW(path.wide(), 0x40000000u /* write */, 0, nullptr, 2 /* create always */,
                              0x80 /* normal */, nullptr);
    if (file == reinterpret_cast<Handle>(static_cast<intptr_t>(-1))) return false;
    char block[512];
    for (uint32_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>('a' + (i + 7 * seed) % 26);
    const char* hello = "hello";
    uint32_t left = size, written = 0;
    bool ok = true;
    while (ok && left > 0) {
        const uint32_t n = left < sizeof block ? left : sizeof block;
        ok = WriteFile(file, size == 5 ? hello : block, n, &written, nullptr) != 0 && written == n;
        left -= n;
    }
    CloseHandle(file);
    return ok;
}

void removeFile(const Text& directory, const char16_t* name) {
    Text path;
    path << directory.units << name;
    DeleteFileW(path.wide());
}

// A second tree for the digests: files of sizes that take each kernel's
// paths (none, part of a block, whole blocks, many), several to a directory,
// so that the MD5 lanes run side by side.
Text gDigestTree;
constexpr int kDigestFiles = 7;
const char16_t* const kDigestNames[kDigestFiles] = {u"hello.txt", u"d1.bin", u"d2.bin", u"d3.bin",
                                                    u"d4.bin",    u"d5.bin", u"d6.bin"};
const uint32_t kDigestSizes[kDigestFiles] = {5, 0, 63, 1000, 4099, 70001, 300017};

void removeTree() {
    removeFile(gSubTree, kNames[1]);
    removeFile(gSubTree, kNames[2]);
    removeFile(gTree, kNames[0]);
    RemoveDirectoryW(gSubTree.wide());
    RemoveDirectoryW(gTree.wide());
    for (const char16_t* name : kDigestNames) removeFile(gDigestTree, name);
    RemoveDirectoryW(gDigestTree.wide());
}

bool makeTree() {
    wchar_t temp[261];
    const uint32_t n = GetTempPathW(261, temp);
    if (n == 0 || n > 260) return false;
    char16_t id[12];
    uint32_t pid = GetCurrentProcessId();
    int digits = 0;
    char16_t reversed[12];
    do {
        reversed[digits++] = static_cast<char16_t>(u'0' + pid % 10);
        pid /= 10;
    } while (pid != 0);
    for (int i = 0; i < digits; ++i) id[i] = reversed[digits - 1 - i];
    id[digits] = 0;
    gTree << reinterpret_cast<const char16_t*>(temp) << u"fscanner-platform-abi-" << id << u"\\";
    gSubTree << gTree.units << u"sub\\";
    gDigestTree << reinterpret_cast<const char16_t*>(temp) << u"fscanner-platform-abi-digests-" << id << u"\\";
    removeTree();  // what a run that ended early left (Wine hands out the same process ids again)
    bool ok = CreateDirectoryW(gTree.wide(), nullptr) != 0 && CreateDirectoryW(gSubTree.wide(), nullptr) != 0 &&
              makeFile(gTree, kNames[0], kSizes[0]) && makeFile(gSubTree, kNames[1], kSizes[1]) &&
              makeFile(gSubTree, kNames[2], kSizes[2]) && CreateDirectoryW(gDigestTree.wide(), nullptr) != 0;
    for (int i = 0; ok && i < kDigestFiles; ++i) ok = makeFile(gDigestTree, kDigestNames[i], kDigestSizes[i], i);
    return ok;
}

// ---- The checks.

using Factory = FsProvider*(__cdecl*)(void*);

// The filter that lets the tree's three files through.
const char16_t* const kThreeFiles = u"[SIZE] >= 0 && [FILENAME] == {\"*.txt\", \"*.bin\", \"*.exe\"}";

Text gScanText;        // the tree's directory without its backslash
PathRecord gScanPath;  // its scan path, recursive

// A query's lists: the tree, recursive; nothing excluded or kept or dropped.
HandQuery treeQuery(const char16_t* filter) {
    // Starting again at size 0 lets treeQuery be called repeatedly. Earlier queries share this
    // storage and keep seeing the same path.
    gScanText.size = 0;
    gScanText << gTree.units;
    // Cuts the closing backslash: the size drops by one and the terminator takes its place. gTree
    // must have been filled by makeTree.
    gScanText.units[--gScanText.size] = 0;
    gScanPath = {gScanText.units, 1};
    // Zero-initialised, so the three lists not set below are empty and no slot has been asked yet.
    HandQuery lists{};
    lists.table = kHandQueryTable;
    lists.scan = {&gScanPath, &gScanPath + 1, &gScanPath + 1};
    lists.filter = filter;
    return lists;
}

void checkProvider(Factory create) {
    HandQuery lists = treeQuery(kThreeFiles);

    void* provider = create(nullptr);
    check(provider != nullptr, "createProvider gives a provider");
    if (provider == nullptr) return;

    // Slot 5, executeQuery, through the hand-made query and visitor.
    HandVisitor visitor{kHandVisitorTable, {}};
    int result = callSlot<int>(provider, 5, static_cast<void*>(&visitor), static_cast<void*>(&lists),
                               static_cast<void*>(nullptr), 60000);
    check(result == 0, "slot 5 (executeQuery) runs the query: result 0");
    check(sawAll(visitor.seen), "slot 5 reports the three files of the tree");
    check(visitor.seen.fieldsAsLaidOut, "each FsFileInfo holds path, name, sizes, attributes, times at their offsets");
    check(visitor.seen.fieldsAsDeclared, "the public header reads the same fields at the same offsets");
    check((lists.asked & ((1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 21))) ==
              ((1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 21)),
          "the provider asks the query's slots 7 to 12 and 21");
    check((lists.asked & (1u << 31)) == 0, "the provider asks no other slot of the query");

    // Slot 5 with no visitor is an error, not success (a one-off table would run shutdown: 0).
    result = callSlot<int>(provider, 5, static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                           static_cast<void*>(nullptr), 1000);
    check(result != 0, "slot 5 without a visitor reports an error");

    // Slot 2, configure: a null record is refused (init, one slot earlier, would give 0).
    check(callSlot<int>(provider, 2, static_cast<const FsConfig*>(nullptr)) != 0,
          "slot 2 (configure) refuses a null record");
    // Signature lists: the MD5 of "hello" selects a.txt alone.
    static FsMd5Digest md5 = {
        {0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76, 0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92}};
    static FsSignatureLists signatures;
    signatures.md5 = {&md5, &md5 + 1, &md5 + 1};
    const FsConfig config{&signatures, FsConfig::kAllColumns};
    check(callSlot<int>(provider, 2, &config) == 0, "slot 2 (configure) takes signature lists");
    visitor.seen = {};
    callSlot<int>(provider, 5, static_cast<void*>(&visitor), static_cast<void*>(&lists), static_cast<void*>(nullptr),
                  60000);
    check(sawOnly(visitor.seen, 0), "with an MD5 list only the file of that digest is reported");

    // Slots 3 and 4, reset and shutdown: 0, the settings kept.
    const FsConfig other{nullptr, FsConfig::kPlainColumns};
    check(callSlot<int>(provider, 3, &other) == 0 && callSlot<int>(provider, 4, &other) == 0,
          "slots 3 and 4 (reset, shutdown) return 0");
    visitor.seen = {};
    callSlot<int>(provider, 5, static_cast<void*>(&visitor), static_cast<void*>(&lists), static_cast<void*>(nullptr),
                  60000);
    check(sawOnly(visitor.seen, 0), "reset and shutdown leave the signature lists in force");

    // Slot 1, init: back to the defaults, every file reported again.
    check(callSlot<int>(provider, 1, static_cast<void*>(nullptr)) == 0, "slot 1 (init) returns 0");
    visitor.seen = {};
    callSlot<int>(provider, 5, static_cast<void*>(&visitor), static_cast<void*>(&lists), static_cast<void*>(nullptr),
                  60000);
    check(sawAll(visitor.seen), "after init no signature test: every file again");

    // The same query through classes derived from the public headers, and the
    // provider called through its declaration.
    FsProvider* declared = static_cast<FsProvider*>(provider);
    HeaderQuery headerQuery(lists);
    HeaderVisitor headerVisitor;
    check(declared->executeQuery(&headerVisitor, &headerQuery, nullptr, 60000) == kFsQueryDone,
          "executeQuery through the header's declaration");
    check(sawAll(headerVisitor.seen) && headerVisitor.seen.fieldsAsLaidOut && headerVisitor.seen.fieldsAsDeclared,
          "a query and a visitor derived from the header's classes");
    check(declared->configure(nullptr) != 0 && declared->reset(&other) == 0 && declared->shutdown(&other) == 0,
          "configure, reset and shutdown through the header's declaration");

    // Slot 0 with flags 0 destroys and keeps the memory; delete frees (slot 0 with 1).
    check(callSlot<void*>(provider, 0, 0u) == provider, "slot 0 with flags 0 destroys the provider and returns it");
    FsProvider* second = create(nullptr);
    check(second != nullptr && second->executeQuery(&headerVisitor, &headerQuery, nullptr, 60000) == 0,
          "a provider made after one was destroyed runs its query");
    delete second;
    FsProvider* third = create(nullptr);
    check(third != nullptr, "and after one was deleted");
    check(callSlot<void*>(third, 0, 1u) == third, "slot 0 with flags 1 returns the object it freed");
}

void checkDecoratedExports(Handle library) {
    const char* const names[] = {
#if defined(_M_IX86)
        "??0FsProvider@@QAE@XZ",
        "??0FsProvider@@QAE@ABV0@@Z",
        "??1FsProvider@@UAE@XZ",
        "??4FsProvider@@QAEAAV0@ABV0@@Z",
        "?reset@FsProvider@@UAEHPBUFsConfig@@@Z",
        "?shutdown@FsProvider@@UAEHPBUFsConfig@@@Z",
#else
        "??0FsProvider@@QEAA@XZ",
        "??0FsProvider@@QEAA@AEBV0@@Z",
        "??1FsProvider@@UEAA@XZ",
        "??4FsProvider@@QEAAAEAV0@AEBV0@@Z",
        "?reset@FsProvider@@UEAAHPEBUFsConfig@@@Z",
        "?shutdown@FsProvider@@UEAAHPEBUFsConfig@@@Z",
#endif
    };
    bool all = true;
    for (const char* name : names) all = all && GetProcAddress(library, name) != nullptr;
    check(all, "FsProvider's constructors, destructor, assignment, reset and shutdown under the platform's names");

    // The default constructor installs the exported dispatch table: deleting
    // destructor, init, configure, reset, shutdown, executeQuery.
    auto* table = static_cast<void* const*>(GetProcAddress(library, "??_7FsProvider@@6B@"));
    check(table != nullptr, "FsProvider's dispatch table under the platform's name");
    using Construct = void*(MEMBER_CALL*)(void*);
    auto construct = reinterpret_cast<Construct>(GetProcAddress(library, names[0]));
    void* storage[2] = {nullptr, nullptr};
    if (table != nullptr && construct != nullptr) {
        check(construct(storage) == storage && storage[0] == table, "the constructor installs that table");
        check(callSlot<int>(storage, 3, static_cast<const FsConfig*>(nullptr)) == 0 &&
                  callSlot<int>(storage, 4, static_cast<const FsConfig*>(nullptr)) == 0,
              "its slots 3 and 4 are reset and shutdown");
        check(callSlot<void*>(storage, 0, 0u) == storage && storage[0] == table,
              "its slot 0 destroys without freeing when flags are 0");
    }

    // A host class derived from FsProvider, linked through the import library.
    gHostDestroyed = 0;
    {
        HostProvider first;
        HostProvider copy(first);
        copy.value = 2;
        first = copy;
        FsProvider& base = first;
        check(first.value == 2 && base.init(nullptr) == 7 && base.configure(nullptr) == 8 &&
                  base.executeQuery(nullptr, nullptr, nullptr, 0) == 9,
              "a derived host class dispatches to its own overrides");
        check(base.reset(nullptr) == 0 && base.shutdown(nullptr) == 0, "and inherits reset and shutdown");
    }
    FsProvider* heap = new HostProvider;
    delete heap;
    check(gHostDestroyed == 3, "derived host objects are destroyed through the exported destructor");
}

// The digests and kind of each file, taken during its visitor call.
class DetailsVisitor : public FsFileVisitor {
public:
    int visitFile(FsFileInfo* info) override {
        FsFileDetails details;
        memset(&details, 0, sizeof details);
        details.size = sizeof details;
        if (fsVisitedFileDetails(&details) != 0) {
            ok = false;
            return 0;
        }
        ++files;
        // SHA-256 of "hello", the content of a.txt.
        static const uint8_t kHello[32] = {0x2c, 0xf2, 0x4d, 0xba, 0x5f, 0xb0, 0xa3, 0x0e, 0x26, 0xe8, 0x3b,
                                           0x2a, 0xc5, 0xb9, 0xe2, 0x9e, 0x1b, 0x16, 0x1e, 0x5c, 0x1f, 0xa7,
                                           0x42, 0x5e, 0x73, 0x04, 0x33, 0x62, 0x93, 0x8b, 0x98, 0x24};
        // And its SHA-1, at the record's end.
        static const uint8_t kHelloSha1[20] = {0xaa, 0xf4, 0xc6, 0x1d, 0xdc, 0xc5, 0xe8, 0xa2, 0xda, 0xbe,
                                               0xde, 0x0f, 0x3b, 0x48, 0x2c, 0xd9, 0xae, 0xa9, 0x43, 0x4d};
        bool hello = true;
        for (int i = 0; i < 32; ++i) hello = hello && details.sha256[i] == kHello[i];
        bool helloSha1 = true;
        for (int i = 0; i < 20; ++i) helloSha1 = helloSha1 && details.sha1[i] == kHelloSha1[i];
        const bool isA = same(info->name, kNames[0]);
        ok = ok && details.kind == kFsFileKindRegular && (details.requested & kFsDigestSha256) != 0 &&
             (details.computed & kFsDigestSha256) != 0 && details.readResult == 0 && hello == isA &&
             details.bytesRead == static_cast<uint64_t>(info->size) && details.size == sizeof details &&
             (details.computed & kFsDigestSha1) != 0 && helloSha1 == isA;
        return 0;
    }
    int files = 0;
    bool ok = true;
};

void checkExtensions(Handle library, Factory create, const HandQuery& lists) {
    const char* const names[] = {"fsRequestDigests", "fsVisitedFileDetails", "fsScanProgress",
                                 "fsReportProblems", "fsSelectFiles",        "fsRequestNoStatus"};
    bool found = true, undecoratedOnly = true, linked = true;
    void* const imported[] = {
        reinterpret_cast<void*>(&fsRequestDigests), reinterpret_cast<void*>(&fsVisitedFileDetails),
        reinterpret_cast<void*>(&fsScanProgress),   reinterpret_cast<void*>(&fsReportProblems),
        reinterpret_cast<void*>(&fsSelectFiles),    reinterpret_cast<void*>(&fsRequestNoStatus)};
    for (int i = 0; i < 6; ++i) {
        void* address = GetProcAddress(library, names[i]);
        found = found && address != nullptr;
        linked = linked && address == imported[i];
        char decorated[32] = "_";
        for (int k = 0; names[i][k] != 0; ++k) decorated[k + 1] = names[i][k];
        undecoratedOnly = undecoratedOnly && GetProcAddress(library, decorated) == nullptr;
    }
    check(found, "the extensions are exported undecorated");
    check(undecoratedOnly, "and under no decorated name");
    check(linked, "the import library links them");

    FsProvider* provider = create(nullptr);
    if (provider == nullptr) return;
    check(fsRequestDigests(provider, kFsDigestSha256 | kFsDigestSha1) == 0,
          "fsRequestDigests takes the provider, SHA-256 and SHA-1");
    check(fsRequestDigests(provider, 32) == -1, "and refuses other bits");
    FsFileDetails outside;
    memset(&outside, 0, sizeof outside);
    outside.size = sizeof outside;
    check(fsVisitedFileDetails(&outside) == -1, "fsVisitedFileDetails outside a visitor call gives nothing");

    FsScanProgress before;
    memset(&before, 0, sizeof before);
    before.size = sizeof before;
    check(fsScanProgress(&before) == 0, "fsScanProgress fills its record");
    HeaderQuery query(lists);
    DetailsVisitor visitor;
    check(provider->executeQuery(&visitor, &query, nullptr, 60000) == kFsQueryDone && visitor.files == 3,
          "a query with the request reports the three files");
    check(visitor.ok, "each visitor call takes its file's SHA-256, SHA-1, kind and bytes read");
    FsScanProgress after;
    memset(&after, 0, sizeof after);
    after.size = sizeof after;
    fsScanProgress(&after);
    check(after.filesSeen - before.filesSeen == 3 && after.bytesHashed - before.bytesHashed == 5 + 5000 + 3 &&
              after.directory[0] == 0,
          "the totals grow by the query's files and bytes, and no walk runs after it");
    delete provider;
    check(fsRequestDigests(provider, 0) == -1, "a destroyed provider is refused");
}

void checkProviderInfo(Handle library) {
    auto version = reinterpret_cast<FsProviderInfoFunction>(GetProcAddress(library, "fsProviderVersion"));
    auto kernels = reinterpret_cast<FsProviderInfoFunction>(GetProcAddress(library, "fsProviderDigestKernels"));
    check(version != nullptr && kernels != nullptr,
          "fsProviderVersion and fsProviderDigestKernels are exported undecorated");
    check(GetProcAddress(library, "_fsProviderVersion") == nullptr &&
              GetProcAddress(library, "_fsProviderDigestKernels") == nullptr,
          "and under no decorated name");
    check(version == &fsProviderVersion && kernels == &fsProviderDigestKernels, "the import library links both");
    if (version != nullptr)
        check(same(version(), FSCANNER_EXPECTED_VERSION), "fsProviderVersion gives the build's version");
    if (kernels != nullptr) {
        check(startsWith(kernels(), "crc32: single-stream "), "fsProviderDigestKernels begins with CRC-32's kernel");
    }
}

// Runs the sequence start, work, end with this thread as the sole worker. The leave function is
// looked up and compared but not called, which is why the guard below does not ask for it.
void checkSharedQuery(Handle library, Factory create) {
    auto start = reinterpret_cast<FsSharedQueryStartFunction>(GetProcAddress(library, "fsSharedQueryStart"));
    auto work = reinterpret_cast<FsSharedQueryWorkFunction>(GetProcAddress(library, "fsSharedQueryWork"));
    auto leave = reinterpret_cast<FsSharedQueryLeaveFunction>(GetProcAddress(library, "fsSharedQueryLeave"));
    auto end = reinterpret_cast<FsSharedQueryEndFunction>(GetProcAddress(library, "fsSharedQueryEnd"));
    check(start != nullptr && work != nullptr && leave != nullptr && end != nullptr,
          "the shared query's four functions are exported undecorated");
    check(GetProcAddress(library, "_fsSharedQueryStart") == nullptr, "and under no decorated name");
    check(start == &fsSharedQueryStart && work == &fsSharedQueryWork && leave == &fsSharedQueryLeave &&
              end == &fsSharedQueryEnd,
          "the import library links all four");
    if (start == nullptr || work == nullptr || end == nullptr || create == nullptr) return;

    const HandQuery lists = treeQuery(kThreeFiles);
    HeaderQuery query(lists);
    HeaderVisitor visitor;
    FsProvider* provider = create(nullptr);
    FsSharedQuery* shared = start(provider, &visitor, &query, 60000);
    check(shared != nullptr, "fsSharedQueryStart starts a query");
    if (shared != nullptr) {
        check(work(shared) == 0, "fsSharedQueryWork on this thread returns 0");
        // end takes the handle last; shared is not used after it, and the visitor's results are
        // judged only then.
        check(end(shared) == kFsQueryDone, "fsSharedQueryEnd gives 0");
    }
    check(sawAll(visitor.seen) && visitor.seen.fieldsAsLaidOut, "the shared query reports the three files");
    // A start that is refused returns null and leaves nothing to end; end itself answers null with
    // 1.
    check(start(provider, nullptr, &query, 1000) == nullptr && end(nullptr) == 1, "no visitor: not started");
    delete provider;
}

void checkFilterCheck(Handle library) {
    auto byName = reinterpret_cast<FsCheckFilterFunction>(GetProcAddress(library, "fsCheckFilter"));
    check(byName != nullptr && GetProcAddress(library, "_fsCheckFilter") == nullptr,
          "fsCheckFilter is exported undecorated, and under no decorated name");
    check(byName == &fsCheckFilter, "the import library links it");
    if (byName == nullptr) return;
    // Filters a query would report nothing for, told apart: three do not
    // parse, with the place the parser stopped at; a null text neither.
    const struct {
        const char16_t* filter;
        int verdict;
        uint32_t message;
        uint32_t offset;
    } cases[] = {
        {u"[SIZE] >", kFsFilterDoesNotParse, kFsFilterMessageUnexpectedSequence, 8},
        {u"", kFsFilterDoesNotParse, kFsFilterMessageUnexpectedSequence, 0},
        {u"[NOSUCH] == 1", kFsFilterDoesNotParse, kFsFilterMessageVariableNotFound, 0},
        {nullptr, kFsFilterDoesNotParse, kFsFilterMessageNoText, kFsFilterNoOffset},
        {u"[SIZE] < 0", kFsFilterParses, kFsFilterMessageNone, 10},
    };
    bool all = true;
    for (const auto& c : cases) {
        FsFilterCheck result;
        memset(&result, 0, sizeof result);
        result.size = sizeof result;
        all = all && byName(c.filter, &result) == c.verdict && result.verdict == c.verdict &&
              result.message == c.message && result.offset == c.offset;
    }
    check(all, "fsCheckFilter tells [SIZE] >, the empty text, [NOSUCH] == 1 and a null text from [SIZE] < 0");
    FsFilterCheck result;
    memset(&result, 0, sizeof result);
    result.size = sizeof result;
    byName(u"[NOSUCH] == 1", &result);
    check(same(result.messageText, "SyntaxAnalyzer::factor - variable specified not found!"),
          "with the parser's message");
    result.size = sizeof result - 1;
    check(byName(u"1", &result) == -1 && byName(u"1", nullptr) == -1, "and refuses a record too small or none");
}

// ---- Every slot and extension at each alignment of the stack, with each kernel.

// A label for the checks of one round: "offset 4, md5 lanes sse2, ...: what".
struct Label {
    char text[200];
    size_t size = 0;
    Label& operator<<(const char* part) {
        while (*part != 0 && size + 1 < sizeof text) text[size++] = *part++;
        text[size] = 0;
        return *this;
    }
    Label& operator<<(uint32_t value) {
        char digits[12];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
        text[size] = 0;
        return *this;
    }
};

struct FileDigests {
    bool seen;
    uint32_t computed, crc32, q32;
    uint64_t bytesRead;
    uint8_t md5[16], sha256[32];
};

struct DigestRun {
    FileDigests files[kDigestFiles];
    int visits;
    bool detailsOk;
};

bool sameBytes(const void* a, const void* b, size_t size) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != q[i]) return false;
    }
    return true;
}

bool sameDigests(const DigestRun& a, const DigestRun& b) {
    for (int i = 0; i < kDigestFiles; ++i) {
        const FileDigests& x = a.files[i];
        const FileDigests& y = b.files[i];
        if (x.seen != y.seen || x.computed != y.computed || x.crc32 != y.crc32 || x.q32 != y.q32 ||
            x.bytesRead != y.bytesRead || !sameBytes(x.md5, y.md5, 16) || !sameBytes(x.sha256, y.sha256, 32)) {
            return false;
        }
    }
    return true;
}

// Every file once, every digest computed, and hello.txt's as the standard tools give them.
bool wholeRun(const DigestRun& run) {
    static const uint8_t kHelloMd5[16] = {0x5d, 0x41, 0x40, 0x2a, 0xbc, 0x4b, 0x2a, 0x76,
                                          0xb9, 0x71, 0x9d, 0x91, 0x10, 0x17, 0xc5, 0x92};
    static const uint8_t kHelloSha256[32] = {0x2c, 0xf2, 0x4d, 0xba, 0x5f, 0xb0, 0xa3, 0x0e, 0x26, 0xe8, 0x3b,
                                             0x2a, 0xc5, 0xb9, 0xe2, 0x9e, 0x1b, 0x16, 0x1e, 0x5c, 0x1f, 0xa7,
                                             0x42, 0x5e, 0x73, 0x04, 0x33, 0x62, 0x93, 0x8b, 0x98, 0x24};
    bool ok = run.detailsOk && run.visits == kDigestFiles;
    for (int i = 0; i < kDigestFiles; ++i) {
        ok = ok && run.files[i].seen && run.files[i].computed == kFsDigestAll &&
             run.files[i].bytesRead == kDigestSizes[i];
    }
    const FileDigests& hello = run.files[0];
    return ok && hello.crc32 == 0x3610a686u && hello.q32 == 0x3610a686u && sameBytes(hello.md5, kHelloMd5, 16) &&
           sameBytes(hello.sha256, kHelloSha256, 32);
}

// The visitor of the rounds: each file's details taken from inside the call,
// through fsVisitedFileDetails at the round's alignment; in a shared query it
// leaves on its first file.
struct RoundVisitor {
    Table table;
    DigestRun run;
    FsSharedQuery* leaveFrom;
    bool left;
};

int MEMBER_CALL roundVisit(void* self, const FsFileInfo* info) {
    auto& visitor = *static_cast<RoundVisitor*>(self);
    ++visitor.run.visits;
    int which = -1;
    for (int i = 0; i < kDigestFiles; ++i) {
        if (same(info->name, kDigestNames[i])) which = i;
    }
    FsFileDetails details;
    memset(&details, 0, sizeof details);
    details.size = sizeof details;
    if (which < 0 || callFunction<int>(address(&fsVisitedFileDetails), &details) != 0 ||
        visitor.run.files[which].seen) {
        visitor.run.detailsOk = false;
        return 0;
    }
    FileDigests& file = visitor.run.files[which];
    file.seen = true;
    file.computed = details.computed;
    file.crc32 = details.crc32;
    file.q32 = details.q32;
    file.bytesRead = details.bytesRead;
    memcpy(file.md5, details.md5, 16);
    memcpy(file.sha256, details.sha256, 32);
    if (visitor.leaveFrom != nullptr && !visitor.left) {
        visitor.left = true;
        callFunction<void>(address(&fsSharedQueryLeave), visitor.leaveFrom);
    }
    return 0;
}
void* const kRoundVisitorTable[2] = {reinterpret_cast<void*>(&handVisitorSlot0), reinterpret_cast<void*>(&roundVisit)};

Text gDigestScanText;
PathRecord gDigestScanPath;

HandQuery digestQuery() {
    gDigestScanText.size = 0;
    gDigestScanText << gDigestTree.units;
    gDigestScanText.units[--gDigestScanText.size] = 0;
    gDigestScanPath = {gDigestScanText.units, 1};
    HandQuery query{};
    query.table = kHandQueryTable;
    query.scan = {&gDigestScanPath, &gDigestScanPath + 1, &gDigestScanPath + 1};
    query.filter = u"1";
    return query;
}

// What the DLL asks of the host from inside a round's query.
struct RoundCallbacks {
    int selected;
    int problems;
};
int roundSelector(void* context, const FsFileInfo*, uint32_t kind) {
    if (kind == kFsFileKindRegular) ++static_cast<RoundCallbacks*>(context)->selected;
    return 1;
}
void roundProblem(void* context, const FsProblem*) { ++static_cast<RoundCallbacks*>(context)->problems; }

// FsProvider's members under the platform's decorated names.
const char* const kPlatformNames[] = {
#if defined(_M_IX86)
    "??0FsProvider@@QAE@XZ",
    "??0FsProvider@@QAE@ABV0@@Z",
    "??1FsProvider@@UAE@XZ",
    "??4FsProvider@@QAEAAV0@ABV0@@Z",
    "?reset@FsProvider@@UAEHPBUFsConfig@@@Z",
    "?shutdown@FsProvider@@UAEHPBUFsConfig@@@Z",
#else
    "??0FsProvider@@QEAA@XZ",
    "??0FsProvider@@QEAA@AEBV0@@Z",
    "??1FsProvider@@UEAA@XZ",
    "??4FsProvider@@QEAAAEAV0@AEBV0@@Z",
    "?reset@FsProvider@@UEAAHPEBUFsConfig@@@Z",
    "?shutdown@FsProvider@@UEAAHPEBUFsConfig@@@Z",
#endif
};

// One round: every slot, every extension and FsProvider's exported members,
// called at gStackOffset.
void runRound(Handle library, Factory create, const char* kernels, DigestRun& reference, bool first) {
    Label what;
    what << "stack at " << gStackOffset << " modulo 16, " << kernels << ": ";
    const size_t prefix = what.size;
    const auto say = [&](bool ok, const char* part) {
        what.size = prefix;
        what << part;
        check(ok, what.text);
    };

    void* provider = callFunction<void*>(address(create), static_cast<void*>(nullptr));
    if (provider == nullptr) {
        say(false, "createProvider");
        return;
    }
    const FsConfig config{nullptr, FsConfig::kAllColumns};
    say(callSlot<int>(provider, 1, static_cast<void*>(nullptr)) == 0 && callSlot<int>(provider, 2, &config) == 0 &&
            callSlot<int>(provider, 3, &config) == 0 && callSlot<int>(provider, 4, &config) == 0 &&
            callFunction<int>(address(&fsRequestDigests), static_cast<FsProvider*>(provider), kFsDigestAll) == 0,
        "createProvider, slots 1 to 4 and fsRequestDigests with every digest");

    // The problem channel, the selector and the word on status, the DLL
    // calling back into the host's selector from inside the walk.
    RoundCallbacks callbacks{0, 0};
    say(callFunction<int>(address(&fsReportProblems), static_cast<FsProvider*>(provider), &roundProblem,
                          static_cast<void*>(&callbacks)) == 0 &&
            callFunction<int>(address(&fsSelectFiles), static_cast<FsProvider*>(provider), &roundSelector,
                              static_cast<void*>(&callbacks)) == 0 &&
            callFunction<int>(address(&fsRequestNoStatus), static_cast<FsProvider*>(provider), 0) == 0,
        "fsReportProblems, fsSelectFiles and fsRequestNoStatus take the provider");

    FsScanProgress before;
    memset(&before, 0, sizeof before);
    before.size = sizeof before;
    const bool progressBefore = callFunction<int>(address(&fsScanProgress), &before) == 0;
    HandQuery query = digestQuery();
    RoundVisitor visitor{kRoundVisitorTable, {}, nullptr, false};
    visitor.run.detailsOk = true;
    const int result = callSlot<int>(provider, 5, static_cast<void*>(&visitor), static_cast<void*>(&query),
                                     static_cast<void*>(nullptr), 60000);
    FsScanProgress after;
    memset(&after, 0, sizeof after);
    after.size = sizeof after;
    say(result == 0 && wholeRun(visitor.run),
        "slot 5 reports every file with every digest, fsVisitedFileDetails within");
    say(progressBefore && callFunction<int>(address(&fsScanProgress), &after) == 0 &&
            after.filesSeen - before.filesSeen == kDigestFiles,
        "fsScanProgress counts the query's files");
    if (first) reference = visitor.run;
    say(sameDigests(visitor.run, reference), "the digests are those of the first round");
    say(callbacks.selected == kDigestFiles && callbacks.problems == 0,
        "the selector is asked of each file before it is read, and no problem is said");

    RoundVisitor shared{kRoundVisitorTable, {}, nullptr, false};
    shared.run.detailsOk = true;
    auto* started = callFunction<FsSharedQuery*>(address(&fsSharedQueryStart), static_cast<FsProvider*>(provider),
                                                 static_cast<FsFileVisitor*>(static_cast<void*>(&shared)),
                                                 static_cast<FsQuery*>(static_cast<void*>(&query)), 60000);
    shared.leaveFrom = started;
    const bool sharedRan = started != nullptr && callFunction<int>(address(&fsSharedQueryWork), started) == 0 &&
                           callFunction<int>(address(&fsSharedQueryEnd), started) == 0;
    say(sharedRan && shared.left && wholeRun(shared.run) && sameDigests(shared.run, reference),
        "the shared query, left from its visitor, reports the same");

    FsFilterCheck filter;
    memset(&filter, 0, sizeof filter);
    filter.size = sizeof filter;
    const char* version = callFunction<const char*>(address(&fsProviderVersion));
    const char* kernelText = callFunction<const char*>(address(&fsProviderDigestKernels));
    say(same(version, FSCANNER_EXPECTED_VERSION) && startsWith(kernelText, "crc32: ") &&
            callFunction<int>(address(&fsCheckFilter), u"[SIZE] >", &filter) == kFsFilterDoesNotParse &&
            filter.offset == 8,
        "fsProviderVersion, fsProviderDigestKernels and fsCheckFilter");

    // FsProvider's exported members, as a derived host class calls them.
    void* members[6];
    bool found = true;
    for (int i = 0; i < 6; ++i) found = found && (members[i] = GetProcAddress(library, kPlatformNames[i])) != nullptr;
    void* object[2] = {nullptr, nullptr};
    void* copy[2] = {nullptr, nullptr};
    const bool membersOk = found && callMember<void*>(members[0], object) == object &&
                           callMember<void*>(members[1], copy, static_cast<void*>(object)) == copy &&
                           callMember<void*>(members[3], copy, static_cast<void*>(object)) == copy &&
                           callMember<int>(members[4], object, &config) == 0 &&
                           callMember<int>(members[5], object, &config) == 0 &&
                           callSlot<int>(object, 3, &config) == 0 && callSlot<void*>(object, 0, 0u) == object;
    if (found) {
        callMember<void>(members[2], copy);
    }
    say(membersOk, "FsProvider's constructors, assignment, reset, shutdown, destructor and table");

    say(callSlot<void*>(provider, 0, 1u) == provider, "slot 0 deletes the provider");
}

void checkEveryAlignment(Handle library, Factory create) {
    auto select =
        reinterpret_cast<FsProviderSelectDigestKernelFunction>(GetProcAddress(library, "fsProviderSelectDigestKernel"));
    check(select != nullptr && select == &fsProviderSelectDigestKernel,
          "fsProviderSelectDigestKernel is exported undecorated, and the import library links it");
    if (select == nullptr || create == nullptr) return;
    // Round r selects the r-th kernel of each digest (the last where it has fewer).
    const char* const lanes[] = {"portable", "sse2", "avx2", "avx512"};
    const char* const crc32[] = {"slice-by-16", "pclmulqdq", "vpclmulqdq-avx2", "vpclmulqdq-avx512"};
    const char* const sha256[] = {"portable", "avx2-bmi2", "sha-extensions", "sha-extensions"};
    const uint32_t offsets[] = {0, 4, 8, 12};
    const int alignments = k64 ? 1 : 4;  // x64 calls with the stack at 0 modulo 16, always
    DigestRun reference;
    memset(&reference, 0, sizeof reference);
    bool first = true;
    for (int a = 0; a < alignments; ++a) {
        gStackOffset = offsets[a];
        for (int r = 0; r < 4; ++r) {
            // Selected at the round's alignment too; a kernel this processor lacks is left out.
            const int laneResult = callFunction<int>(address(select), "md5", "lanes", lanes[r]);
            const int crcResult = callFunction<int>(address(select), "crc32", "single-stream", crc32[r]);
            const int shaResult = callFunction<int>(address(select), "sha256", "single-stream", sha256[r]);
            if (r <= 1)
                check(laneResult == 0,
                      r == 0 ? "the portable MD5 lanes are selected" : "the SSE2 MD5 lanes are selected");
            if (laneResult != 0 && crcResult != 0 && shaResult != 0) continue;
            Label kernels;
            kernels << "md5 lanes " << (laneResult == 0 ? lanes[r] : "(as before)") << ", crc32 "
                    << (crcResult == 0 ? crc32[r] : "(as before)") << ", sha256 "
                    << (shaResult == 0 ? sha256[r] : "(as before)");
            write("-- ");
            write(kernels.text);
            write("\n");
            runRound(library, create, kernels.text, reference, first);
            first = false;
        }
    }
    gStackOffset = 0;
    check(select("md5", "lanes", nullptr) == 0 && select("crc32", "single-stream", nullptr) == 0 &&
              select("sha256", "single-stream", nullptr) == 0,
          "the fastest kernels are selected again");
}

}  // namespace

extern "C" void __cdecl hostMain() {
    write(k64 ? "platform C++ ABI host, x64\n" : "platform C++ ABI host, x86\n");
    Handle library = LoadLibraryW(L"provider_standard.dll");
    check(library != nullptr, "provider_standard.dll loads");
    if (library == nullptr) ExitProcess(1);
    auto create = reinterpret_cast<Factory>(GetProcAddress(library, "createProvider"));
    check(create != nullptr, "createProvider is exported undecorated");
    check(GetProcAddress(library, "_createProvider") == nullptr, "and under no decorated name");
    // The import library's createProvider is the same function.
    check(create == &createProvider, "the import library links createProvider");
    if (!makeTree()) {
        check(false, "the test tree can be made");
        removeTree();
        ExitProcess(1);
    }
    if (create != nullptr) {
        checkProvider(create);
        HandQuery lists = treeQuery(u"1");
        checkExtensions(library, create, lists);
    }
    checkDecoratedExports(library);
    checkProviderInfo(library);
    checkSharedQuery(library, create);
    checkFilterCheck(library);
    checkEveryAlignment(library, create);
    removeTree();
    write(gFailures == 0 ? "all passed\n" : "some failed: ");
    if (gFailures != 0) {
        writeNumber(static_cast<uint32_t>(gFailures));
        write("\n");
    }
    ExitProcess(static_cast<uint32_t>(gFailures));
}
