#pragma once
// The native implementations behind the default operation table. Each
// platform directory (posix/, win32/) defines all of them.
#include "platform/platform.h"

namespace platform::native {

std::uint32_t getLogicalDriveStrings(std::uint32_t bufferLength, char16_t* buffer);
std::uint32_t getDriveType(const char16_t* rootPath);
bool getVolumeInformation(const char16_t* rootPath, char16_t* volumeName,
                          std::uint32_t volumeNameSize, std::uint32_t* serialNumber,
                          std::uint32_t* maxComponentLength, std::uint32_t* fileSystemFlags,
                          char16_t* fileSystemName, std::uint32_t fileSystemNameSize);
FindHandle findFirstFile(const char16_t* pattern, FindData* data);
bool findNextFile(FindHandle handle, FindData* data);
bool findClose(FindHandle handle);
std::uint32_t getLastError();
void setLastError(std::uint32_t error);
std::uint32_t tlsAlloc();
void* tlsGetValue(std::uint32_t index);
bool tlsSetValue(std::uint32_t index, void* value);
bool tlsFree(std::uint32_t index);
std::uint32_t getTickCount();
ModuleHandle getModuleHandle(const char16_t* moduleName);
ProcAddress getProcAddress(ModuleHandle module, const char* entryName);
bool callIsWow64Process(ProcAddress entry, std::int32_t* isWow64);
std::int32_t callWow64DisableFsRedirection(ProcAddress entry, void** oldValue);
std::int32_t getFolderPath(std::uint32_t folderId, char16_t* buffer);
char16_t* fullPath(char16_t* buffer, const char16_t* path, std::size_t bufferLength);
bool fileStatus(const char16_t* path, FileStatus* status);
ReadStream* openForReading(const char16_t* path, int* errorCode);
std::size_t readStream(ReadStream* stream, void* buffer, std::size_t size);
bool streamAtEnd(ReadStream* stream);
bool streamHasError(ReadStream* stream);
void closeStream(ReadStream* stream);

}  // namespace platform::native
