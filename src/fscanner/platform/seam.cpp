#include "platform/seam.h"

#include "platform/native.h"

namespace platform {
namespace {

constexpr Operations kNativeOperations = {
    &native::getLogicalDriveStrings,
    &native::getDriveType,
    &native::getVolumeInformation,
    &native::findFirstFile,
    &native::findNextFile,
    &native::findClose,
    &native::getLastError,
    &native::setLastError,
    &native::tlsAlloc,
    &native::tlsGetValue,
    &native::tlsSetValue,
    &native::tlsFree,
    &native::getTickCount,
    &native::getModuleHandle,
    &native::getProcAddress,
    &native::callIsWow64Process,
    &native::callWow64DisableFsRedirection,
    &native::getFolderPath,
    &native::fullPath,
    &native::fileStatus,
    &native::openForReading,
    &native::readStream,
    &native::streamAtEnd,
    &native::streamHasError,
    &native::closeStream,
};

Operations gOperations = kNativeOperations;

}  // namespace

const Operations& operations() { return gOperations; }
const Operations& nativeOperations() { return kNativeOperations; }
Operations& mutableOperations() { return gOperations; }

}  // namespace platform
