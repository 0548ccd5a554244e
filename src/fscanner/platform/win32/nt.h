#pragma once
// The native system calls the Windows listings and files use beyond the
// Win32 API, for what it cannot do: open a name relative to a directory
// handle without following a reparse point, and read a directory through a
// handle the walk holds. winternl.h declares most of them; the rest are
// declared here, as ntdll exports them.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace platform::win32 {

inline constexpr NTSTATUS kStatusSuccess = 0;
inline constexpr NTSTATUS kStatusBufferOverflow = static_cast<NTSTATUS>(0x80000005u);
inline constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006u);
inline constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000Fu);

// The Win32 error for a status that is no success.
inline DWORD win32Error(NTSTATUS status) { return RtlNtStatusToDosError(status); }

// A counted name over `length` characters of `name` (no terminator needed).
inline UNICODE_STRING countedName(const char16_t* name, std::size_t length) {
    UNICODE_STRING counted;
    counted.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(name));
    counted.Length = counted.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    return counted;
}

}  // namespace platform::win32

extern "C" {
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                    PIO_STATUS_BLOCK ioStatus, PVOID information, ULONG length,
                                    FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry,
                                    PUNICODE_STRING fileName, BOOLEAN restartScan);
NTSTATUS NTAPI NtQueryVolumeInformationFile(HANDLE file, PIO_STATUS_BLOCK ioStatus, PVOID information, ULONG length,
                                            FS_INFORMATION_CLASS informationClass);
}
