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
