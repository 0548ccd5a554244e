#pragma once
#include <stddef.h>
#include <stdint.h>

#include "fscanner/fslist.h"

// One MD5 digest of a signature list, in the byte order of RFC 1321.
struct FsMd5Digest {
    uint8_t bytes[16];
};

// The host's three signature lists, consecutive: CRC32 values, Q32 values
// (CRC32 of the first 1024 bytes) and MD5 digests.
struct FsSignatureLists {
    FsList<uint32_t> crc32;
    FsList<uint32_t> q32;
    FsList<FsMd5Digest> md5;
};

// The record handed to configure, reset and shutdown.
struct FsConfig {
    // Bits of `columnMask`: bit i stands for the i-th column of the column set.
    // Only the three checksum bits change what a query does: a file's MD5,
    // CRC32 or Q32 is computed only when its bit is set.
    static constexpr uint32_t kColumnFilename = 0x01;
    static constexpr uint32_t kColumnShortFilename = 0x02;
    static constexpr uint32_t kColumnSize = 0x04;
    static constexpr uint32_t kColumnAttr = 0x08;
    static constexpr uint32_t kColumnPathId = 0x10;
    static constexpr uint32_t kColumnMd5 = 0x20;
    static constexpr uint32_t kColumnCrc32 = 0x40;
    static constexpr uint32_t kColumnQ32 = 0x80;
    // The five columns without a checksum (a new provider's mask), the three
    // checksum columns, and all eight.
    static constexpr uint32_t kPlainColumns =
        kColumnFilename | kColumnShortFilename | kColumnSize | kColumnAttr | kColumnPathId;
    static constexpr uint32_t kChecksumColumns = kColumnMd5 | kColumnCrc32 | kColumnQ32;
    static constexpr uint32_t kAllColumns = kPlainColumns | kChecksumColumns;

    const FsSignatureLists* signatureLists;  // null: no signature test
    uint32_t columnMask;
};

// Layouts with pointers of 8 bytes (x64) and of 4 (x86), checked below for the
// compiler at hand:
//   FsSignatureLists  72 | 36 bytes: crc32 at 0 | 0, q32 at 24 | 12, md5 at 48 | 24
//   FsConfig          16 | 8 bytes:  signatureLists at 0 | 0, columnMask at 8 | 4
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "pointers of 8 or 4 bytes");
static_assert(sizeof(FsMd5Digest) == 16, "an MD5 digest is 16 bytes");
static_assert(sizeof(FsSignatureLists) == (sizeof(void*) == 8 ? 72 : 36), "three lists of three words");
static_assert(offsetof(FsSignatureLists, crc32) == 0, "CRC32 list first");
static_assert(offsetof(FsSignatureLists, q32) == (sizeof(void*) == 8 ? 24 : 12), "Q32 list second");
static_assert(offsetof(FsSignatureLists, md5) == (sizeof(void*) == 8 ? 48 : 24), "MD5 list third");
static_assert(sizeof(FsConfig) == (sizeof(void*) == 8 ? 16 : 8), "FsConfig is two words");
static_assert(offsetof(FsConfig, signatureLists) == 0, "signature lists at 0");
static_assert(offsetof(FsConfig, columnMask) == (sizeof(void*) == 8 ? 8 : 4), "column mask after them");
static_assert(FsConfig::kPlainColumns == 0x1F && FsConfig::kColumnMd5 == 0x20 && FsConfig::kColumnCrc32 == 0x40 &&
                  FsConfig::kColumnQ32 == 0x80,
              "the column bits hosts pass");
