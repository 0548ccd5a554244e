#pragma once
#include <cstddef>
#include <cstdint>

#include "fscanner/fslist.h"

// One MD5 digest of a signature list, in the byte order of RFC 1321.
struct FsMd5Digest {
    std::uint8_t bytes[16];
};

// The host's three signature lists, consecutive: CRC32 values, Q32 values
// (CRC32 of the first 1024 bytes) and MD5 digests.
struct FsSignatureLists {
    FsList<std::uint32_t> crc32;
    FsList<std::uint32_t> q32;
    FsList<FsMd5Digest> md5;
};

// The record handed to configure, reset and shutdown.
struct FsConfig {
    const FsSignatureLists* signatureLists;  // null: no signature test
    std::uint32_t columnMask;
};

static_assert(sizeof(FsMd5Digest) == 16, "an MD5 digest is 16 bytes");
static_assert(sizeof(FsSignatureLists) == 72, "three lists of three words");
static_assert(offsetof(FsSignatureLists, crc32) == 0, "CRC32 list first");
static_assert(offsetof(FsSignatureLists, q32) == 24, "Q32 list second");
static_assert(offsetof(FsSignatureLists, md5) == 48, "MD5 list third");
static_assert(offsetof(FsConfig, signatureLists) == 0, "signature lists at 0");
static_assert(offsetof(FsConfig, columnMask) == 8, "column mask at 8");
