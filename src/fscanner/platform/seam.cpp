/*
 * Expands operations.def into a constant table of native functions and keeps a mutable copy of it,
 * which operations() hands out and tests may overwrite.
 */
#include "platform/seam.h"

#include "platform/native.h"

namespace platform {
namespace {

constexpr Operations kNativeOperations = {
#define FSCANNER_PLATFORM_OPERATION(Result, name, parameters, arguments) &native::name,
#include "platform/operations.def"
};

Operations gOperations = kNativeOperations;

}  // namespace

const Operations& operations() { return gOperations; }
const Operations& nativeOperations() { return kNativeOperations; }
Operations& mutableOperations() { return gOperations; }

}  // namespace platform
