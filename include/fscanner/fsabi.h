#pragma once
// The C++ ABI of the classes a host and the provider call each other through:
// FsProvider, FsQuery, FsFileVisitor and FsFileInfo.
//
// Their dispatch tables are numbered with one slot for the destructor: slot 0
// is the destructor, then each virtual operation in the order declared. On
// Windows that is the platform's C++ ABI, the one of Microsoft's compiler (and
// of clang-cl, and clang for *-pc-windows-msvc), on x64 and on x86 alike:
//
// - Slot 0 holds the deleting destructor, void* (unsigned int flags): it
//   destroys the object, frees it when bit 0 of flags is set, and returns it.
//   `delete object` calls it with 1.
// - Every slot is called as a member function: on x64 with `this` in RCX and
//   the arguments after it, as any call there; on x86 as thiscall, `this` in
//   ECX and the arguments on the stack, which the callee pops.
//
// Compilers of the GNU C++ ABI (mingw-w64's gcc, clang for *-w64-windows-gnu)
// give a virtual destructor two slots, which would move every later operation
// one slot on. Built by them for Windows, the classes declare slot 0 as an
// ordinary virtual operation with the contract above, deletingDestructor, and
// their virtual destructor after the last operation, where a host of the
// platform's ABI never looks. Hosts of both ABIs then find every operation at
// its number, and `delete` does what it always does in each. gcc calls member
// functions as the platform does, on x64 and on x86.
//
// Elsewhere (Linux) the classes follow the platform's own C++ ABI: the virtual
// destructor comes first and takes two slots, so every later operation sits
// one slot above its number here.
//
// The header needs no C or C++ run-time library; the records' layouts, for
// pointers of 8 bytes and of 4, are stated beside each record. docs/WINDOWS.md
// gives the slot tables as built and says how a host builds against the DLL.

#if defined(_WIN32) && !defined(_MSC_VER)
#define FSCANNER_GNU_ABI_ON_WINDOWS 1
#else
#define FSCANNER_GNU_ABI_ON_WINDOWS 0
#endif

#if FSCANNER_GNU_ABI_ON_WINDOWS
// Slot 0 of Class as the platform's deleting destructor, for the GNU ABI on
// Windows: destroys the object through its virtual destructor (after the last
// slot), frees it when bit 0 of flags is set, returns its address.
#define FSCANNER_DELETING_DESTRUCTOR(Class)                \
    virtual void* deletingDestructor(unsigned int flags) { \
        Class* const self = this;                          \
        if ((flags & 1u) != 0) {                           \
            delete self;                                   \
        } else {                                           \
            self->~Class();                                \
        }                                                  \
        return self;                                       \
    }
#endif
