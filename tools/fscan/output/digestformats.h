#pragma once
// The lines of md5sum, sha1sum, sha256sum and hashdeep, as those tools write
// them, so that their checks take fscan's output as it stands:
//
// md5sum, sha1sum, sha256sum: "DIGEST  NAME". A name holding a backslash, a line feed
//   or a carriage return is written with those as \\, \n and \r, and its line
//   starts with a backslash. With NUL-ended records (md5sum -z) names are
//   written as they are.
// tagged (BSD): "TAG (NAME) = DIGEST", as md5sum --tag writes it, a name
//   escaped as in md5sum's lines (the line then starts with the backslash);
//   NUL-ended records as they are.
// sfv: "NAME CRC32", the CRC-32 in 8 upper-case hex digits, as rhash --sfv
//   writes it. A name with a line feed or a carriage return, one ending in a
//   space or a tab and one starting with ";" cannot be read back.
// hashdeep: two header lines ("%%%% HASHDEEP-1.0", "%%%% size,md5,sha256,
//   filename"), "##" comment lines, then "SIZE,MD5,SHA256,NAME" records. Its
//   names are not escaped, so a name holding a line feed or ending in a
//   carriage return cannot be written (hashdeep cannot read it back).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fscan {

// Lower-case hex of `count` bytes, appended.
void appendHex(const std::uint8_t* bytes, std::size_t count, std::string& out);
// Eight lower-case hex digits of a 32-bit value, appended.
void appendHex32(std::uint32_t value, std::string& out);

// One line of md5sum, sha1sum or sha256sum: `hexDigest`, two spaces, the name's bytes;
// ended by NUL (and not escaped) when `nulEnded`, else by a line feed.
void appendChecksumLine(std::string_view hexDigest, std::string_view name, bool nulEnded, std::string& out);

// One tagged line: `tag` ("SHA256"), the name, `hexDigest`.
void appendTaggedLine(std::string_view tag, std::string_view hexDigest, std::string_view name, bool nulEnded,
                      std::string& out);

// Whether an SFV line can hold `name`; one line: the name, a space, the value.
bool sfvCanWrite(std::string_view name);
void appendSfvLine(std::string_view name, std::uint32_t crc32, std::string& out);

// hashdeep's header, with the directory fscan ran in and its arguments.
std::string hashdeepHeader(const std::string& directory, const std::vector<std::string>& arguments);
// Whether hashdeep can read `name` back from a record.
bool hashdeepCanWrite(std::string_view name);
// One record: size, MD5 and SHA-256 in hex, the name.
void appendHashdeepRecord(std::int64_t size, std::string_view md5, std::string_view sha256, std::string_view name,
                          std::string& out);

}  // namespace fscan
