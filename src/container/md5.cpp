/*
 * Computes MD5 digests through OpenSSL's EVP calls, returned as raw bytes or as hex text. A text
 * is first turned into bytes by StringToMD5Bytes, then hashed by MD5Bytes and converted by
 * BytesToHex. Streams are hashed incrementally in 64 KiB reads, and files are hashed as streams.
 */
#include "md5.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "text.h"

namespace quenlow {

TMD5Digest MD5Bytes(const void* data, size_t len) {
  TMD5Digest out{};
  unsigned int outl = 0;
  if (EVP_Digest(data, len, out.data(), &outl, EVP_md5(), nullptr) != 1) throw Exception("MD5 failed");
  return out;
}

std::string StringToMD5Bytes(std::u16string_view text) {
  std::string bytes(text.size(), '?');
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 128) bytes[i] = static_cast<char>(text[i]);
  }
  return bytes;
}

TMD5Digest GetStringMD5ToByte(std::u16string_view text) {
  std::string bytes = StringToMD5Bytes(text);
  return MD5Bytes(bytes.data(), bytes.size());
}

std::string GetStringMD5(std::u16string_view text) {
  TMD5Digest d = GetStringMD5ToByte(text);
  return BytesToHex(d.data(), d.size());
}

std::string GetStringMD5(std::string_view utf8) { return GetStringMD5(Utf8ToUtf16(utf8)); }

std::string GetStreamMD5(TStream& stream) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) throw Exception("MD5 failed");
  stream.SetPosition(0);
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    int64_t n = stream.Read(buf.data(), static_cast<int64_t>(buf.size()));
    // Hashing ends at the first read that returns zero or a negative count, so a read error is
    // hashed as an early end.
    if (n <= 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  TMD5Digest d{};
  unsigned int outl = 0;
  EVP_DigestFinal_ex(ctx.get(), d.data(), &outl);
  return BytesToHex(d.data(), d.size());
}

std::string GetFileMD5(const std::string& fileName) {
  if (!FileExists(fileName)) {
    // An absent file gets the digest of zero bytes, the same as an empty file.
    TMD5Digest d = MD5Bytes("", 0);
    return BytesToHex(d.data(), d.size());
  }
  TFileStream fs(fileName, TFileStream::Mode::OpenReadDenyWrite);
  return GetStreamMD5(fs);
}

}  // namespace quenlow
