/*
 * Converts the 664-byte trailer to and from bytes and derives the key material stored in it.
 * Serialize and Parse walk the same field order with little-endian helpers that do not depend on
 * the host's byte order. ReadVideoHead takes the last 664 bytes of a stream and parses them.
 * AESKey256 turns key text into the AES key that EnVideoFileName256 and the decrypting reader both
 * use.
 */
#include "video_head.h"

#include <algorithm>
#include <cstring>

namespace quenlow {

namespace {

template <typename T>
void Put(uint8_t*& p, T v) {
  using U = std::make_unsigned_t<T>;
  // Shifting the unsigned form keeps every shift well defined for negative values.
  U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) *p++ = static_cast<uint8_t>(u >> (8 * i));
}

template <typename T>
T Get(const uint8_t*& p) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(static_cast<U>(*p++) << (8 * i));
  return static_cast<T>(u);
}

}  // namespace

TVideoHead::Bytes TVideoHead::Serialize() const {
  Bytes out{};
  uint8_t* p = out.data();
  // Layout: five 8-byte fields (40 bytes), seven 4-byte fields (28), then 64 bytes of extension,
  // 512 of name and 20 of password, 664 in all.
  Put(p, None1);
  Put(p, None2);
  Put(p, VideoFileID);
  Put(p, SourVideoSize);
  Put(p, EncryptVideoSize);
  Put(p, Version);
  Put(p, ExtNameLen);
  Put(p, FileNameLen);
  Put(p, Reserve1);
  Put(p, Reserve2);
  Put(p, Reserve3);
  Put(p, Reserve4);
  for (char16_t c : ExtNameBuf) Put(p, static_cast<uint16_t>(c));
  std::memcpy(p, FileNameBuf.data(), FileNameBuf.size());
  p += FileNameBuf.size();
  std::memcpy(p, PasswordBuf.data(), PasswordBuf.size());
  return out;
}

TVideoHead TVideoHead::Parse(const uint8_t* bytes) {
  TVideoHead h;
  // Reads exactly 664 bytes from bytes, in the order Serialize writes them.
  const uint8_t* p = bytes;
  h.None1 = Get<int64_t>(p);
  h.None2 = Get<int64_t>(p);
  h.VideoFileID = Get<int64_t>(p);
  h.SourVideoSize = Get<int64_t>(p);
  h.EncryptVideoSize = Get<int64_t>(p);
  h.Version = Get<int32_t>(p);
  h.ExtNameLen = Get<int32_t>(p);
  h.FileNameLen = Get<int32_t>(p);
  h.Reserve1 = Get<int32_t>(p);
  h.Reserve2 = Get<int32_t>(p);
  h.Reserve3 = Get<int32_t>(p);
  h.Reserve4 = Get<int32_t>(p);
  for (auto& c : h.ExtNameBuf) c = static_cast<char16_t>(Get<uint16_t>(p));
  std::memcpy(h.FileNameBuf.data(), p, h.FileNameBuf.size());
  p += h.FileNameBuf.size();
  std::memcpy(h.PasswordBuf.data(), p, h.PasswordBuf.size());
  return h;
}

std::u16string TVideoHead::ExtName() const {
  // A negative ExtNameLen gives an empty text, and 40 gives 32 units.
  size_t n = static_cast<size_t>(std::clamp(ExtNameLen, 0, kExtNameUnits));
  return std::u16string(ExtNameBuf.data(), n);
}

TAESKey256 AESKey256(std::u16string_view keyText) {
  TAESKey256 key{};
  size_t units = std::min<size_t>(keyText.size(), 16);
  for (size_t i = 0; i < units; ++i) {
    // Low byte first: unit 0x0041 becomes 0x41, 0x00. Units past the 16th are dropped, and a
    // shorter text leaves zeros.
    key[2 * i] = static_cast<uint8_t>(keyText[i] & 0xFF);
    key[2 * i + 1] = static_cast<uint8_t>(keyText[i] >> 8);
  }
  return key;
}

std::u16string CheckSuffix() {
  std::u16string digits;
  uint64_t v = static_cast<uint64_t>(VideoFileID);
  // The do-while yields "0" for zero, and each digit is prepended so the most significant comes
  // first.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  return digits;
}

TMD5Digest PasswordCheckValue(std::u16string_view keyText) {
  std::u16string text(keyText);
  text += CheckSuffix();
  return GetStringMD5ToByte(text);
}

std::array<uint8_t, 512> EnVideoFileName256(std::u16string_view fileName, std::u16string_view keyText) {
  std::array<uint8_t, 512> plain{};
  // Names longer than 256 units are cut.
  size_t units = std::min<size_t>(fileName.size(), kMaxStoredNameUnits);
  for (size_t i = 0; i < units; ++i) {
    plain[2 * i] = static_cast<uint8_t>(fileName[i] & 0xFF);
    plain[2 * i + 1] = static_cast<uint8_t>(fileName[i] >> 8);
  }
  TAESExpandedKey256 key;
  ExpandAESKeyForEncryption(AESKey256(keyText), key);
  std::array<uint8_t, 512> out{};
  // All 512 bytes are encrypted, zero padding included, so the output size never varies.
  key.Process(plain.data(), out.data(), plain.size());
  return out;
}

std::optional<TVideoHead> ReadVideoHead(TStream& stream) {
  int64_t size = stream.Size();
  if (size < TVideoHeadSize) return std::nullopt;
  TVideoHead::Bytes bytes{};
  // The trailer is the last 664 bytes; ReadBuffer throws EStreamError if they cannot all be read.
  stream.SetPosition(size - TVideoHeadSize);
  stream.ReadBuffer(bytes.data(), TVideoHeadSize);
  return TVideoHead::Parse(bytes.data());
}

std::optional<TVideoHead> ReadVideoHead(const std::string& fileName) {
  // An absent file or a directory gives nothing without being opened.
  if (!FileExists(fileName)) return std::nullopt;
  TFileStream fs(fileName, TFileStream::Mode::OpenReadDenyWrite);
  return ReadVideoHead(fs);
}

}  // namespace quenlow
