#pragma once
#include <stddef.h>
#include <stdint.h>

#include "fscanner/fsabi.h"

// One file as the provider reports it to the host's visitor. The host reads it
// through its layout, fixed below; the library exports no operation of it, so
// this header declares none a host could not link: the provider makes, fills
// and destroys these objects, and lends one to the visitor for one call. Its
// texts are on the C runtime heap that host and provider share. Its one
// dispatch slot, 0, is the destructor (see fscanner/fsabi.h).
class FsFileInfo {
public:
    // Validity bits of validMask: which fields hold a value.
    static constexpr uint32_t kValidAttributes = 0x001;
    static constexpr uint32_t kValidSize = 0x002;
    static constexpr uint32_t kValidDevice = 0x004;
    static constexpr uint32_t kValidGroupId = 0x008;
    static constexpr uint32_t kValidUserId = 0x010;
    static constexpr uint32_t kValidInode = 0x020;
    static constexpr uint32_t kValidAccessTime = 0x040;
    static constexpr uint32_t kValidCreationTime = 0x080;
    static constexpr uint32_t kValidModifyTime = 0x100;
    static constexpr uint32_t kValidLinkCount = 0x200;
    static constexpr uint32_t kValidAll = 0x3FF;

    // Attribute word bits.
    static constexpr uint32_t kAttrDirectory = 0x0001;
    static constexpr uint32_t kAttrReadable = 0x0092;
    static constexpr uint32_t kAttrWritable = 0x0124;
    static constexpr uint32_t kAttrExecutable = 0x0248;
    static constexpr uint32_t kAttrSystem = 0x0400;
    static constexpr uint32_t kAttrHidden = 0x0800;
    static constexpr uint32_t kAttrRegular = 0x2000;
    static constexpr uint32_t kAttrCharDevice = 0x4000;
    static constexpr uint32_t kAttrReadOnly = 0x8000;

    FsFileInfo(const FsFileInfo&) = delete;
    FsFileInfo& operator=(const FsFileInfo&) = delete;

    const char16_t* getName() const { return name; }

    // The layout shared with the host; offsets with pointers of 8 bytes (x64)
    // and of 4 (x86). On x86 the platform's ABI puts the first field at the
    // class's alignment, 8, after the 4-byte table pointer; a compiler of the
    // GNU ABI, which would put it at 4, is given the padding explicitly.
#if FSCANNER_GNU_ABI_ON_WINDOWS && defined(__i386__)
    uint32_t tablePadding = 0;  //   - |  4
#endif
    char16_t* path = nullptr;      //   8 |  8  the directory, ending in a backslash; may be null
    char16_t* name = nullptr;      //  16 | 12  may be null
    char16_t* auxText1 = nullptr;  //  24 | 16  "0"; the provider never reads or changes it
    char16_t* auxText2 = nullptr;  //  32 | 20  "0"; the provider never reads or changes it
    uint32_t attributes = 0;       //  40 | 24  attribute word (kAttr*)
    int64_t size = 0;              //  48 | 32  bytes
    uint32_t device = 0;           //  56 | 40  drive index, A = 0
    int32_t groupId = 0;           //  60 | 44
    int32_t userId = 0;            //  64 | 48
    uint32_t inode = 0;            //  68 | 52
    int64_t accessTime = 0;        //  72 | 56  seconds since 1970-01-01 UTC
    int64_t creationTime = 0;      //  80 | 64
    int64_t modifyTime = 0;        //  88 | 72
    int32_t linkCount = 0;         //  96 | 80
    uint32_t validMask = 0;        // 100 | 84  kValid* bits
    uint8_t infoError = 0;         // 104 | 88  1 once fetching missing values has failed
    uint32_t reserved1 = 0;        // 108 | 92  0; the provider never reads or changes it
    uint32_t reserved2 = 0;        // 112 | 96  0; the provider never reads or changes it
                                   // size 120 | 104, 8-byte aligned

protected:
    // Made and destroyed by the provider only.
    FsFileInfo() = default;
#if FSCANNER_GNU_ABI_ON_WINDOWS
    FSCANNER_DELETING_DESTRUCTOR(FsFileInfo)  // slot 0
    virtual ~FsFileInfo() = default;          // after the last slot
#else
    virtual ~FsFileInfo() = default;  // slot 0
#endif
};

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "pointers of 8 or 4 bytes");
static_assert(sizeof(FsFileInfo) == (sizeof(void*) == 8 ? 120 : 104), "FsFileInfo is 120 bytes (x86: 104)");
static_assert(alignof(FsFileInfo) == 8, "FsFileInfo is 8-byte aligned");
static_assert(offsetof(FsFileInfo, path) == (sizeof(void*) == 8 ? 8 : 8), "path");
static_assert(offsetof(FsFileInfo, name) == (sizeof(void*) == 8 ? 16 : 12), "name");
static_assert(offsetof(FsFileInfo, auxText1) == (sizeof(void*) == 8 ? 24 : 16), "auxText1");
static_assert(offsetof(FsFileInfo, auxText2) == (sizeof(void*) == 8 ? 32 : 20), "auxText2");
static_assert(offsetof(FsFileInfo, attributes) == (sizeof(void*) == 8 ? 40 : 24), "attributes");
static_assert(offsetof(FsFileInfo, size) == (sizeof(void*) == 8 ? 48 : 32), "size");
static_assert(offsetof(FsFileInfo, device) == (sizeof(void*) == 8 ? 56 : 40), "device");
static_assert(offsetof(FsFileInfo, groupId) == (sizeof(void*) == 8 ? 60 : 44), "groupId");
static_assert(offsetof(FsFileInfo, userId) == (sizeof(void*) == 8 ? 64 : 48), "userId");
static_assert(offsetof(FsFileInfo, inode) == (sizeof(void*) == 8 ? 68 : 52), "inode");
static_assert(offsetof(FsFileInfo, accessTime) == (sizeof(void*) == 8 ? 72 : 56), "accessTime");
static_assert(offsetof(FsFileInfo, creationTime) == (sizeof(void*) == 8 ? 80 : 64), "creationTime");
static_assert(offsetof(FsFileInfo, modifyTime) == (sizeof(void*) == 8 ? 88 : 72), "modifyTime");
static_assert(offsetof(FsFileInfo, linkCount) == (sizeof(void*) == 8 ? 96 : 80), "linkCount");
static_assert(offsetof(FsFileInfo, validMask) == (sizeof(void*) == 8 ? 100 : 84), "validMask");
static_assert(offsetof(FsFileInfo, infoError) == (sizeof(void*) == 8 ? 104 : 88), "infoError");
static_assert(offsetof(FsFileInfo, reserved1) == (sizeof(void*) == 8 ? 108 : 92), "reserved1");
static_assert(offsetof(FsFileInfo, reserved2) == (sizeof(void*) == 8 ? 112 : 96), "reserved2");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
