// MD5 helpers. Texts are hashed under one byte rule: each UTF-16 code unit below 128 becomes
// that byte, every other unit becomes '?' (0x3F). Digests as text are upper-case hexadecimal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "streams.h"

namespace quenlow {

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest MD5Bytes(const void* data, size_t len);
std::string StringToMD5Bytes(std::u16string_view text);  // the byte rule above

TMD5Digest GetStringMD5ToByte(std::u16string_view text);
std::string GetStringMD5(std::u16string_view text);
// Convenience for texts that are already plain ASCII/UTF-8 (each non-ASCII code point becomes '?').
std::string GetStringMD5(std::string_view utf8);
// Rewinds the stream to 0 and hashes all of it.
std::string GetStreamMD5(TStream& stream);
// Hashes a whole file; an absent file counts as empty.
std::string GetFileMD5(const std::string& fileName);

}  // namespace quenlow
