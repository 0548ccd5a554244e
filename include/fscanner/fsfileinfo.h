#pragma once
#include <cstddef>
#include <cstdint>

// One file as the provider reports it to the host. The host reads it through
// its layout (offsets fixed below); the provider fills it and fetches missing
// values lazily. Texts are on the C runtime heap, shared by host and provider.
class FsFileInfo {
public:
    // Validity bits of validMask.
    static constexpr std::uint32_t kValidAttributes = 0x001;
    static constexpr std::uint32_t kValidSize = 0x002;
    static constexpr std::uint32_t kValidDevice = 0x004;
    static constexpr std::uint32_t kValidGroupId = 0x008;
    static constexpr std::uint32_t kValidUserId = 0x010;
    static constexpr std::uint32_t kValidInode = 0x020;
    static constexpr std::uint32_t kValidAccessTime = 0x040;
    static constexpr std::uint32_t kValidCreationTime = 0x080;
    static constexpr std::uint32_t kValidModifyTime = 0x100;
    static constexpr std::uint32_t kValidLinkCount = 0x200;
    static constexpr std::uint32_t kValidAll = 0x3FF;

    // Attribute word bits.
    static constexpr std::uint32_t kAttrDirectory = 0x0001;
    static constexpr std::uint32_t kAttrReadable = 0x0092;
    static constexpr std::uint32_t kAttrWritable = 0x0124;
    static constexpr std::uint32_t kAttrExecutable = 0x0248;
    static constexpr std::uint32_t kAttrSystem = 0x0400;
    static constexpr std::uint32_t kAttrHidden = 0x0800;
    static constexpr std::uint32_t kAttrRegular = 0x2000;
    static constexpr std::uint32_t kAttrCharDevice = 0x4000;
    static constexpr std::uint32_t kAttrReadOnly = 0x8000;

    FsFileInfo();
    virtual ~FsFileInfo();
    FsFileInfo(const FsFileInfo&) = delete;
    FsFileInfo& operator=(const FsFileInfo&) = delete;

    void setPath(const char16_t* text);
    void setName(const char16_t* text);
    void setSize(std::int64_t value);
    void setAttributes(std::uint32_t value);
    void setAccessTime(std::int64_t seconds);
    void setCreationTime(std::int64_t seconds);
    void setModifyTime(std::int64_t seconds);
    void clearValidMask() { validMask = 0; }

    const char16_t* getName() const { return name; }
    // Lazy: fetch the value first when its validity bit is clear.
    std::uint32_t getAttributes();
    std::int64_t getSize();

    // Fills every field whose bit is clear; true when all ten are valid.
    bool updateInfo();

    // The layout shared with the host.
    char16_t* path;       // the directory, ending in a backslash; may be null
    char16_t* name;       // may be null
    char16_t* auxText1;   // "0"; the provider never reads or changes it
    char16_t* auxText2;   // "0"; the provider never reads or changes it
    std::uint32_t attributes;
    std::int64_t size;
    std::uint32_t device;  // drive index, A = 0
    std::int32_t groupId;
    std::int32_t userId;
    std::uint32_t inode;
    std::int64_t accessTime;    // seconds since 1970-01-01 UTC
    std::int64_t creationTime;
    std::int64_t modifyTime;
    std::int32_t linkCount;
    std::uint32_t validMask;
    std::uint8_t infoError;     // 1 once updateInfo has failed
    std::uint32_t reserved1;
    std::uint32_t reserved2;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(FsFileInfo) == 120, "FsFileInfo is 120 bytes");
static_assert(alignof(FsFileInfo) == 8, "FsFileInfo is 8-byte aligned");
static_assert(offsetof(FsFileInfo, path) == 8, "path at 8");
static_assert(offsetof(FsFileInfo, name) == 16, "name at 16");
static_assert(offsetof(FsFileInfo, auxText1) == 24, "auxText1 at 24");
static_assert(offsetof(FsFileInfo, auxText2) == 32, "auxText2 at 32");
static_assert(offsetof(FsFileInfo, attributes) == 40, "attributes at 40");
static_assert(offsetof(FsFileInfo, size) == 48, "size at 48");
static_assert(offsetof(FsFileInfo, device) == 56, "device at 56");
static_assert(offsetof(FsFileInfo, groupId) == 60, "groupId at 60");
static_assert(offsetof(FsFileInfo, userId) == 64, "userId at 64");
static_assert(offsetof(FsFileInfo, inode) == 68, "inode at 68");
static_assert(offsetof(FsFileInfo, accessTime) == 72, "accessTime at 72");
static_assert(offsetof(FsFileInfo, creationTime) == 80, "creationTime at 80");
static_assert(offsetof(FsFileInfo, modifyTime) == 88, "modifyTime at 88");
static_assert(offsetof(FsFileInfo, linkCount) == 96, "linkCount at 96");
static_assert(offsetof(FsFileInfo, validMask) == 100, "validMask at 100");
static_assert(offsetof(FsFileInfo, infoError) == 104, "infoError at 104");
static_assert(offsetof(FsFileInfo, reserved1) == 108, "reserved1 at 108");
static_assert(offsetof(FsFileInfo, reserved2) == 112, "reserved2 at 112");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
