// The container format: body (AES-256-ECB of the source, zero-filled last block) followed by
// the 664-byte TVideoHead trailer, all integers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aes.h"
#include "md5.h"
#include "streams.h"

namespace quenlow {

inline constexpr int64_t VideoFileID = 0x1932157498621654LL;
inline constexpr int32_t VideoFileVersion = 1000;
inline constexpr int TVideoHeadSize = 664;
inline constexpr const char* EncryptVideoExt = ".quenl";
inline constexpr int kMaxStoredNameUnits = 256;  // FileNameBuf holds 512 bytes of UTF-16LE
inline constexpr int kExtNameUnits = 32;          // ExtNameBuf holds 64 bytes of UTF-16LE

struct TVideoHead {
  int64_t None1 = 0;
  int64_t None2 = 0;
  int64_t VideoFileID = 0;
  int64_t SourVideoSize = 0;
  int64_t EncryptVideoSize = 0;
  int32_t Version = 0;
  int32_t ExtNameLen = 0;
  int32_t FileNameLen = 0;
  int32_t Reserve1 = 0;
  int32_t Reserve2 = 0;
  int32_t Reserve3 = 0;
  int32_t Reserve4 = 0;
  std::array<char16_t, kExtNameUnits> ExtNameBuf{};
  std::array<uint8_t, 512> FileNameBuf{};
  std::array<uint8_t, 20> PasswordBuf{};

  using Bytes = std::array<uint8_t, TVideoHeadSize>;
  // Field by field, little-endian, in the on-disk order.
  Bytes Serialize() const;
  static TVideoHead Parse(const uint8_t* bytes);

  // The plain extension as stored (at most 32 units, whatever ExtNameLen claims).
  std::u16string ExtName() const;
};

// Key text (the password as the password fields deliver it) -> AES key: its UTF-16LE bytes
// copied over 32 zero bytes, at most 32 of them.
TAESKey256 AESKey256(std::u16string_view keyText);
// The check suffix: VideoFileID in decimal, built at run time.
std::u16string CheckSuffix();
// MD5 of key text + check suffix under the 7-bit byte rule.
TMD5Digest PasswordCheckValue(std::u16string_view keyText);
// The source name's first 256 units as UTF-16LE, zero-filled to 512 bytes, encrypted.
std::array<uint8_t, 512> EnVideoFileName256(std::u16string_view fileName, std::u16string_view keyText);

// Reads the trailer of an open container: nothing when the stream is shorter than 664 bytes.
std::optional<TVideoHead> ReadVideoHead(TStream& stream);
// Opens a file (denying writers) and reads its trailer: nothing when the file is absent or
// shorter than 664 bytes. A file that exists but cannot be opened raises EFOpenError.
std::optional<TVideoHead> ReadVideoHead(const std::string& fileName);

}  // namespace quenlow
